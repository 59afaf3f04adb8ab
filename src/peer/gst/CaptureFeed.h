#pragma once

#include "peer/gst/GObjectRef.h"

#include <gst/app/gstappsrc.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>

namespace voicedock::gst {

// Hands captured microphone frames (from the sound server's thread) to the pipeline's
// application source, once one is attached. Frames that come while none is attached are
// dropped.
//
// The frames are stamped with when they were captured, counted in samples from an anchor
// rather than taken from their arrival: the sound server delivers whole fragments, at times
// that jitter by milliseconds, and the echo canceller pairs each 10 ms of microphone audio with
// what the speaker played by these stamps. The anchor is the earliest arrival seen; it follows
// a server clock that runs slow, and starts again after a hole in the stream.
class CaptureFeed {
  public:
    explicit CaptureFeed(int bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

    void attach(GstElement* appSource);
    void detach();
    // Any thread.
    void push(std::span<const std::byte> frames);

  private:
    const int bytesPerSecond_;
    std::mutex mutex_;
    GObjectRef<GstElement> source_;
    std::optional<GstClockTime> next_;
    GstClockTime spanStart_ = 0;
    GstClockTimeDiff leastLate_ = 0;
};

}  // namespace voicedock::gst
