#include "peer/gst/CaptureFeed.h"

namespace voicedock::gst {

void CaptureFeed::attach(GstElement* appSource) {
    std::lock_guard lock(mutex_);
    source_ = GObjectRef<GstElement>::share(appSource);
}

void CaptureFeed::detach() {
    GObjectRef<GstElement> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(source_);
    }
}

void CaptureFeed::push(std::span<const std::byte> frames) {
    if (frames.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!source_) {
        return;
    }
    GstBuffer* buffer = gst_buffer_new_memdup(frames.data(), frames.size());
    gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
}

}  // namespace voicedock::gst
