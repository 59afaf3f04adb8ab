#pragma once

#include <glib.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

namespace voicedock::gst {

// The right release for each GLib and GStreamer type that is not a GObject (those are held
// by GObjectRef). One owner per pointer, so that no early return can leak.
template <typename T>
struct GLibDeleter;

template <>
struct GLibDeleter<gchar> {
    void operator()(gchar* text) const { g_free(text); }
};

template <>
struct GLibDeleter<GError> {
    void operator()(GError* error) const { g_error_free(error); }
};

template <>
struct GLibDeleter<GstSDPMessage> {
    void operator()(GstSDPMessage* message) const { gst_sdp_message_free(message); }
};

template <>
struct GLibDeleter<GstWebRTCSessionDescription> {
    void operator()(GstWebRTCSessionDescription* description) const {
        gst_webrtc_session_description_free(description);
    }
};

template <>
struct GLibDeleter<GstPromise> {
    void operator()(GstPromise* promise) const { gst_promise_unref(promise); }
};

template <>
struct GLibDeleter<GstCaps> {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

template <>
struct GLibDeleter<GstEvent> {
    void operator()(GstEvent* event) const { gst_event_unref(event); }
};

template <typename T>
using GUniquePtr = std::unique_ptr<T, GLibDeleter<T>>;

}  // namespace voicedock::gst
