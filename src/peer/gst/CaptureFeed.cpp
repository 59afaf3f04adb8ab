#include "peer/gst/CaptureFeed.h"

#include <algorithm>
#include <cstdint>

namespace voicedock::gst {
void CaptureFeed::attach(GstElement* appSource) {
    std::lock_guard lock(mutex_);
    source_ = GObjectRef<GstElement>::share(appSource);
    stamps_.reset();
}

void CaptureFeed::detach() {
    GObjectRef<GstElement> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(source_);
        stamps_.reset();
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
    // Nothing to date the audio by until the pipeline runs.
    const auto clock = GObjectRef<GstClock>::adopt(gst_element_get_clock(source_.get()));
    if (!clock) {
        return;
    }
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(source_.get());
    const GstClockTime duration =
        gst_util_uint64_scale_int(frames.size(), GST_SECOND, bytesPerSecond_);
    if (now < base + duration) {
        return;
    }
    const CaptureClock::Stamp stamp = stamps_.stamp(
        CaptureClock::Nanoseconds(now - base - duration), CaptureClock::Nanoseconds(duration));
    GstBuffer* buffer = gst_buffer_new_memdup(frames.data(), frames.size());
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(std::max<std::int64_t>(stamp.at.count(), 0));
    GST_BUFFER_DURATION(buffer) = duration;
    if (stamp.discontinuity) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
}

}  // namespace voicedock::gst
