#pragma once

#include <gst/gst.h>

namespace voicedock::gst {

// When `buffer`, flowing through `pad`, is due in the pipeline's running time (the pad's current
// segment applied to its timestamp); GST_CLOCK_TIME_NONE when it has no timestamp or falls
// outside the segment.
GstClockTime bufferRunningTime(GstPad* pad, GstBuffer* buffer);

}  // namespace voicedock::gst
