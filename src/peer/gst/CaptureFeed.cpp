#include "peer/gst/CaptureFeed.h"

#include <algorithm>

namespace voicedock::gst {
namespace {

// Later than the count by more than this: audio was lost (an overrun, a hole in the stream).
// The count starts again from the arrival. A late delivery alone (the server's thread or ours
// was not scheduled in time) must not move the stamps: the canceller would lose its alignment.
constexpr GstClockTimeDiff kLost = 250 * GST_MSECOND;
// Earlier than the count by more than this: the anchor was a late arrival; take the earlier one.
constexpr GstClockTimeDiff kAhead = 1 * GST_MSECOND;
// When every delivery over this span came later than this, the server's clock runs slower than
// the pipeline's: the count follows by the least lateness seen. (Deliveries jitter late by
// nature; following each span's least lateness would make a drift of its own.)
constexpr GstClockTime kDriftSpan = 10 * GST_SECOND;
constexpr GstClockTimeDiff kDrifted = 1 * GST_MSECOND;

}  // namespace

void CaptureFeed::attach(GstElement* appSource) {
    std::lock_guard lock(mutex_);
    source_ = GObjectRef<GstElement>::share(appSource);
    next_.reset();
}

void CaptureFeed::detach() {
    GObjectRef<GstElement> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(source_);
        next_.reset();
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
    const GstClockTime arrivedStart = now - base - duration;
    const GstClockTimeDiff late =
        next_ ? GST_CLOCK_DIFF(*next_, arrivedStart) : GstClockTimeDiff{kLost + 1};
    const bool restart = late > kLost;
    if (restart || late < -kAhead) {
        next_ = arrivedStart;
        spanStart_ = arrivedStart;
        leastLate_ = 0;
    } else if (GST_CLOCK_DIFF(spanStart_, arrivedStart) < GstClockTimeDiff(kDriftSpan)) {
        leastLate_ = std::min(leastLate_, late);
    } else {
        if (leastLate_ > kDrifted) {
            *next_ += static_cast<GstClockTime>(leastLate_);
        }
        spanStart_ = arrivedStart;
        leastLate_ = late;
    }
    GstBuffer* buffer = gst_buffer_new_memdup(frames.data(), frames.size());
    GST_BUFFER_PTS(buffer) = *next_;
    GST_BUFFER_DURATION(buffer) = duration;
    if (restart) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    *next_ += duration;
    gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
}

}  // namespace voicedock::gst
