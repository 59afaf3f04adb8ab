#include "peer/gst/WebRtcEchoSuppressor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace voicedock::gst {
namespace {

std::unique_ptr<webrtc::AudioProcessing> createProcessing(int rate) {
    webrtc::Config config;
    // The library's Config owns and deletes the options it is given. On audio recorded in the
    // test room, the extended filter (128 ms, not 48) left p90 3-6 dB lower, and the library's own
    // delay estimate, rather than the delay it is told alone, another 6-12 dB.
    config.Set<webrtc::ExtendedFilter>(std::make_unique<webrtc::ExtendedFilter>(true).release());
    config.Set<webrtc::DelayAgnostic>(std::make_unique<webrtc::DelayAgnostic>(true).release());
    std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create(config));
    // Its 16-bit interface takes one rate for all its streams, the speaker's included, and
    // refuses the speaker's audio until it knows it.
    webrtc::ProcessingConfig streams;
    for (auto& stream : streams.streams) {
        stream = webrtc::StreamConfig(rate, 1);
    }
    if (!processing || processing->Initialize(streams) != webrtc::AudioProcessing::kNoError) {
        return nullptr;
    }
    // The library's moderate suppression: a voice over the agent reaches the far side 2-3 dB
    // below its level alone (high: 4 dB, and a third of its words 6 dB down or more).
    auto* echo = processing->echo_cancellation();
    if (echo->Enable(true) != webrtc::AudioProcessing::kNoError ||
        echo->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression) !=
            webrtc::AudioProcessing::kNoError) {
        return nullptr;
    }
    // No gain control: it would lift what little echo is left by its own gain.
    processing->high_pass_filter()->Enable(true);
    processing->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    processing->noise_suppression()->Enable(true);
    return processing;
}

void load(webrtc::AudioFrame& frame, int rate, std::span<const std::int16_t> samples) {
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = samples.size();
    std::copy(samples.begin(), samples.end(), frame.data_);
}

}  // namespace

WebRtcEchoSuppressor::WebRtcEchoSuppressor(int rate)
    : rate_(rate),
      processing_(createProcessing(rate)),
      played_(std::make_unique<webrtc::AudioFrame>()),
      captured_(std::make_unique<webrtc::AudioFrame>()) {}

WebRtcEchoSuppressor::~WebRtcEchoSuppressor() = default;

void WebRtcEchoSuppressor::process(std::span<const std::int16_t> played,
                                   int echoDelay,
                                   std::span<std::int16_t> frame) {
    if (!processing_ || frame.size() != played.size() ||
        frame.size() != static_cast<std::size_t>(rate_ / 100) ||
        frame.size() > webrtc::AudioFrame::kMaxDataSizeSamples) {
        return;
    }
    load(*played_, rate_, played);
    if (processing_->ProcessReverseStream(played_.get()) != webrtc::AudioProcessing::kNoError) {
        return;
    }
    processing_->set_stream_delay_ms(echoDelay);
    load(*captured_, rate_, frame);
    if (processing_->ProcessStream(captured_.get()) == webrtc::AudioProcessing::kNoError) {
        std::copy_n(captured_->data_, frame.size(), frame.begin());
    }
}

}  // namespace voicedock::gst
