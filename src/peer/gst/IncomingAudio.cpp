/*
 * Links the first incoming audio source pad to the playback head and turns the level element's bus
 * messages into RemoteAudioLevel intervals. padAdded and busMessage may run on different streaming
 * threads, so the two flags are atomics, and level_ does its own locking.
 */
#include "peer/gst/IncomingAudio.h"

#include "peer/gst/GLibPointers.h"

#include <algorithm>
#include <cmath>

namespace voicedock::gst {
namespace {

// Returns the highest per-channel dB value, or -INFINITY when the field is missing, has another
// type or holds no doubles. For example, channels at -12 and -6 give -6.
double loudestChannel(const GstStructure* structure, const char* field) {
    const GValue* value = gst_structure_get_value(structure, field);
    // The level element reports per-channel values in a GValueArray.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!value || G_VALUE_TYPE(value) != g_value_array_get_type()) {
        return -INFINITY;
    }
    auto* array = static_cast<GValueArray*>(g_value_get_boxed(value));
    double loudest = -INFINITY;
    for (guint i = 0; array && i < array->n_values; ++i) {
        const GValue* channel = g_value_array_get_nth(array, i);
        if (G_VALUE_HOLDS_DOUBLE(channel)) {
            loudest = std::max(loudest, g_value_get_double(channel));
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return loudest;
}

bool carriesAudio(GstPad* pad) {
    // Negotiated caps come first. Before negotiation, the caps the pad could take stand in, and
    // only their first structure's media field is read.
    GUniquePtr<GstCaps> caps(gst_pad_get_current_caps(pad));
    if (!caps) {
        caps.reset(gst_pad_query_caps(pad, nullptr));
    }
    if (!caps || gst_caps_get_size(caps.get()) == 0) {
        return false;
    }
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "media");
    return media && g_str_equal(media, "audio");
}

}  // namespace

IncomingAudio::IncomingAudio(GstElement* playbackHead)
    : playbackHead_(GObjectRef<GstElement>::share(playbackHead)) {}

void IncomingAudio::padAdded(GstPad* pad) {
    // exchange(true) lets exactly one audio source pad through, even when two arrive at once. A
    // link that then fails still leaves linked_ set, so no later pad gets a try.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !carriesAudio(pad) || linked_.exchange(true)) {
        return;
    }
    const auto sinkPad =
        GObjectRef<GstPad>::adopt(gst_element_get_static_pad(playbackHead_.get(), "sink"));
    if (sinkPad && gst_pad_link(pad, sinkPad.get()) == GST_PAD_LINK_OK) {
        receiving_ = true;
    }
}

void IncomingAudio::busMessage(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) {
        return;
    }
    const GstStructure* structure = gst_message_get_structure(message);
    if (!structure || !gst_structure_has_name(structure, "level")) {
        return;
    }
    // Intervals without a valid duration are dropped, because the energy total needs their length
    // in seconds.
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    if (!gst_structure_get_clock_time(structure, "duration", &duration) ||
        !GST_CLOCK_TIME_IS_VALID(duration)) {
        return;
    }
    // Nanoseconds divided by GST_SECOND give seconds: a 100 ms interval adds 0.1.
    level_.add(loudestChannel(structure, "peak"), loudestChannel(structure, "rms"),
               static_cast<double>(duration) / GST_SECOND);
}

}  // namespace voicedock::gst
