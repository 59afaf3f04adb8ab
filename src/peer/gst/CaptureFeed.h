#pragma once

#include "peer/gst/GObjectRef.h"

#include <gst/app/gstappsrc.h>

#include <cstddef>
#include <mutex>
#include <span>

namespace voicedock::gst {

// Hands captured microphone frames (from the sound server's thread) to the pipeline's
// application source, once one is attached. Frames that come while none is attached are
// dropped.
class CaptureFeed {
  public:
    void attach(GstElement* appSource);
    void detach();
    // Any thread.
    void push(std::span<const std::byte> frames);

  private:
    std::mutex mutex_;
    GObjectRef<GstElement> source_;
};

}  // namespace voicedock::gst
