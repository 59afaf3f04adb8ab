#pragma once

#include "peer/CaptureClock.h"
#include "peer/gst/GObjectRef.h"

#include <gst/app/gstappsrc.h>

#include <cstddef>
#include <mutex>
#include <span>

namespace voicedock::gst {

// Hands captured microphone frames (from the sound server's thread) to the pipeline's
// application source, once one is attached. Frames that come while none is attached are
// dropped.
//
// The frames are stamped with when they were captured (CaptureClock), on the pipeline's clock.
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
    CaptureClock stamps_;
};

}  // namespace voicedock::gst
