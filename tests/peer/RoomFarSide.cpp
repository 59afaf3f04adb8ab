/*
 * Runs one GStreamer pipeline as the remote peer of a call. Silence mixed with a speech file,
 * muted until setSpeaking, is Opus-encoded into a webrtcbin. The caller's audio is linked on
 * arrival to a decoder and a level element, whose reports are collected from the bus. Each
 * signalling step emits a webrtcbin signal and blocks on its promise, and a local description is
 * returned only after ICE gathering completes. received_ is written on GStreamer threads and read
 * by the test, always under mutex_.
 */
#include "peer/RoomFarSide.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace voicedock::peer::testing {
namespace {

// Upper bound on the wait for ICE gathering in completeLocalDescription, which polls every 10 ms.
constexpr auto kGatheringLimit = std::chrono::seconds(5);

// webrtcbin answers every promise on its own thread.
const GstStructure* waitFor(GstPromise* promise) {
    // Blocks the calling thread. A promise that is interrupted or expires gives no reply, so
    // callers get null.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return nullptr;
    }
    return gst_promise_get_reply(promise);
}

bool setDescription(GstElement* webrtc,
                    const char* signal,
                    GstWebRTCSDPType type,
                    const std::string& text) {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) {
        return false;
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, description, promise);
    const GstStructure* reply = waitFor(promise);
    // Only a reply that carries an error field counts as a failure; a missing reply structure
    // counts as success.
    const bool ok = !reply || !gst_structure_has_field(reply, "error");
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
    return ok;
}

// Creates an offer or answer and sets it as the local description.
bool makeLocalDescription(GstElement* webrtc, const char* signal, const char* field) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (const GstStructure* reply = waitFor(promise)) {
        // The reply holds the description under the given field. This copy is freed after it has
        // been set locally.
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    }
    gst_promise_unref(promise);
    if (!description) {
        return false;
    }
    GstPromise* set = gst_promise_new();
    g_signal_emit_by_name(webrtc, "set-local-description", description, set);
    const GstStructure* reply = waitFor(set);
    const bool ok = !reply || !gst_structure_has_field(reply, "error");
    gst_promise_unref(set);
    gst_webrtc_session_description_free(description);
    return ok;
}

// Converts each finite per-channel RMS in dB to power, keeps the loudest and converts it back,
// never going below kSilence. For example, -20 and -10 dB give 0.01 and 0.1, so the result is -10
// dB. With no finite value the result is kSilence.
double rmsOf(const GstStructure* structure) {
    const GValue* value = gst_structure_get_value(structure, "rms");
    // The rms field is checked as a GValueArray, a deprecated GLib type, so deprecation warnings
    // are switched off around its use.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!value || G_VALUE_TYPE(value) != g_value_array_get_type()) {
        return LevelSeries::kSilence;
    }
    auto* array = static_cast<GValueArray*>(g_value_get_boxed(value));
    double power = 0;
    for (guint i = 0; array && i < array->n_values; ++i) {
        const double decibels = g_value_get_double(g_value_array_get_nth(array, i));
        if (std::isfinite(decibels)) {
            power = std::max(power, std::pow(10.0, decibels / 10.0));
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return power > 0 ? std::max(LevelSeries::kSilence, 10.0 * std::log10(power))
                     : LevelSeries::kSilence;
}

}  // namespace

RoomFarSide::RoomFarSide(const std::filesystem::path& speech) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    // The live silence paces the file and goes on when the speech has ended.
    const std::string description =
        "audiotestsrc is-live=true wave=silence ! "
        "audio/x-raw,format=S16LE,rate=48000,channels=1 ! mix. "
        "filesrc location=\"" +
        speech.string() +
        "\" ! wavparse ! audioconvert ! "
        "audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! mix. "
        "audiomixer name=mix ! volume name=voice mute=true ! audioconvert ! opusenc ! "
        "rtpopuspay pt=111 ! "
        "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
        "encoding-params=(string)2 ! "
        "webrtcbin name=far bundle-policy=max-bundle "
        "rtpopusdepay name=receive ! opusdec ! audioconvert ! "
        "level interval=100000000 post-messages=true ! fakesink sync=false async=false";
    GError* error = nullptr;
    // The chain from rtpopusdepay stays unlinked until onPadAdded connects it. The level interval
    // is in nanoseconds, so a report comes every 100 ms. The fakesink neither syncs nor prerolls,
    // so the pipeline can play before any caller audio exists.
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    // Any parse error discards even a partly built pipeline: valid() is then false, every call
    // fails and the destructor does nothing.
    if (error) {
        g_error_free(error);
        if (pipeline_) {
            gst_object_unref(pipeline_);
        }
        pipeline_ = nullptr;
        return;
    }
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "far");
    // No router port mapping (UPnP): the call stays in the namespace.
    GObject* ice = nullptr;
    // The upnp switch sits on the ICE object's underlying agent; both references are dropped once
    // it is set.
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    g_object_set(agent, "upnp", FALSE, nullptr);
    g_object_unref(agent);
    g_object_unref(ice);
    voice_ = gst_bin_get_by_name(GST_BIN(pipeline_), "voice");
    receiveHead_ = gst_bin_get_by_name(GST_BIN(pipeline_), "receive");
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onPadAdded), this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    // A sync handler runs on the thread that posts the message, which is why received_ is guarded
    // by the mutex.
    gst_bus_set_sync_handler(bus, onBus, this, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

RoomFarSide::~RoomFarSide() {
    if (!pipeline_) {
        return;
    }
    // Stopping comes first, so no callback reaches this object while its references are dropped.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    gst_object_unref(receiveHead_);
    gst_object_unref(voice_);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
}

// The remote offer must be applied before an answer can be created and set locally.
std::optional<std::string> RoomFarSide::answer(const std::string& offer) {
    if (!pipeline_ ||
        !setDescription(webrtc_, "set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer) ||
        !makeLocalDescription(webrtc_, "create-answer", "answer")) {
        return std::nullopt;
    }
    return completeLocalDescription();
}

std::optional<std::string> RoomFarSide::offer() {
    if (!pipeline_ || !makeLocalDescription(webrtc_, "create-offer", "offer")) {
        return std::nullopt;
    }
    return completeLocalDescription();
}

bool RoomFarSide::acceptAnswer(const std::string& answer) {
    return pipeline_ &&
           setDescription(webrtc_, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, answer);
}

// Gives nothing if gathering has not completed within five seconds, even when a local description
// exists.
std::optional<std::string> RoomFarSide::completeLocalDescription() {
    const auto deadline = std::chrono::steady_clock::now() + kGatheringLimit;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    while (std::chrono::steady_clock::now() < deadline) {
        g_object_get(webrtc_, "ice-gathering-state", &gathering, nullptr);
        if (gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE || !local) {
        if (local) {
            gst_webrtc_session_description_free(local);
        }
        return std::nullopt;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string result = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return result;
}

void RoomFarSide::setSpeaking(bool speaking) {
    g_object_set(voice_, "mute", speaking ? FALSE : TRUE, nullptr);
}

bool RoomFarSide::receiving() const {
    std::lock_guard lock(mutex_);
    return !received_.empty();
}

LevelSeries RoomFarSide::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void RoomFarSide::onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<RoomFarSide*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    {
        // Only the first source pad is linked, since the receive chain has one sink. linked_ is
        // tested and set under the lock, so two pad-added calls cannot both link it.
        std::lock_guard lock(self->mutex_);
        if (std::exchange(self->linked_, true)) {
            return;
        }
    }
    GstPad* sink = gst_element_get_static_pad(self->receiveHead_, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// Every message is dropped after inspection, since the bus has no other reader. Each level message
// becomes one window stamped with LevelSeries::Clock::now().
GstBusSyncReply RoomFarSide::onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<RoomFarSide*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (structure && gst_structure_has_name(structure, "level")) {
            const LevelSeries::Window window{LevelSeries::Clock::now(), rmsOf(structure)};
            std::lock_guard lock(self->mutex_);
            self->received_.add(window);
        }
    }
    return GST_BUS_DROP;
}

}  // namespace voicedock::peer::testing
