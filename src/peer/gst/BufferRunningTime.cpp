/*
 * Converts a buffer's timestamp to running time using the segment last sent on its pad.
 */
#include "peer/gst/BufferRunningTime.h"

#include "peer/gst/GLibPointers.h"

namespace voicedock::gst {

GstClockTime bufferRunningTime(GstPad* pad, GstBuffer* buffer) {
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        return GST_CLOCK_TIME_NONE;
    }
    GstSegment segment;
    // With no segment event on the pad yet, this default segment leaves the running time equal to
    // the timestamp.
    gst_segment_init(&segment, GST_FORMAT_TIME);
    if (const GUniquePtr<GstEvent> sticky{gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)}) {
        const GstSegment* current = nullptr;
        gst_event_parse_segment(sticky.get(), &current);
        // Copied, because the parsed segment belongs to the event, which is released at the end of
        // this block.
        segment = *current;
    }
    return gst_segment_to_running_time(&segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
}

}  // namespace voicedock::gst
