#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace webrtc {
class AudioFrame;
class AudioProcessing;
}  // namespace webrtc

namespace voicedock::gst {

// Takes out what an adaptive filter left of the speaker's echo, with webrtc-audio-processing's
// echo canceller: a short filter of its own and, above all, its non-linear processor, which
// damps each band of the microphone's audio that stays coherent with what was played, within a
// few milliseconds, and lets a voice over the echo through (1-3 dB down). speexdsp's preprocessor
// scales its suppression by its filter's leak, which it re-estimates over seconds: at a step of
// the echo's delay the filter falls behind, and 100 ms of echo came through at -38..-48 dBFS
// where this stage leaves -56 or less. The same pass runs the microphone's high-pass filter and
// noise suppression. Works on 10 ms frames of signed 16-bit mono.
class WebRtcEchoSuppressor {
  public:
    explicit WebRtcEchoSuppressor(int rate);
    WebRtcEchoSuppressor(const WebRtcEchoSuppressor&) = delete;
    WebRtcEchoSuppressor& operator=(const WebRtcEchoSuppressor&) = delete;
    ~WebRtcEchoSuppressor();

    // `played`: what the speaker played when `frame` was captured; `echoDelay`: how long the
    // echo takes to come back (ms; the library also estimates it). Without the library, leaves
    // `frame` as it is.
    void process(std::span<const std::int16_t> played,
                 int echoDelay,
                 std::span<std::int16_t> frame);

  private:
    const int rate_;
    std::unique_ptr<webrtc::AudioProcessing> processing_;
    std::unique_ptr<webrtc::AudioFrame> played_;
    std::unique_ptr<webrtc::AudioFrame> captured_;
};

}  // namespace voicedock::gst
