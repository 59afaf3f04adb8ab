#pragma once

#include "peer/gst/EchoReference.h"

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace voicedock::gst {

// Reads what the speaker played for consecutive frames of the microphone, stretched by a ratio
// that may change from frame to frame: speexdsp's resampler keeps its phase across a change, so
// the reference neither jumps nor drops or repeats a sample (either would break an echo
// filter's alignment). With a ratio of 1 a frame captured at t gets what was heard from t on;
// other ratios move where the reference is read from, and the reader keeps that offset across a
// gap in the microphone's frames.
class EchoReferenceReader {
  public:
    EchoReferenceReader(std::shared_ptr<EchoReference> reference, int rate);
    EchoReferenceReader(const EchoReferenceReader&) = delete;
    EchoReferenceReader& operator=(const EchoReferenceReader&) = delete;
    ~EchoReferenceReader();

    // `ratio`: samples of the speaker's audio per sample of the microphone's, within 1 %.
    void read(GstClockTime capturedAt, double ratio, std::span<std::int16_t> samples);

    // Reads from `samples` earlier on (later when negative), at once: for an echo that moved by
    // whole samples, which a ratio within kMaxStretch would take seconds to follow. The sample
    // at the jump repeats or skips a stretch of the reference, once.
    void delay(std::int64_t samples);

    // How far ahead of the capture time the reference is read (negative: behind).
    GstClockTimeDiff offset() const { return offset_; }

  private:
    void restart(GstClockTime capturedAt);
    void setRatio(double ratio, std::size_t frame);
    // The next `samples.size()` samples of the reference at `ratio`.
    void produce(double ratio, std::span<std::int16_t> samples);
    GstClockTimeDiff cursor() const;

    const int rate_;
    std::shared_ptr<EchoReference> reference_;
    std::unique_ptr<SpeexResamplerState_, void (*)(SpeexResamplerState_*)> resampler_;
    const std::int64_t latency_;
    std::uint32_t numerator_;
    // What the frames so far should have taken beyond what the resampler's ratios took, in
    // samples: the next frame's ratio makes up for it.
    double behind_ = 0;
    GstClockTime expected_ = GST_CLOCK_TIME_NONE;
    GstClockTimeDiff anchor_ = 0;
    std::int64_t consumed_ = 0;
    // Output samples since the start times their numerators: the next output's place in the
    // input, in 1/kDenominator samples.
    std::uint64_t advanced_ = 0;
    GstClockTimeDiff offset_ = 0;
    std::vector<std::int16_t> input_;
};

}  // namespace voicedock::gst
