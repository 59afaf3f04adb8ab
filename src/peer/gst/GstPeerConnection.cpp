/*
 * Implements RtcPeerConnection on the webrtcbin element that GstCallMedia owns. Each asynchronous
 * webrtcbin action (create-offer, set descriptions, get-stats) is emitted with a promise from
 * promiseFor, whose change function runs on webrtcbin's thread and completes an async::Completion
 * that the main-thread coroutine awaits. Offers are reparsed and rewritten with the track label
 * and bundled sections before being returned, and answers flagged by rejectsAudio are refused
 * before webrtcbin sees them. Connection state reaches the handler through one relay fed by
 * webrtcbin's notify signal, the media failure handler and, after an accepted answer, a job
 * polling statistics every kLivenessPoll.
 */
#include "peer/gst/GstPeerConnection.h"

#include "async/Completion.h"
#include "peer/gst/GstAudioTrack.h"
#include "peer/gst/GstDataChannel.h"
#include "peer/gst/SdpBundleGroup.h"
#include "peer/gst/SdpTrackLabel.h"

#include "peer/gst/GLibPointers.h"

#include <gst/webrtc/webrtc.h>

#include <array>
#include <memory>
#include <utility>

namespace voicedock::gst {
namespace {

// New and any unlisted state map to initial.
RtcConnectionState connectionStateFrom(GstWebRTCPeerConnectionState state) {
    switch (state) {
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
            return RtcConnectionState::connecting;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
            return RtcConnectionState::connected;
        case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
            return RtcConnectionState::disconnected;
        case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
            return RtcConnectionState::failed;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
            return RtcConnectionState::closed;
        default:
            return RtcConnectionState::initial;
    }
}

// Linear search over a fixed table; a type not listed yields an empty name, which matches none of
// the names callers compare against, such as "inbound-rtp".
std::string statsTypeName(GstWebRTCStatsType type) {
    static constexpr std::array<std::pair<GstWebRTCStatsType, const char*>, 14> kNames{{
        {GST_WEBRTC_STATS_CODEC, "codec"},
        {GST_WEBRTC_STATS_INBOUND_RTP, "inbound-rtp"},
        {GST_WEBRTC_STATS_OUTBOUND_RTP, "outbound-rtp"},
        {GST_WEBRTC_STATS_REMOTE_INBOUND_RTP, "remote-inbound-rtp"},
        {GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP, "remote-outbound-rtp"},
        {GST_WEBRTC_STATS_CSRC, "csrc"},
        {GST_WEBRTC_STATS_PEER_CONNECTION, "peer-connection"},
        {GST_WEBRTC_STATS_DATA_CHANNEL, "data-channel"},
        {GST_WEBRTC_STATS_STREAM, "stream"},
        {GST_WEBRTC_STATS_TRANSPORT, "transport"},
        {GST_WEBRTC_STATS_CANDIDATE_PAIR, "candidate-pair"},
        {GST_WEBRTC_STATS_LOCAL_CANDIDATE, "local-candidate"},
        {GST_WEBRTC_STATS_REMOTE_CANDIDATE, "remote-candidate"},
        {GST_WEBRTC_STATS_CERTIFICATE, "certificate"},
    }};
    for (const auto& [candidate, name] : kNames) {
        if (candidate == type) {
            return name;
        }
    }
    return {};
}

// One webrtcbin statistics structure as a standard entry; the members the peer reads are
// renamed to their standard names.
RtcStatsEntry statsEntry(const GstStructure* stats) {
    // Only id, type, kind and packets-received are copied, each only when present; a
    // packets-received of 1200 becomes packetsReceived 1200.0 as a double.
    RtcStatsEntry entry;
    if (const gchar* id = gst_structure_get_string(stats, "id")) {
        entry.id = id;
    }
    gint type = 0;
    if (gst_structure_get_enum(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type)) {
        entry.type = statsTypeName(static_cast<GstWebRTCStatsType>(type));
    }
    if (const gchar* kind = gst_structure_get_string(stats, "kind")) {
        entry.members["kind"] = kind;
    }
    guint64 packets = 0;
    if (gst_structure_get_uint64(stats, "packets-received", &packets)) {
        entry.members["packetsReceived"] = static_cast<double>(packets);
    }
    return entry;
}

// Each reply field holding a structure becomes one entry; other fields are skipped, and the
// callback returns TRUE so the whole reply is walked.
std::vector<RtcStatsEntry> statsEntries(const GstStructure* reply) {
    std::vector<RtcStatsEntry> entries;
    gst_structure_foreach(
        reply,
        [](GQuark, const GValue* value, gpointer data) -> gboolean {
            if (GST_VALUE_HOLDS_STRUCTURE(value)) {
                static_cast<std::vector<RtcStatsEntry>*>(data)->push_back(
                    statsEntry(gst_value_get_structure(value)));
            }
            return TRUE;
        },
        &entries);
    return entries;
}

// A promise whose reply completes a main-thread wait. Dropped unanswered (the connection went
// away), it leaves the waiter with nothing.
template <typename T>
GstPromise* promiseFor(async::Completion<T>& completion, T (*read)(GstPromise*)) {
    struct Context {
        async::Completer<T> completer;
        T (*read)(GstPromise*);
    };
    // The context is released to the promise and freed by the destroy notify whether or not the
    // change function ran. The change function runs on webrtcbin's thread and only reads the reply
    // and completes.
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* context = static_cast<Context*>(data);
            context->completer.complete(context->read(promise));
        },
        std::make_unique<Context>(Context{completion.completer(), read}).release(),
        [](gpointer data) { const std::unique_ptr<Context> owned(static_cast<Context*>(data)); });
}

// Called from the change function, so the wait returns at once; an interrupted or expired promise
// gives null.
const GstStructure* replyOf(GstPromise* promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return nullptr;
    }
    return gst_promise_get_reply(promise);
}

// A missing or unreadable offer gives nullopt, while a failed serialisation gives an empty string,
// which parseSDP then rejects.
std::optional<std::string> readOffer(GstPromise* promise) {
    const GstStructure* reply = replyOf(promise);
    GstWebRTCSessionDescription* received = nullptr;
    if (!reply || !gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &received,
                                     nullptr)) {
        return std::nullopt;
    }
    // gst_structure_get hands out a copy of the boxed description, freed here.
    const GUniquePtr<GstWebRTCSessionDescription> offer(received);
    if (!offer) {
        return std::nullopt;
    }
    const GUniquePtr<gchar> text(gst_sdp_message_as_text(offer->sdp));
    return std::string(text ? text.get() : "");
}

// A reply counts as accepted unless it has an error field, so a promise answered with no structure
// is accepted too; an interrupted or expired one is not.
bool readAccepted(GstPromise* promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return false;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    return !reply || !gst_structure_has_field(reply, "error");
}

// nullopt only when no reply came; a reply without structure fields gives an empty list.
std::optional<std::vector<RtcStatsEntry>> readStats(GstPromise* promise) {
    const GstStructure* reply = replyOf(promise);
    if (!reply) {
        return std::nullopt;
    }
    return statsEntries(reply);
}

// A failed serialisation gives nullopt rather than an empty description.
std::optional<std::string> sdpText(const GstSDPMessage* sdp) {
    const GUniquePtr<gchar> text(gst_sdp_message_as_text(sdp));
    if (!text) {
        return std::nullopt;
    }
    return std::string(text.get());
}

// Owns the parsed message; any result but GST_SDP_OK gives null.
GUniquePtr<GstSDPMessage> parseSDP(const std::string& text) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK) {
        // A message that failed to parse may still have been made.
        const GUniquePtr<GstSDPMessage> unusable(message);
        return nullptr;
    }
    return GUniquePtr<GstSDPMessage>(message);
}

}  // namespace

// webrtc_ is initialised after media_ by declaration order, so it reads the element the media
// already added; every method uses this one pointer. The notify callback runs on webrtcbin's
// thread and forwards through stateRelay_, which the failure handler shares.
GstPeerConnection::GstPeerConnection(std::shared_ptr<GstCallMedia> media,
                                     async::Scheduler& scheduler)
    : media_(std::move(media)), scheduler_(scheduler), webrtc_(media_->webrtc()) {
    stateSignal_ =
        connectSignal(webrtc_, "notify::connection-state",
                      G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
                          // NEW maps to initial should the property read fail.
                          GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                          g_object_get(webrtc, "connection-state", &state, nullptr);
                          signalTarget<StateRelay>(data).call(connectionStateFrom(state));
                      }),
                      stateRelay_);
    // A pipeline that failed carries no call, however well the connection itself goes.
    media_->failure().setHandler(
        [relay = stateRelay_] { relay->call(RtcConnectionState::failed); });
}

// The job and both handler routes are cleared before the disconnect, so a late failure or state
// notification finds no handler.
GstPeerConnection::~GstPeerConnection() {
    livenessJob_.cancel();
    media_->failure().setHandler({});
    stateRelay_->set({});
    g_signal_handler_disconnect(webrtc_, stateSignal_);
}

void GstPeerConnection::setConnectionStateHandler(std::function<void(RtcConnectionState)> handler) {
    stateRelay_->set(std::move(handler));
}

bool GstPeerConnection::addTrack(RtcAudioTrack& track, const std::vector<std::string>& streamIDs) {
    // Only tracks of this stack with exactly one stream ID are accepted; zero or several IDs fail.
    auto* audioTrack = dynamic_cast<GstAudioTrack*>(&track);
    if (!audioTrack || streamIDs.size() != 1) {
        return false;
    }
    // Each call requests a new sink pad and with it a new transceiver, forced to send-and-receive
    // so the received audio is negotiated too.
    const auto sink = GObjectRef<GstPad>::adopt(gst_element_request_pad_simple(webrtc_, "sink_%u"));
    if (!sink) {
        return false;
    }
    g_object_set(sink.get(), "msid", streamIDs.front().c_str(), nullptr);
    GstWebRTCRTPTransceiver* sinkTransceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &sinkTransceiver, nullptr);
    // The property read returns a reference, adopted here so it is released.
    const auto transceiver = GObjectRef<GstWebRTCRTPTransceiver>::adopt(sinkTransceiver);
    if (transceiver) {
        g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                     nullptr);
    }
    const auto source =
        GObjectRef<GstPad>::adopt(gst_element_get_static_pad(audioTrack->rtpTail(), "src"));
    const bool linked = source && gst_pad_link(source.get(), sink.get()) == GST_PAD_LINK_OK;
    // The pipeline starts only after the capture tail is linked, and the IDs that label the offer
    // are kept only on full success, so a failed call leaves createOffer with no track label.
    if (!linked || !transceiver || !media_->play()) {
        return false;
    }
    streamID_ = streamIDs.front();
    trackID_ = track.trackID();
    return true;
}

std::shared_ptr<RtcDataChannel> GstPeerConnection::createDataChannel(const std::string& label) {
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), nullptr, &channel);
    if (!channel) {
        return nullptr;
    }
    return std::make_shared<GstDataChannel>(channel);
}

async::Task<std::optional<std::string>> GstPeerConnection::createOffer() {
    async::Completion<std::optional<std::string>> done;
    {
        // The promise reference held here is released at the end of the block, before suspending;
        // the result comes back only through the promise's context.
        const GUniquePtr<GstPromise> promise(promiseFor(done, &readOffer));
        g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise.get());
    }
    // The outer value is empty when the promise was dropped and the inner one when the reply had
    // no usable offer; both give nullopt.
    const auto offer = co_await done;
    if (!offer || !*offer) {
        co_return std::nullopt;
    }
    // The caller sets this rewritten offer as the local description, so what the far side
    // answers and what webrtcbin holds stay one description.
    const GUniquePtr<GstSDPMessage> sdp = parseSDP(offer->value());
    if (!sdp) {
        co_return std::nullopt;
    }
    // Without a successful addTrack the IDs are empty and the audio section stays unlabelled.
    if (!trackID_.empty()) {
        labelAudioTrack(sdp.get(), streamID_, trackID_);
    }
    openBundledSections(sdp.get());
    co_return sdpText(sdp.get());
}

async::Task<bool> GstPeerConnection::setLocalOffer(std::string sdp) {
    co_return co_await setDescription(std::move(sdp), Side::local);
}

async::Task<bool> GstPeerConnection::setRemoteAnswer(std::string sdp) {
    const bool accepted = co_await setDescription(std::move(sdp), Side::remote);
    // A close during the await skips the microphone and the job.
    if (accepted && !closed_) {
        // The send stream starts with the answer: so does the microphone.
        media_->startRecording();
        // A second accepted answer keeps the running job; the job holds only a weak pointer, so it
        // never keeps the connection alive.
        if (!livenessJob_.valid()) {
            livenessJob_ = async::spawn(scheduler_, watchLiveness(weak_from_this()));
        }
    }
    co_return accepted;
}

async::Task<bool> GstPeerConnection::setDescription(std::string sdp, Side side) {
    const bool remote = side == Side::remote;
    GUniquePtr<GstSDPMessage> message = parseSDP(sdp);
    // A remote answer flagged by rejectsAudio never reaches webrtcbin; a local offer only has to
    // parse.
    if (!message || (remote && rejectsAudio(message.get()))) {
        co_return false;
    }
    async::Completion<bool> done;
    {
        // The description takes the message over.
        const GUniquePtr<GstWebRTCSessionDescription> description(
            gst_webrtc_session_description_new(
                remote ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER,
                message.release()));
        const GUniquePtr<GstPromise> promise(promiseFor(done, &readAccepted));
        g_signal_emit_by_name(webrtc_, remote ? "set-remote-description" : "set-local-description",
                              description.get(), promise.get());
    }
    const auto accepted = co_await done;
    // An unanswered promise counts as rejected.
    co_return accepted.value_or(false);
}

RtcGatheringState GstPeerConnection::iceGatheringState() const {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
    switch (state) {
        case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING:
            return RtcGatheringState::gathering;
        case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE:
            return RtcGatheringState::complete;
        default:
            return RtcGatheringState::initial;
    }
}

// The property returns a copy freed here; null until a local description is set.
std::optional<std::string> GstPeerConnection::localDescriptionSDP() const {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    const GUniquePtr<GstWebRTCSessionDescription> description(local);
    if (!description) {
        return std::nullopt;
    }
    return sdpText(description->sdp);
}

// A pipeline failure outranks everything; otherwise liveness_ combines webrtcbin's state with what
// the polled statistics showed.
RtcConnectionState GstPeerConnection::connectionState() const {
    if (media_->failure().failed()) {
        return RtcConnectionState::failed;
    }
    return liveness_.over(webrtcState());
}

RtcConnectionState GstPeerConnection::webrtcState() const {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc_, "connection-state", &state, nullptr);
    return connectionStateFrom(state);
}

async::Task<std::optional<std::vector<RtcStatsEntry>>> GstPeerConnection::stats() {
    async::Completion<std::optional<std::vector<RtcStatsEntry>>> done;
    {
        const GUniquePtr<GstPromise> promise(promiseFor(done, &readStats));
        g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise.get());
    }
    auto report = co_await done;
    if (!report) {
        co_return std::nullopt;
    }
    co_return std::move(*report);
}

async::Task<std::optional<std::vector<RtcStatsEntry>>> GstPeerConnection::audioReceiverStats() {
    const IncomingAudio& incoming = media_->incoming();
    // Nothing before received audio flows or after close; a statistics request without a report
    // gives an empty list instead, so callers can tell not receiving from no report.
    if (closed_ || !incoming.receiving()) {
        co_return std::nullopt;
    }
    auto report = co_await stats();
    if (!report) {
        co_return std::vector<RtcStatsEntry>{};
    }
    // webrtcbin measures packets; the level element on the received audio measures sound.
    const auto level = incoming.level();
    for (auto& entry : *report) {
        if (entry.type != "inbound-rtp") {
            continue;
        }
        if (!entry.members.contains("kind")) {
            entry.members["kind"] = "audio";  // the call's only received media
        }
        // The sound measures are added only once the level element has measured something.
        if (level) {
            entry.members["audioLevel"] = level->audioLevel;
            entry.members["totalAudioEnergy"] = level->totalAudioEnergy;
            entry.members["totalSamplesDuration"] = level->totalSamplesDuration;
        }
    }
    co_return std::move(*report);
}

async::Task<void> GstPeerConnection::watchLiveness(std::weak_ptr<GstPeerConnection> weak) {
    while (true) {
        // A sleep that did not complete ends the job.
        const bool slept = co_await async::sleep(kLivenessPoll);
        if (!slept) {
            co_return;
        }
        // Held across the statistics request: webrtcbin answers it promptly, or drops it
        // unanswered once it stops.
        const auto self = weak.lock();
        if (!self || self->closed_) {
            co_return;
        }
        // before is the last derived state, compared at the end with the new one; statistics are
        // sampled only while webrtcbin says connected.
        const RtcConnectionState before = self->liveness_.state();
        const RtcConnectionState stack = self->webrtcState();
        RtcConnectionState shown = self->liveness_.reported(stack, self->scheduler_.now());
        if (stack == RtcConnectionState::connected) {
            const auto report = co_await self->stats();
            // The job may have been cancelled or the connection closed during the statistics wait;
            // either ends the job before liveness_ is touched again.
            const bool cancelled = co_await async::isCancelled();
            if (cancelled || self->closed_) {
                co_return;
            }
            if (report) {
                shown = self->liveness_.sampled(*report, self->scheduler_.now());
            }
        }
        // webrtcbin tells its own changes itself; only what the statistics showed is told here.
        if (shown != before && self->webrtcState() == RtcConnectionState::connected &&
            (shown == RtcConnectionState::disconnected ||
             before == RtcConnectionState::disconnected)) {
            // With before connected, statistics showing disconnected while webrtcbin still says
            // connected tell disconnected; a later poll deriving connected again tells connected.
            // Changes webrtcbin reports itself, such as leaving connected, are not repeated here.
            self->stateRelay_->call(shown);
        }
    }
}

// Idempotent. The job and handlers are cleared before the media stops, so nothing the stop
// provokes reaches the caller's handler.
void GstPeerConnection::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    livenessJob_.cancel();
    media_->failure().setHandler({});
    stateRelay_->set({});
    media_->stop();
}

}  // namespace voicedock::gst
