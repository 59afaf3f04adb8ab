#pragma once

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

namespace voicedock::gst {

// What the speaker played, dated by when it is heard: the running time of each sample plus the
// pipeline's latency, which is when the sink renders it. Fed from a pad right before the sink
// (after every change of volume), read by the microphone's echo canceller for the moment its
// audio was captured. Signed 16-bit mono at one rate; any thread.
class EchoReference {
  public:
    explicit EchoReference(int rate);

    // Taps the pad's buffers and the latency that reaches it from the sink.
    static void tap(GstPad* pad, const std::shared_ptr<EchoReference>& reference);

    // Fills `samples` with what was heard from `heardFrom` (a running time, before the first
    // sample too) on; silence where nothing was.
    void read(GstClockTimeDiff heardFrom, std::span<std::int16_t> samples);

  private:
    void played(GstClockTime runningTime, std::span<const std::int16_t> samples);
    void setLatency(GstClockTime latency);

    const int rate_;
    std::mutex mutex_;
    GstClockTime latency_ = 0;
    // Sample n since the history started was heard at `started_` + n / rate; `history_` holds
    // those from `dropped_` on.
    GstClockTime started_ = GST_CLOCK_TIME_NONE;
    std::uint64_t dropped_ = 0;
    std::deque<std::int16_t> history_;
    // Dates each buffer as the sink will play it: by its sample count, unless the buffers'
    // times stray from that count for long.
    std::unique_ptr<GstAudioStreamAlign, void (*)(GstAudioStreamAlign*)> align_;
};

}  // namespace voicedock::gst
