#include "peer/gst/GstCallMedia.h"

#include "audio/pulse/PulseAudioDeviceModule.h"
#include "audio/pulse/PulseStreamCapture.h"
#include "peer/gst/GLibPointers.h"
#include "peer/gst/SharedTarget.h"
#include "peer/gst/SignalSlot.h"
#include "peer/gst/SpeexEchoCanceller.h"

#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <random>
#include <span>

namespace voicedock::gst {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 1;

GstElement* make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

// The pipeline's latency is distributed once when it starts, before anything is received; the
// received audio's path adds the jitter buffer's latency later. Without a new distribution the
// sink plays every buffer late, and the echo reference (which dates what is heard by the
// latency) points the canceller at the wrong moment. Recalculated off the streaming thread, by
// the worker, which the pipeline's own callbacks must never keep alive (they may run last).
void recalculateLatencyLater(GstObject* inside, const std::weak_ptr<PipelineWorker>& worker) {
    auto top = GObjectRef<GstObject>::share(inside);
    while (auto parent = GObjectRef<GstObject>::adopt(gst_object_get_parent(top.get()))) {
        top = std::move(parent);
    }
    const auto held = worker.lock();
    if (held && GST_IS_BIN(top.get())) {
        held->recalculateLatency(GObjectRef<GstElement>::share(GST_ELEMENT(top.get())));
    }
}

// What the pipeline's callbacks tell, and to whom.
struct PipelineListeners {
    std::shared_ptr<IncomingAudio> incoming;
    std::shared_ptr<MediaFailure> failure;
    std::weak_ptr<PipelineWorker> worker;
};

GUniquePtr<GstCaps> rawAudioCaps() {
    return GUniquePtr<GstCaps>(gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kRate, "channels",
        G_TYPE_INT, kChannels, "layout", G_TYPE_STRING, "interleaved", nullptr));
}

// Adds the elements to the bin and links them in order; false (with the elements left in the
// bin) when one is missing or a link fails.
bool addChain(GstElement* bin, std::initializer_list<GstElement*> chain) {
    if (std::any_of(chain.begin(), chain.end(), [](GstElement* e) { return e == nullptr; })) {
        for (GstElement* element : chain) {
            // Sunk and released: nothing else owns a floating element.
            static_cast<void>(GObjectRef<GstElement>::adopt(element));
        }
        return false;
    }
    for (GstElement* element : chain) {
        gst_bin_add(GST_BIN(bin), element);
    }
    const auto* begin = chain.begin();
    for (const auto* it = begin; it + 1 != chain.end(); ++it) {
        if (!gst_element_link(*it, *(it + 1))) {
            return false;
        }
    }
    for (GstElement* element : chain) {
        gst_element_sync_state_with_parent(element);
    }
    return true;
}

// Two settings of the ICE agent, as a browser has them. No router port mapping (UPnP IGD): the
// call needs none, and nothing on the network should change because a call started. Consent
// checks (binding requests as keepalives, failing the connection when they go unanswered):
// without them a far side that vanishes is never noticed and the call stays up forever.
void configureIceAgent(GstElement* webrtc) {
    GObject* iceObject = nullptr;
    g_object_get(webrtc, "ice-agent", &iceObject, nullptr);
    const auto ice = GObjectRef<GObject>::adopt(iceObject);
    if (!ice || !g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "agent")) {
        return;
    }
    GObject* agentObject = nullptr;
    g_object_get(ice.get(), "agent", &agentObject, nullptr);
    const auto agent = GObjectRef<GObject>::adopt(agentObject);
    if (!agent) {
        return;
    }
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent.get()), "upnp")) {
        g_object_set(agent.get(), "upnp", FALSE, nullptr);
    }
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent.get()), "keepalive-conncheck")) {
        g_object_set(agent.get(), "keepalive-conncheck", TRUE, nullptr);
    }
}

}  // namespace

std::shared_ptr<GstCallMedia> GstCallMedia::create(std::shared_ptr<audio::PulseConnection> pulse,
                                                   std::shared_ptr<PipelineWorker> worker) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    auto media = std::make_shared<GstCallMedia>(PassKey<GstCallMedia>());
    media->worker_ = std::move(worker);
    media->pipeline_ = GObjectRef<GstElement>::adopt(gst_pipeline_new(nullptr));
    if (!media->pipeline_ || !media->buildPlayback()) {
        return nullptr;
    }
    const auto bus =
        GObjectRef<GstBus>::adopt(gst_pipeline_get_bus(GST_PIPELINE(media->pipeline_.get())));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus*, GstMessage* message, gpointer data) {
            const PipelineListeners& listeners = SharedTarget<PipelineListeners>::of(data);
            switch (GST_MESSAGE_TYPE(message)) {
                case GST_MESSAGE_LATENCY:
                    recalculateLatencyLater(GST_MESSAGE_SRC(message), listeners.worker);
                    break;
                case GST_MESSAGE_ERROR:
                    listeners.failure->report();
                    break;
                default:
                    listeners.incoming->busMessage(message);
                    break;
            }
            // Nothing else reads the bus; queued messages would only pile up.
            return GST_BUS_DROP;
        },
        SharedTarget<PipelineListeners>::share(std::make_shared<PipelineListeners>(
            PipelineListeners{media->incoming_, media->failure_, media->worker_})),
        SharedTarget<PipelineListeners>::release);

    // The module records through the sound server; its frames go to the capture branch.
    auto capture = std::make_unique<audio::PulseStreamCapture>(
        pulse, [feed = media->feed_](std::span<const std::byte> frames) { feed->push(frames); },
        kRate, kChannels);
    media->module_ =
        std::make_unique<audio::PulseAudioDeviceModule>(std::move(pulse), std::move(capture));
    return media;
}

GstCallMedia::GstCallMedia(PassKey<GstCallMedia>)
    : feed_(std::make_shared<CaptureFeed>(kRate * kChannels * static_cast<int>(sizeof(gint16)))),
      reference_(std::make_shared<EchoReference>(kRate)) {}

GstCallMedia::~GstCallMedia() {
    stop();
}

bool GstCallMedia::buildPlayback() {
    // Built before anything is received, so that the echo reference hears the call from its
    // first sample.
    GstElement* depay = make("rtpopusdepay");
    GstElement* decoder = make("opusdec");
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* format = make("capsfilter");
    GstElement* level = make("level");
    GstElement* outConvert = make("audioconvert");
    GstElement* outResample = make("audioresample");
    GstElement* sink = make("pulsesink");
    if (format) {
        g_object_set(format, "caps", rawAudioCaps().get(), nullptr);
    }
    if (level) {
        g_object_set(level, "interval", static_cast<guint64>(50 * GST_MSECOND), "post-messages",
                     TRUE, nullptr);
    }
    if (sink) {
        // The sink has nothing to play until the far side sends; it must not hold up the
        // pipeline's state changes meanwhile. Its clock is not the pipeline's: the sound
        // server's playback clock stalls until audio flows and then jumps, while the
        // microphone's frames are dated on the system clock as they arrive. On one clock, what
        // is heard and what is captured stay paired to the millisecond. The sound server is fed
        // in 20 ms segments, as the far side sends them, not the default 10 ms: the playback's
        // threads wake a quarter to a third less often (the buffer stays 200 ms).
        g_object_set(sink, "async", FALSE, "provide-clock", FALSE, "latency-time",
                     static_cast<gint64>(20 * G_TIME_SPAN_MILLISECOND), nullptr);
    }
    if (!addChain(pipeline_.get(), {depay, decoder, convert, resample, format, level, outConvert,
                                    outResample, sink})) {
        return false;
    }
    incoming_ = std::make_shared<IncomingAudio>(depay);
    // What the sink plays, at the call's one format: the converters after it pass it through.
    const auto heard = GObjectRef<GstPad>::adopt(gst_element_get_static_pad(level, "src"));
    EchoReference::tap(heard.get(), reference_);
    return true;
}

GstElement* GstCallMedia::addWebRTC() {
    if (webrtc_) {
        return webrtc_.get();
    }
    GstElement* webrtc = make("webrtcbin");
    if (!webrtc) {
        return nullptr;
    }
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    configureIceAgent(webrtc);
    gst_bin_add(GST_BIN(pipeline_.get()), webrtc);
    webrtc_ = GObjectRef<GstElement>::share(webrtc);
    connectSignal(webrtc, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                      signalTarget<IncomingAudio>(data).padAdded(pad);
                  }),
                  incoming_);
    connectSignal(webrtc, "pad-added", G_CALLBACK(+[](GstElement* element, GstPad*, gpointer data) {
                      recalculateLatencyLater(GST_OBJECT(element),
                                              signalTarget<PipelineListeners>(data).worker);
                  }),
                  std::make_shared<PipelineListeners>(PipelineListeners{{}, {}, worker_}));
    if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        return nullptr;
    }
    return webrtc;
}

std::optional<GstCallMedia::CaptureBranch> GstCallMedia::addCaptureBranch() {
    GstElement* source = make("appsrc");
    GstElement* split = make("audiobuffersplit");
    GstElement* volume = make("volume");
    GstElement* convert = make("audioconvert");
    GstElement* encoder = make("opusenc");
    GstElement* payloader = make("rtpopuspay");
    GstElement* rtpCaps = make("capsfilter");
    if (source) {
        const GUniquePtr<GstCaps> caps = rawAudioCaps();
        g_object_set(source, "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME,
                     "do-timestamp", FALSE, "max-bytes", static_cast<guint64>(kRate * 2 / 5),
                     "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
    }
    if (volume) {
        g_object_set(volume, "mute", TRUE, nullptr);
    }
    if (payloader) {
        g_object_set(payloader, "pt", kOpusPayloadType, nullptr);
    }
    if (rtpCaps) {
        // A fixed SSRC lets the offer name the stream and track from the start; Opus is
        // announced with its two channels ("opus/48000/2"), or browsers turn the audio down.
        std::random_device random;
        const guint ssrc = std::uniform_int_distribution<guint>(1, G_MAXUINT32)(random);
        const GUniquePtr<GstCaps> caps(gst_caps_new_simple(
            "application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
            "OPUS", "payload", G_TYPE_INT, kOpusPayloadType, "clock-rate", G_TYPE_INT, kRate,
            "encoding-params", G_TYPE_STRING, "2", "ssrc", G_TYPE_UINT, ssrc, nullptr));
        g_object_set(rtpCaps, "caps", caps.get(), nullptr);
    }
    if (split) {
        g_object_set(split, "output-buffer-duration", 1, 100, nullptr);
    }
    if (!addChain(pipeline_.get(), {source, split, volume, convert, encoder, payloader, rtpCaps})) {
        return std::nullopt;
    }
    // The microphone's processing (echo, noise) works on the 10 ms frames the split makes. Not
    // the webrtcdsp element: its probe dates the speaker's audio assuming the pipeline's latency
    // is the received path's alone, and the sending path's is larger, so its canceller cancelled
    // nothing measurable here.
    const auto frames = GObjectRef<GstPad>::adopt(gst_element_get_static_pad(split, "src"));
    SpeexEchoCanceller::tap(frames.get(),
                            std::make_shared<SpeexEchoCanceller>(
                                SpeexEchoCanceller::Settings{.rate = kRate}, reference_));
    feed_->attach(source);
    return CaptureBranch{rtpCaps, volume};
}

bool GstCallMedia::play() {
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void GstCallMedia::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    feed_->detach();
    if (module_ && module_->isRecordingInitialized()) {
        module_->stopRecording();
    }
    // The bus handler goes with the pipeline: what it holds is safe to drop on any thread.
    if (worker_) {
        worker_->retire(std::move(pipeline_));
    } else if (pipeline_) {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
}

void GstCallMedia::startRecording() {
    if (stopped_ || module_->isRecording()) {
        return;
    }
    if (!module_->isRecordingInitialized() && module_->initRecording() != 0) {
        return;
    }
    module_->startRecording();
}

}  // namespace voicedock::gst
