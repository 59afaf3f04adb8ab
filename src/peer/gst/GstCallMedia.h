#pragma once

#include "audio/AudioDeviceModule.h"
#include "audio/pulse/PulseConnection.h"
#include "base/PassKey.h"
#include "peer/gst/CaptureFeed.h"
#include "peer/gst/EchoReference.h"
#include "peer/gst/GObjectRef.h"
#include "peer/gst/IncomingAudio.h"
#include "peer/gst/MediaFailure.h"
#include "peer/gst/PipelineWorker.h"

#include <gst/gst.h>

#include <memory>
#include <optional>
#include <string>

namespace voicedock::gst {

// The media pipeline of one call: microphone capture from the sound server through echo
// cancellation (SpeexEchoCanceller, paired with what the speaker plays by EchoReference) and
// noise suppression into Opus, webrtcbin, and the received audio decoded, measured and played
// to the default output.
// Shared by the factory, the connection and the track of the call; torn down when the last of
// them lets go. Main thread only, except where noted.
class GstCallMedia {
  public:
    static constexpr int kOpusPayloadType = 111;

    // Nothing when an element is missing. The pipeline is stopped by `teardown`.
    static std::shared_ptr<GstCallMedia> create(std::shared_ptr<audio::PulseConnection> pulse,
                                                std::shared_ptr<PipelineWorker> worker);

    GstCallMedia(const GstCallMedia&) = delete;
    GstCallMedia& operator=(const GstCallMedia&) = delete;
    ~GstCallMedia();

    audio::AudioDeviceModule& audioDeviceModule() { return *module_; }

    // Adds the webrtcbin (once); nothing when it cannot be made.
    GstElement* addWebRTC();
    GstElement* webrtc() const { return webrtc_.get(); }

    // Adds the capture branch up to the RTP payloader; gives the element whose source pad
    // carries the RTP stream and the volume element that mutes it.
    struct CaptureBranch {
        GstElement* rtpTail = nullptr;
        GstElement* volume = nullptr;
    };
    std::optional<CaptureBranch> addCaptureBranch();

    bool play();
    // Stops the microphone at once and hands the pipeline to the teardown for good. Idempotent.
    void stop();
    // Starts the microphone when the call's audio starts flowing, unless it records already.
    void startRecording();

    const IncomingAudio& incoming() const { return *incoming_; }
    // An element of the pipeline posted an error.
    MediaFailure& failure() { return *failure_; }

    explicit GstCallMedia(PassKey<GstCallMedia>);

  private:
    bool buildPlayback();

    std::shared_ptr<PipelineWorker> worker_;
    GObjectRef<GstElement> pipeline_;
    GObjectRef<GstElement> webrtc_;
    std::shared_ptr<IncomingAudio> incoming_;
    std::shared_ptr<MediaFailure> failure_ = std::make_shared<MediaFailure>();
    std::shared_ptr<CaptureFeed> feed_;
    std::shared_ptr<EchoReference> reference_;
    std::unique_ptr<audio::AudioDeviceModule> module_;
    bool stopped_ = false;
};

}  // namespace voicedock::gst
