#include "peer/gst/EchoReference.h"

#include "peer/gst/BufferRunningTime.h"
#include "peer/gst/SharedTarget.h"

#include <algorithm>
#include <cstdlib>

namespace voicedock::gst {
namespace {

// Longer than any capture could lag behind the speaker.
constexpr GstClockTime kKept = 2 * GST_SECOND;
// The sink plays buffers back to back while their times stray from that by less than this, or
// for less than kDiscontWait; then it follows their times (audiobasesink's defaults, which the
// call's sink keeps). The history follows the same rule, or the echo would move against it by
// as much as the received stream's times wander (the jitter buffer follows the far side's
// clock: a few tenths of a millisecond over seconds, more under load).
constexpr GstClockTime kAlignmentThreshold = 40 * GST_MSECOND;
constexpr GstClockTime kDiscontWait = 1 * GST_SECOND;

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

EchoReference::EchoReference(int rate)
    : rate_(rate),
      align_(gst_audio_stream_align_new(rate, kAlignmentThreshold, kDiscontWait),
             gst_audio_stream_align_free) {}

void EchoReference::setLatency(GstClockTime latency) {
    std::lock_guard lock(mutex_);
    if (latency != latency_) {
        latency_ = latency;
        history_.clear();
        started_ = GST_CLOCK_TIME_NONE;
    }
}

void EchoReference::played(GstClockTime runningTime, std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    GstClockTime aligned = GST_CLOCK_TIME_NONE;
    GstClockTime duration = 0;
    guint64 position = 0;
    const bool resynced = gst_audio_stream_align_process(align_.get(), FALSE, runningTime,
                                                         static_cast<guint>(samples.size()),
                                                         &aligned, &duration, &position);
    const GstClockTime heard = aligned + latency_;
    if (!GST_CLOCK_TIME_IS_VALID(started_) || resynced) {
        history_.clear();
        started_ = heard;
        dropped_ = 0;
    }
    history_.insert(history_.end(), samples.begin(), samples.end());
    const auto kept = static_cast<std::size_t>(gst_util_uint64_scale_int(kKept, rate_, GST_SECOND));
    if (history_.size() > kept) {
        const std::size_t dropped = history_.size() - kept;
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(dropped));
        dropped_ += dropped;
    }
}

void EchoReference::read(GstClockTimeDiff heardFrom, std::span<std::int16_t> samples) {
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
    std::lock_guard lock(mutex_);
    if (!GST_CLOCK_TIME_IS_VALID(started_)) {
        return;
    }
    // Sample times are counted from the start, each rounded to the nanosecond, so that the
    // index of a time is its nearest sample however long the history runs.
    const GstClockTimeDiff sinceStart = heardFrom - static_cast<GstClockTimeDiff>(started_);
    const auto count = static_cast<std::int64_t>(gst_util_uint64_scale_int_round(
        static_cast<guint64>(std::llabs(sinceStart)), rate_, GST_SECOND));
    const std::int64_t start =
        (sinceStart >= 0 ? count : -count) - static_cast<std::int64_t>(dropped_);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t at = start + static_cast<std::int64_t>(i);
        if (at >= 0 && at < static_cast<std::int64_t>(history_.size())) {
            samples[i] = history_[static_cast<std::size_t>(at)];
        }
    }
}

}  // namespace voicedock::gst
