/*
 * Runs the simulator's side of a WebRTC audio call in one GStreamer pipeline. Queued speech is
 * paced into an app source as 20 ms frames, encoded to Opus and sent through webrtcbin; incoming
 * audio is decoded, measured and optionally recognised. The constructor builds and starts the
 * pipeline and a feeder thread, and answer completes the SDP exchange. GStreamer's threads reach
 * the owner's callbacks through a shared Link, guarded by its own mutex, while feedMutex_ guards
 * the speech queue the feeder drains. shutdown stops the feeder, clears the callbacks and detaches
 * every handler.
 */
#include "ProviderPeer.h"

#include "peer/gst/GLibPointers.h"
#include "peer/gst/SharedTarget.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace voicedock::sim {
namespace {

using gst::GObjectRef;
using gst::GUniquePtr;

// Pacing period of the feeder, matching the 20 ms of samples that each frame holds.
constexpr auto kFrame = std::chrono::milliseconds(20);
// Longest time answer blocks waiting for ICE gathering to complete.
constexpr auto kGatheringLimit = std::chrono::seconds(5);
// Where the paced frames are stamped ahead of now, so the encoder never sees them late.
constexpr GstClockTime kLead = 20 * GST_MSECOND;
// Label of the one data channel that is adopted; channels with other labels are ignored.
constexpr const char* kEventChannel = "oai-events";

// Blocks until the promise is answered. An interrupted or expired promise gives null, and the
// reply stays owned by the promise.
const GstStructure* waitFor(GstPromise* promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return nullptr;
    }
    return gst_promise_get_reply(promise);
}

bool setDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* sdp) {
    const GUniquePtr<GstPromise> promise(gst_promise_new());
    g_signal_emit_by_name(webrtc, signal, sdp, promise.get());
    const GstStructure* reply = waitFor(promise.get());
    // A missing reply counts as success; only a reply that carries an error field fails.
    return !reply || !gst_structure_has_field(reply, "error");
}

// Returns the largest value, times scale, in a level message's per-channel dB array. A missing or
// mistyped field gives minus infinity. GValueArray is deprecated, hence the warning guards.
double loudestOf(const GstStructure* structure, const char* field, double scale) {
    const GValue* value = gst_structure_get_value(structure, field);
    double loudest = -std::numeric_limits<double>::infinity();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!value || G_VALUE_TYPE(value) != g_value_array_get_type()) {
        return loudest;
    }
    auto* array = static_cast<GValueArray*>(g_value_get_boxed(value));
    for (guint i = 0; array && i < array->n_values; ++i) {
        loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(array, i)));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return scale * loudest;
}

}  // namespace

// What GStreamer's threads reach: the owner's callbacks, the event channel and the received
// level. Held by the signal connections and the bus handler, so it outlives any emission.
struct ProviderPeer::Link {
    std::mutex mutex;
    ProviderPeerEvents events;
    GObjectRef<GstWebRTCDataChannel> channel;
    GObjectRef<GstElement> receiveHead;
    // Set once the first incoming source pad is joined to the decoder, so later pads are left
    // alone.
    bool linked = false;
    // Each reported once per connection, whatever the channel's notifications repeat.
    bool openReported = false;
    bool closeReported = false;
    // Latest RMS in dB, minus infinity until the first level message arrives.
    double level = -std::numeric_limits<double>::infinity();
    // Largest linear peak amplitude seen so far; it only ever grows.
    double peak = 0;
};

ProviderPeer::ProviderPeer(int rate,
                           ProviderPeerEvents events,
                           std::optional<Recognizer> recognizer)
    : rate_(rate), link_(std::make_shared<Link>()) {
    link_->events = std::move(events);
    // GStreamer is initialised once per process, whichever peer comes first.
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    // Two unconnected branches share one description. Speech runs from appsrc through Opus into
    // webrtcbin. The receive branch starts at rtpopusdepay and stays unlinked until onPadAdded
    // joins it to webrtcbin's incoming pad. level posts a message every 50000000 ns, which is 50
    // ms.
    const std::string description =
        "appsrc name=speech is-live=true format=time max-bytes=0 "
        "caps=audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=" +
        std::to_string(rate) +
        " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
        "opusenc ! rtpopuspay pt=111 ! "
        // Opus is always announced with two channels, whatever is sent.
        "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
        "encoding-params=(string)2 ! webrtcbin name=provider bundle-policy=max-bundle "
        "rtpopusdepay name=receive ! opusdec ! audioconvert ! "
        "level interval=50000000 post-messages=true ! " +
        std::string(recognizer
                        // Recognition runs behind a queue that drops the oldest audio rather
                        // than hold up the call's own.
                        ? "tee name=heard ! queue ! fakesink sync=false async=false heard. ! "
                          "queue leaky=downstream max-size-time=3000000000 ! audioconvert ! "
                          "audioresample ! audio/x-raw,format=S16LE,rate=16000,channels=1 ! "
                          "pocketsphinx name=recognizer ! fakesink sync=false async=false"
                        : "fakesink sync=false async=false");
    GError* failure = nullptr;
    GstElement* parsed = gst_parse_launch(description.c_str(), &failure);
    const GUniquePtr<GError> error(failure);
    // gst_parse_launch may return an element together with an error, so the element is released
    // too. pipeline_ then stays empty, no feeder starts, and answer always gives nothing.
    if (error || !parsed) {
        if (parsed) {
            gst_object_unref(parsed);
        }
        return;
    }
    pipeline_ = GObjectRef<GstElement>::adopt(parsed);
    webrtc_ = GObjectRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(parsed), "provider"));
    source_ = GObjectRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(parsed), "speech"));
    link_->receiveHead =
        GObjectRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(parsed), "receive"));
    // With an empty grammar, pocketsphinx keeps whatever it uses by default.
    if (recognizer && !recognizer->grammar.empty()) {
        const auto element =
            GObjectRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(parsed), "recognizer"));
        g_object_set(element.get(), "fsg", recognizer->grammar.c_str(), nullptr);
    }

    // No router port mapping (UPnP): the call stays on this machine.
    GObject* ice = nullptr;
    g_object_get(webrtc_.get(), "ice-agent", &ice, nullptr);
    // g_object_get hands out owned references; adopting them releases both at the end of the
    // constructor.
    const auto iceRef = GObjectRef<GObject>::adopt(ice);
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    const auto agentRef = GObjectRef<GObject>::adopt(agent);
    g_object_set(agent, "upnp", FALSE, nullptr);

    // Each signal connection and the bus handler get their own share of link_, released by GLib
    // when disconnected or replaced. This keeps Link alive through any emission still running
    // after the peer is gone.
    const auto share = [this] { return gst::SharedTarget<Link>::share(link_); };
    const auto release = [](gpointer data, GClosure*) { gst::SharedTarget<Link>::release(data); };
    g_signal_connect_data(webrtc_.get(), "on-data-channel", G_CALLBACK(onDataChannel), share(),
                          release, GConnectFlags{});
    g_signal_connect_data(webrtc_.get(), "pad-added", G_CALLBACK(onPadAdded), share(), release,
                          GConnectFlags{});
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(parsed));
    // Runs on whichever thread posts the message. Element messages are handled here and every
    // message is dropped, so nothing queues on the bus. For level messages, rms stays in dB and
    // peak turns from dB into linear amplitude: for example, −6 dB becomes 10^(−6/20) ≈ 0.50, and
    // −∞ dB becomes 0.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
            const GstStructure* structure = gst_message_get_structure(message);
            if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT || !structure) {
                return GST_BUS_DROP;
            }
            Link& link = gst::SharedTarget<Link>::of(data);
            if (gst_structure_has_name(structure, "level")) {
                const double rms = loudestOf(structure, "rms", 1.0);
                const double peak = std::pow(10.0, loudestOf(structure, "peak", 1.0) / 20.0);
                std::lock_guard lock(link.mutex);
                link.level = rms;
                link.peak = std::max(link.peak, std::isfinite(peak) ? peak : 0.0);
                if (link.events.level) {
                    link.events.level(rms, std::chrono::milliseconds(50));
                }
            } else if (gst_structure_has_name(structure, "pocketsphinx")) {
                gboolean final = FALSE;
                const gchar* hypothesis = gst_structure_get_string(structure, "hypothesis");
                gst_structure_get_boolean(structure, "final", &final);
                std::lock_guard lock(link.mutex);
                // Only final, non-empty hypotheses are forwarded. This happens under the Link
                // lock, so shutdown cannot clear the callback while it is running.
                if (final && hypothesis && *hypothesis && link.events.recognized) {
                    link.events.recognized(hypothesis);
                }
            }
            return GST_BUS_DROP;
        },
        share(), gst::SharedTarget<Link>::release);
    gst_object_unref(bus);
    // If the pipeline cannot start, handlers are detached and pipeline_ is dropped, and no feeder
    // thread starts.
    if (gst_element_set_state(parsed, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        shutdown();
        pipeline_.reset();
        return;
    }
    // Started last, once source_ and pipeline_ are set, since feed uses both.
    feeder_ = std::thread([this] { feed(); });
}

ProviderPeer::~ProviderPeer() {
    shutdown();
}

void ProviderPeer::shutdown() {
    {
        // The stop flag is set and the queue cleared before joining, so the feeder leaves at its
        // next wait. Cleared items never have their onEnd or remaining marks called.
        std::lock_guard lock(feedMutex_);
        stopping_ = true;
        speech_.clear();
    }
    feedChanged_.notify_all();
    if (feeder_.joinable()) {
        feeder_.join();
    }
    GObjectRef<GstWebRTCDataChannel> channel;
    {
        std::lock_guard lock(link_->mutex);
        // Because events is cleared under the Link lock, any callback running on a GStreamer
        // thread has finished before this point, and later emissions find no callback.
        link_->events = {};
        channel = std::move(link_->channel);
    }
    // Handlers are found by function; disconnecting them lets GLib release their shares of Link.
    if (channel) {
        g_signal_handlers_disconnect_matched(channel.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onMessage), nullptr);
        g_signal_handlers_disconnect_matched(channel.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onChannelState), nullptr);
    }
    if (pipeline_) {
        // Moving to NULL stops streaming before the bus handler and the webrtcbin handlers are
        // removed.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get()));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        g_signal_handlers_disconnect_matched(webrtc_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onDataChannel), nullptr);
        g_signal_handlers_disconnect_matched(webrtc_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onPadAdded), nullptr);
    }
}

std::optional<std::string> ProviderPeer::answer(const std::string& offer) {
    GstSDPMessage* parsed = nullptr;
    // No pipeline or an unparseable offer gives nothing; a partly filled message is freed.
    if (!pipeline_ || gst_sdp_message_new_from_text(offer.c_str(), &parsed) != GST_SDP_OK) {
        if (parsed) {
            gst_sdp_message_free(parsed);
        }
        return std::nullopt;
    }
    // The description takes ownership of parsed.
    const GUniquePtr<GstWebRTCSessionDescription> remote(
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, parsed));
    if (!setDescription(webrtc_.get(), "set-remote-description", remote.get())) {
        return std::nullopt;
    }
    GUniquePtr<GstWebRTCSessionDescription> local;
    {
        const GUniquePtr<GstPromise> promise(gst_promise_new());
        g_signal_emit_by_name(webrtc_.get(), "create-answer", nullptr, promise.get());
        GstWebRTCSessionDescription* made = nullptr;
        if (const GstStructure* reply = waitFor(promise.get())) {
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr);
        }
        local.reset(made);
    }
    if (!local || !setDescription(webrtc_.get(), "set-local-description", local.get())) {
        return std::nullopt;
    }
    // Blocks the caller, polling every 10 ms for up to 5 s, until ICE gathering completes. The
    // returned SDP then already lists every local candidate. If gathering is not complete by the
    // deadline, nothing is returned.
    const auto deadline = std::chrono::steady_clock::now() + kGatheringLimit;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    for (;;) {
        g_object_get(webrtc_.get(), "ice-gathering-state", &gathering, nullptr);
        if (gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE ||
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
        return std::nullopt;
    }
    GstWebRTCSessionDescription* gathered = nullptr;
    // Read again after gathering, since the description set earlier lacked the candidates found
    // since.
    g_object_get(webrtc_.get(), "local-description", &gathered, nullptr);
    const GUniquePtr<GstWebRTCSessionDescription> complete(gathered);
    if (!complete) {
        return std::nullopt;
    }
    const GUniquePtr<gchar> text(gst_sdp_message_as_text(complete->sdp));
    return std::string(text.get());
}

// Sends only while the event channel is held and open, under the Link lock. Returns false
// otherwise, or when GStreamer refuses the string.
bool ProviderPeer::send(const std::string& text) {
    std::lock_guard lock(link_->mutex);
    if (!link_->channel) {
        return false;
    }
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(link_->channel.get(), "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN &&
           gst_webrtc_data_channel_send_string_full(link_->channel.get(), text.c_str(), nullptr);
}

// Only asks the channel to close; the resulting state change reaches onChannelState, which reports
// closure at most once.
void ProviderPeer::closeChannel() {
    std::lock_guard lock(link_->mutex);
    if (link_->channel) {
        gst_webrtc_data_channel_close(link_->channel.get());
    }
}

// The item starts at the feeder's next 20 ms tick. The notification does not shorten that wait,
// which ends early only when stopping.
void ProviderPeer::play(QueuedSpeech speech) {
    {
        std::lock_guard lock(feedMutex_);
        speech_.push_back(std::move(speech));
    }
    feedChanged_.notify_all();
}

// Drops all queued speech at once, without calling onEnd or any remaining marks, and resets the
// position within the current item.
void ProviderPeer::stopSpeaking() {
    std::lock_guard lock(feedMutex_);
    speech_.clear();
    played_ = 0;
    nextMark_ = 0;
}

// Read by the feeder once per frame, so a change takes effect at the next tick.
void ProviderPeer::setMedia(MediaState state) {
    std::lock_guard lock(feedMutex_);
    media_ = state;
}

double ProviderPeer::receivedLevel() const {
    std::lock_guard lock(link_->mutex);
    return link_->level;
}

double ProviderPeer::receivedPeak() const {
    std::lock_guard lock(link_->mutex);
    return link_->peak;
}

void ProviderPeer::feed() {
    // At 24000 Hz a frame is 24000 × 20 / 1000 = 480 samples, lasting 480 × 1 s / 24000 = 20 ms.
    // Duration comes from the sample count, so at 11025 Hz a frame is 220 samples, about 19.95 ms.
    const std::size_t frameSamples = static_cast<std::size_t>(rate_) * 20 / 1000;
    const GstClockTime frameDuration =
        gst_util_uint64_scale(frameSamples, GST_SECOND, static_cast<guint64>(rate_));
    GObjectRef<GstClock> clock;

    // tick is the steady-clock time of the next frame; stamp is the next buffer's PTS, with none
    // until an anchor is set.
    auto tick = std::chrono::steady_clock::now();
    GstClockTime stamp = GST_CLOCK_TIME_NONE;
    for (;;) {
        std::vector<std::int16_t> frame(frameSamples, 0);
        std::vector<std::function<void()>> reached;
        MediaState media = MediaState::on;
        {
            std::unique_lock lock(feedMutex_);
            // Sleeps until tick and wakes early only to stop. Each pass builds one frame,
            // zero-filled wherever speech runs out.
            if (feedChanged_.wait_until(lock, tick, [this] { return stopping_; })) {
                return;
            }
            media = media_;
            std::size_t filled = 0;
            // One frame may finish one queued item and continue into the next.
            while (filled < frameSamples && !speech_.empty()) {
                QueuedSpeech& current = speech_.front();
                const std::size_t take =
                    std::min(frameSamples - filled, current.samples.size() - played_);
                std::copy_n(current.samples.begin() + static_cast<std::ptrdiff_t>(played_), take,
                            frame.begin() + static_cast<std::ptrdiff_t>(filled));
                played_ += take;
                filled += take;
                // Mark i fires once played_ passes its sample offset. For example, a mark at 100
                // fires in a 480-sample first frame. Reports are collected and run after
                // feedMutex_ is released, so callbacks may call play or stopSpeaking.
                while (nextMark_ < current.marks.size() && current.marks[nextMark_] < played_) {
                    if (current.onMark) {
                        reached.push_back(
                            [onMark = current.onMark, mark = nextMark_] { onMark(mark); });
                    }
                    ++nextMark_;
                }
                // A finished item queues its onEnd and resets the position for the next item.
                if (played_ >= current.samples.size()) {
                    if (current.onEnd) {
                        reached.push_back(current.onEnd);
                    }
                    speech_.pop_front();
                    played_ = 0;
                    nextMark_ = 0;
                }
            }
        }
        for (const auto& report : reached) {
            report();
        }
        // tick advances a fixed 20 ms per pass, so time spent building frames does not make the
        // pacing drift.
        tick += kFrame;
        const auto now = std::chrono::steady_clock::now();
        // While stopped, speech is still consumed and marks and ends are still reported, but
        // nothing is pushed. Clearing stamp makes the next pushed frame start a new anchor.
        if (media == MediaState::stopped) {
            stamp = GST_CLOCK_TIME_NONE;
            continue;
        }
        if (!clock) {
            // The pipeline has its clock once it is playing.
            clock = GObjectRef<GstClock>::adopt(gst_element_get_clock(pipeline_.get()));
        }
        // Pipeline running time is clock time minus base time, taken as 0 while no clock is
        // available yet.
        const GstClockTime running =
            clock ? gst_clock_get_time(clock.get()) - gst_element_get_base_time(pipeline_.get())
                  : 0;
        // Stamped by sample count from an anchor, so the encoder sees one steady stream; a new
        // anchor after a stop, or when the thread fell behind.
        bool discontinuous = false;
        // Re-anchors on the first frame, after a stop, or when more than 200 ms behind: stamp
        // becomes running time plus 20 ms and tick becomes now plus 20 ms. For example, after
        // waking 250 ms late, the missed frames are skipped rather than sent in a burst.
        if (stamp == GST_CLOCK_TIME_NONE || now - tick > std::chrono::milliseconds(200)) {
            stamp = running + kLead;
            tick = now + kFrame;
            discontinuous = true;
        }
        // Silent mode still pushes frames and consumes speech, keeping timing and reports going,
        // but sends zeros.
        if (media == MediaState::silent) {
            std::fill(frame.begin(), frame.end(), 0);
        }
        // The buffer holds its own copy of the frame; gst_app_src_push_buffer takes ownership of
        // it.
        GstBuffer* buffer =
            gst_buffer_new_memdup(frame.data(), frame.size() * sizeof(std::int16_t));
        GST_BUFFER_PTS(buffer) = stamp;
        GST_BUFFER_DURATION(buffer) = frameDuration;
        if (discontinuous) {
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        }
        stamp += frameDuration;
        gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
    }
}

// data points to the shared_ptr that share created, so each new connection copies it and holds
// Link alive on its own.
void ProviderPeer::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    Link& link = gst::SharedTarget<Link>::of(data);
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    const GUniquePtr<gchar> labelRef(label);
    if (!label || std::string(label) != kEventChannel) {
        return;
    }
    auto& shared = *static_cast<std::shared_ptr<Link>*>(data);
    const auto share = [&shared] { return gst::SharedTarget<Link>::share(shared); };
    const auto release = [](gpointer owned, GClosure*) { gst::SharedTarget<Link>::release(owned); };
    g_signal_connect_data(channel, "on-message-string", G_CALLBACK(onMessage), share(), release,
                          GConnectFlags{});
    g_signal_connect_data(channel, "notify::ready-state", G_CALLBACK(onChannelState), share(),
                          release, GConnectFlags{});
    {
        std::lock_guard lock(link.mutex);
        // Replaces any earlier channel; onChannelState ignores notifications from any channel
        // other than this one.
        link.channel = GObjectRef<GstWebRTCDataChannel>::share(channel);
    }
    // Reads the state once now, since the channel may already be open before the notify handler
    // was connected.
    onChannelState(G_OBJECT(channel), nullptr, data);
}

void ProviderPeer::onChannelState(GObject* channel, GParamSpec*, gpointer data) {
    Link& link = gst::SharedTarget<Link>::of(data);
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    std::lock_guard lock(link.mutex);
    if (link.channel.get() != reinterpret_cast<GstWebRTCDataChannel*>(channel)) {
        return;
    }
    // Open is reported once. Closing and closed share a single report, so a channel going CLOSING
    // then CLOSED fires channelClosed only once. Both flags stay set for the life of the peer.
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN && !link.openReported) {
        link.openReported = true;
        if (link.events.channelOpened) {
            link.events.channelOpened();
        }
    } else if ((state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING ||
                state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) &&
               !link.closeReported) {
        link.closeReported = true;
        if (link.events.channelClosed) {
            link.events.channelClosed();
        }
    }
}

void ProviderPeer::onMessage(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    Link& link = gst::SharedTarget<Link>::of(data);
    std::lock_guard lock(link.mutex);
    // Callbacks run with the Link mutex held, so they must not call send, closeChannel,
    // receivedLevel or receivedPeak on this peer directly. A null text arrives as an empty string.
    if (link.events.message) {
        link.events.message(text ? text : "");
    }
}

void ProviderPeer::onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    Link& link = gst::SharedTarget<Link>::of(data);
    std::lock_guard lock(link.mutex);
    // Only the first source pad webrtcbin adds, the incoming audio, is linked to the depayloader;
    // sink pads and later source pads are ignored.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || link.linked || !link.receiveHead) {
        return;
    }
    link.linked = true;
    GstPad* sink = gst_element_get_static_pad(link.receiveHead.get(), "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

}  // namespace voicedock::sim
