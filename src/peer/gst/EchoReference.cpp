#include "peer/gst/EchoReference.h"

#include "peer/gst/BufferRunningTime.h"
#include "peer/gst/SharedTarget.h"

#include <algorithm>
#include <cstdlib>

namespace voicedock::gst {
namespace {

// Longer than any capture could lag behind the speaker.
constexpr GstClockTime kKept = 2 * GST_SECOND;
// A buffer this far from where the history ends starts it again (a gap, or an overlap).
constexpr GstClockTimeDiff kJump = 5 * GST_MSECOND;

}  // namespace

void EchoReference::tap(GstPad* pad, const std::shared_ptr<EchoReference>& reference) {
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_UPSTREAM),
        [](GstPad* tapped, GstPadProbeInfo* info, gpointer data) {
            auto& self = SharedTarget<EchoReference>::of(data);
            if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_UPSTREAM) && event) {
                if (GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
                    GstClockTime latency = 0;
                    gst_event_parse_latency(event, &latency);
                    self.setLatency(latency);
                }
                return GST_PAD_PROBE_OK;
            }
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            const GstClockTime runningTime = bufferRunningTime(tapped, buffer);
            GstMapInfo map;
            if (GST_CLOCK_TIME_IS_VALID(runningTime) &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                self.played(runningTime, std::span(reinterpret_cast<const std::int16_t*>(map.data),
                                                   map.size / sizeof(std::int16_t)));
                gst_buffer_unmap(buffer, &map);
            }
            return GST_PAD_PROBE_OK;
        },
        SharedTarget<EchoReference>::share(reference), SharedTarget<EchoReference>::release);
}

void EchoReference::setLatency(GstClockTime latency) {
    std::lock_guard lock(mutex_);
    if (latency != latency_) {
        latency_ = latency;
        history_.clear();
        firstHeard_ = GST_CLOCK_TIME_NONE;
    }
}

void EchoReference::played(GstClockTime runningTime, std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    const GstClockTime heard = runningTime + latency_;
    const GstClockTime end =
        GST_CLOCK_TIME_IS_VALID(firstHeard_)
            ? firstHeard_ + gst_util_uint64_scale_int(history_.size(), GST_SECOND, rate_)
            : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(end) || std::abs(GST_CLOCK_DIFF(end, heard)) > kJump) {
        history_.clear();
        firstHeard_ = heard;
    }
    history_.insert(history_.end(), samples.begin(), samples.end());
    const auto kept = static_cast<std::size_t>(gst_util_uint64_scale_int(kKept, rate_, GST_SECOND));
    if (history_.size() > kept) {
        const std::size_t dropped = history_.size() - kept;
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(dropped));
        firstHeard_ += gst_util_uint64_scale_int(dropped, GST_SECOND, rate_);
    }
}

void EchoReference::read(GstClockTime heardFrom, std::span<std::int16_t> samples) {
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
    std::lock_guard lock(mutex_);
    if (!GST_CLOCK_TIME_IS_VALID(firstHeard_) || !GST_CLOCK_TIME_IS_VALID(heardFrom)) {
        return;
    }
    // Index of `heardFrom` in the history; negative when it was heard before the history starts.
    const GstClockTimeDiff offset = GST_CLOCK_DIFF(firstHeard_, heardFrom);
    const auto first = static_cast<std::int64_t>(
        gst_util_uint64_scale_int(static_cast<guint64>(std::abs(offset)), rate_, GST_SECOND));
    const std::int64_t start = offset >= 0 ? first : -first;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t at = start + static_cast<std::int64_t>(i);
        if (at >= 0 && at < static_cast<std::int64_t>(history_.size())) {
            samples[i] = history_[static_cast<std::size_t>(at)];
        }
    }
}

}  // namespace voicedock::gst
