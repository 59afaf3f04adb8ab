/*
 * Wraps a webrtcbin data channel behind RtcDataChannel. The constructor connects three GObject
 * signals whose callbacks reach a shared Relay, and setHandlers fills that relay's slots, so each
 * notification goes to whatever handler is set when it arrives. Text and binary messages both come
 * out as std::string on one message slot. The destructor empties the handlers before disconnecting
 * the signals.
 */
#include "peer/gst/GstDataChannel.h"

#include "peer/gst/GLibPointers.h"

#include <string>

namespace voicedock::gst {

// Any value not listed, including webrtcbin's own connecting state, maps to connecting.
RtcDataChannelState dataChannelState(GstWebRTCDataChannelState state) {
    switch (state) {
        case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
            return RtcDataChannelState::open;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
            return RtcDataChannelState::closing;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
            return RtcDataChannelState::closed;
        default:
            return RtcDataChannelState::connecting;
    }
}

GstDataChannel::GstDataChannel(GstWebRTCDataChannel* channel)
    : channel_(GObjectRef<GstWebRTCDataChannel>::adopt(channel)) {
    signals_.push_back(connectSignal(
        channel, "notify::ready-state",
        G_CALLBACK(+[](GstWebRTCDataChannel* source, GParamSpec*, gpointer data) {
            // Starts at connecting so a failed property read still yields a defined state.
            GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
            g_object_get(source, "ready-state", &state, nullptr);
            signalTarget<Relay>(data).state.call(dataChannelState(state));
        }),
        relay_));
    signals_.push_back(connectSignal(
        channel, "on-message-string",
        G_CALLBACK(+[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
            // A null text becomes an empty message, since std::string cannot be built from a null
            // pointer.
            signalTarget<Relay>(data).message.call(text ? std::string(text) : std::string());
        }),
        relay_));
    signals_.push_back(connectSignal(
        channel, "on-message-data",
        G_CALLBACK(+[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
            gsize size = 0;
            const auto* raw =
                bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
            // Binary payloads keep their exact size, embedded zero bytes included; a null GBytes
            // gives an empty message.
            signalTarget<Relay>(data).message.call(raw ? std::string(raw, size) : std::string());
        }),
        relay_));
}

GstDataChannel::~GstDataChannel() {
    // Handlers are emptied first so notifications arriving during teardown reach no handler; only
    // then is each connected signal disconnected.
    setHandlers({});
    for (const gulong id : signals_) {
        g_signal_handler_disconnect(channel_.get(), id);
    }
}

RtcDataChannelState GstDataChannel::readyState() const {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel_.get(), "ready-state", &state, nullptr);
    return dataChannelState(state);
}

void GstDataChannel::setHandlers(Handlers handlers) {
    relay_->state.set(std::move(handlers.stateChanged));
    relay_->message.set(std::move(handlers.message));
}

bool GstDataChannel::sendText(std::string_view text) {
    // The GStreamer call needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string terminated(text);
    GError* error = nullptr;
    const gboolean sent =
        gst_webrtc_data_channel_send_string_full(channel_.get(), terminated.c_str(), &error);
    // Owns any error so it is freed; only the boolean result reaches the caller.
    const GUniquePtr<GError> failure(error);
    return sent == TRUE;
}

void GstDataChannel::close() {
    gst_webrtc_data_channel_close(channel_.get());
}

}  // namespace voicedock::gst
