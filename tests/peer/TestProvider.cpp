/*
 * Runs the answering side of a WebRTC call for the tests on one GStreamer pipeline. A live 440 Hz
 * sine passes through the `tone` volume and is Opus-encoded into webrtcbin, while the first
 * incoming source pad is linked to a decode chain ending in a level meter. answer() drives
 * webrtcbin through set-remote-description, create-answer and set-local-description, each bounded
 * to five seconds. It then polls until ICE gathering completes, so the returned SDP text holds the
 * gathered candidates. Signal and bus callbacks run on GStreamer threads and share channel_,
 * messages_, offer_ and receivedPeak_ with the test thread under mutex_.
 */
#include "peer/TestProvider.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace voicedock::peer::testing {
namespace {

// Bounds each promise wait and, separately, the ICE gathering poll in answer().
constexpr auto kStepLimit = std::chrono::seconds(5);

// A promise that webrtcbin answers on its own thread, waited for with a limit.
class BoundedPromise {
  public:
    // The change callback gets its own heap copy of the shared_ptr, freed by the destroy notify
    // when the GstPromise goes away. State therefore outlives this object if webrtcbin replies
    // after a timed-out wait.
    BoundedPromise()
        : state_(std::make_shared<State>()),
          promise_(gst_promise_new_with_change_func(
              [](GstPromise*, gpointer data) {
                  auto& state = **static_cast<std::shared_ptr<State>*>(data);
                  std::lock_guard lock(state.mutex);
                  state.done = true;
                  state.changed.notify_all();
              },
              new std::shared_ptr<State>(state_),
              [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); })) {}
    ~BoundedPromise() { gst_promise_unref(promise_); }

    GstPromise* get() const { return promise_; }
    // The reply, or nothing when none came in time.
    std::optional<const GstStructure*> wait() {
        std::unique_lock lock(state_->mutex);
        // Waits on its own condition variable because gst_promise_wait has no time limit. The
        // predicate also covers spurious wakeups and a reply that arrived before waiting began.
        if (!state_->changed.wait_for(lock, kStepLimit, [this] { return state_->done; })) {
            return std::nullopt;
        }
        // Once the change callback has run, gst_promise_wait returns at once; any result other
        // than REPLIED counts as no reply.
        if (gst_promise_wait(promise_) != GST_PROMISE_RESULT_REPLIED) {
            return std::nullopt;
        }
        // The structure belongs to the promise and may be null; callers read it while the promise
        // is still in scope.
        return gst_promise_get_reply(promise_);
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    std::shared_ptr<State> state_;
    GstPromise* promise_;
};

// Succeeds when webrtcbin replied in time and the reply is either empty or carries no "error"
// field.
bool setDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* sdp) {
    BoundedPromise promise;
    g_signal_emit_by_name(webrtc, signal, sdp, promise.get());
    const auto reply = promise.wait();
    return reply && (!*reply || !gst_structure_has_field(*reply, "error"));
}

// Port 0 on a media line marks that section as rejected. Every section whose media kind matches is
// changed, for example each "application" line for the data channel.
void rejectSection(GstSDPMessage* sdp, const std::string& kind) {
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        if (kind == gst_sdp_media_get_media(media)) {
            gst_sdp_media_set_port_info(media, 0, 0);
        }
    }
}

// level reports "peak" as one decibel value per channel; each becomes linear amplitude 10^(dB/20),
// so -6 dB gives about 0.501 and 0 dB gives 1.0. Non-finite values, such as minus infinity for
// digital silence, are skipped, so silence leaves 0. A missing or mistyped field also gives 0.
double peakOf(const GstStructure* structure) {
    const GValue* value = gst_structure_get_value(structure, "peak");
    // GValueArray is deprecated in GLib, hence the warning guards around its use.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!value || G_VALUE_TYPE(value) != g_value_array_get_type()) {
        return 0;
    }
    auto* array = static_cast<GValueArray*>(g_value_get_boxed(value));
    double peak = 0;
    for (guint i = 0; array && i < array->n_values; ++i) {
        const double decibels = g_value_get_double(g_value_array_get_nth(array, i));
        if (std::isfinite(decibels)) {
            peak = std::max(peak, std::pow(10.0, decibels / 20.0));
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return peak;
}

}  // namespace

TestProvider::TestProvider() {
    // Initializes GStreamer only once per process, whichever provider or test gets there first.
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    GError* error = nullptr;
    // The caps filter names Opus with payload 111, so webrtcbin gets a matching audio stream to
    // offer back. rtpopusdepay `receive` has no upstream link here; onPadAdded links it. level
    // posts every 50,000,000 ns (50 ms), and the fakesink neither syncs nor prerolls
    // asynchronously.
    pipeline_ = gst_parse_launch(
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.5 ! volume name=tone ! "
        "audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ! "
        "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
        "encoding-params=(string)2 ! "
        "webrtcbin name=provider bundle-policy=max-bundle "
        "rtpopusdepay name=receive ! opusdec ! audioconvert ! level interval=50000000 ! "
        "fakesink sync=false async=false",
        &error);
    // On a parse error, any partly built pipeline is released and pipeline_ stays null, so valid()
    // is false and every element pointer stays null.
    if (error) {
        g_error_free(error);
        if (pipeline_) {
            gst_object_unref(pipeline_);
        }
        pipeline_ = nullptr;
        return;
    }
    // gst_bin_get_by_name returns a new reference; this one and the two below are released in the
    // destructor.
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "provider");
    // No router port mapping (UPnP) from the far side either: the call stays in the namespace.
    GObject* ice = nullptr;
    // Both g_object_get calls return new references, dropped right after upnp is turned off.
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    g_object_set(agent, "upnp", FALSE, nullptr);
    g_object_unref(agent);
    g_object_unref(ice);
    volume_ = gst_bin_get_by_name(GST_BIN(pipeline_), "tone");
    receiveHead_ = gst_bin_get_by_name(GST_BIN(pipeline_), "receive");
    // Handlers receive `this`, which the destructor uses to disconnect them.
    g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(onDataChannel), this);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onPadAdded), this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    // A sync handler runs on the posting thread, so level messages are read without a main loop.
    gst_bus_set_sync_handler(bus, onBus, this, nullptr);
    gst_object_unref(bus);
    // Playing starts at once, so the tone and the ICE agent are running before answer() is called.
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

TestProvider::~TestProvider() {
    // shutdown() first releases the channel and stops the pipeline, so no streaming thread calls
    // back into this object during teardown.
    shutdown();
    if (pipeline_) {
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        g_signal_handlers_disconnect_by_data(webrtc_, this);
        gst_object_unref(receiveHead_);
        gst_object_unref(volume_);
        gst_object_unref(webrtc_);
        gst_object_unref(pipeline_);
    }
}

std::optional<std::string> TestProvider::answer(const std::string& offer,
                                                const std::string& rejectedMedia) {
    {
        std::lock_guard lock(mutex_);
        // Stored before parsing, so offerSeen() shows the offer even when a later step fails.
        offer_ = offer;
    }
    GstSDPMessage* offerSDP = nullptr;
    if (!pipeline_ || gst_sdp_message_new_from_text(offer.c_str(), &offerSDP) != GST_SDP_OK) {
        return std::nullopt;
    }
    GstWebRTCSessionDescription* remote =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, offerSDP);
    const bool remoteSet = setDescription(webrtc_, "set-remote-description", remote);
    gst_webrtc_session_description_free(remote);
    if (!remoteSet) {
        return std::nullopt;
    }

    GstWebRTCSessionDescription* answer = nullptr;
    {
        BoundedPromise promise;
        g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise.get());
        const auto reply = promise.wait();
        if (reply && *reply) {
            // gst_structure_get hands out a copy, which is freed after it is applied.
            gst_structure_get(*reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer,
                              nullptr);
        }
    }
    if (!answer) {
        return std::nullopt;
    }
    const bool localSet = setDescription(webrtc_, "set-local-description", answer);
    gst_webrtc_session_description_free(answer);
    if (!localSet) {
        return std::nullopt;
    }

    // The answer is returned as one text with no later candidates, so it is read from
    // local-description only after gathering is complete. The poll checks every 10 ms for up to
    // kStepLimit.
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    while (std::chrono::steady_clock::now() < deadline) {
        g_object_get(webrtc_, "ice-gathering-state", &gathering, nullptr);
        if (gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
        return std::nullopt;
    }
    GstWebRTCSessionDescription* local = nullptr;
    // g_object_get returns a copy of the boxed description, so rejectSection edits only the
    // returned text, not webrtcbin's own state.
    g_object_get(webrtc_, "local-description", &local, nullptr);
    if (!local) {
        return std::nullopt;
    }
    if (!rejectedMedia.empty()) {
        rejectSection(local->sdp, rejectedMedia);
    }
    // gst_sdp_message_as_text allocates the string; it is freed with g_free after copying.
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string result = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return result;
}

void TestProvider::setTone(bool on) {
    // The volume element is muted rather than removed, so RTP keeps flowing and carries silence
    // while the tone is off.
    g_object_set(volume_, "mute", on ? FALSE : TRUE, nullptr);
}

bool TestProvider::channelOpen() const {
    std::lock_guard lock(mutex_);
    if (!channel_) {
        return false;
    }
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    // Stays CLOSED if the property cannot be read.
    g_object_get(channel_, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool TestProvider::send(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Fails when no channel has been announced yet; the error detail is dropped.
    return channel_ && gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), nullptr);
}

void TestProvider::closeChannel() {
    std::lock_guard lock(mutex_);
    if (channel_) {
        // channel_ is kept after closing, so channelOpen() goes on reporting the channel's later
        // state.
        gst_webrtc_data_channel_close(channel_);
    }
}

void TestProvider::shutdown() {
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The channel is taken out under the lock but released outside it. Its handlers are
        // disconnected first, so onMessage cannot run once the provider is gone.
        channel = std::exchange(channel_, nullptr);
    }
    if (channel) {
        g_signal_handlers_disconnect_by_data(channel, this);
        g_object_unref(channel);
    }
    if (pipeline_) {
        // Stopping the pipeline ends its streaming threads. A second call finds no channel and
        // only sets the NULL state again.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
}

std::vector<std::string> TestProvider::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

double TestProvider::receivedPeak() const {
    std::lock_guard lock(mutex_);
    return receivedPeak_;
}

std::string TestProvider::offerSeen() const {
    std::lock_guard lock(mutex_);
    return offer_;
}

// Runs on a webrtcbin thread when the far side opens a channel. A later channel replaces the one
// held, and only the newest is kept in channel_.
void TestProvider::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto* self = static_cast<TestProvider*>(data);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onMessage), self);
    std::lock_guard lock(self->mutex_);
    if (self->channel_) {
        g_object_unref(self->channel_);
    }
    self->channel_ = static_cast<GstWebRTCDataChannel*>(g_object_ref(channel));
}

void TestProvider::onMessage(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto* self = static_cast<TestProvider*>(data);
    std::lock_guard lock(self->mutex_);
    // A null text is stored as an empty string, so the count and order of messages are kept.
    self->messages_.emplace_back(text ? text : "");
}

void TestProvider::onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<TestProvider*>(data);
    // exchange() lets only the first source pad through, even if pad-added fires on several
    // threads; sink pads and later source pads are ignored.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || self->linked_.exchange(true)) {
        return;
    }
    GstPad* sink = gst_element_get_static_pad(self->receiveHead_, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

GstBusSyncReply TestProvider::onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<TestProvider*>(data);
    // level posts element messages named "level". The running maximum means receivedPeak() never
    // decreases. Every message is dropped, so nothing queues on the bus.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (structure && gst_structure_has_name(structure, "level")) {
            const double peak = peakOf(structure);
            std::lock_guard lock(self->mutex_);
            self->receivedPeak_ = std::max(self->receivedPeak_, peak);
        }
    }
    return GST_BUS_DROP;
}

}  // namespace voicedock::peer::testing
