/*
 * Hands out the call's peer connection and audio track, each built on the one GstCallMedia this
 * factory shares with them, or nullptr when the media cannot add the piece they need.
 */
#include "peer/gst/GstRtcFactory.h"

#include "peer/gst/GstAudioTrack.h"
#include "peer/gst/GstPeerConnection.h"

namespace voicedock::gst {

GstRtcFactory::GstRtcFactory(std::shared_ptr<GstCallMedia> media, async::Scheduler& scheduler)
    : media_(std::move(media)), scheduler_(scheduler) {}

audio::AudioDeviceModule* GstRtcFactory::audioDeviceModule() {
    return &media_->audioDeviceModule();
}

std::shared_ptr<RtcPeerConnection> GstRtcFactory::createPeerConnection() {
    // When the media's addWebRTC fails, no connection is made; otherwise the connection shares
    // media_ and the scheduler.
    if (!media_->addWebRTC()) {
        return nullptr;
    }
    return std::make_shared<GstPeerConnection>(media_, scheduler_);
}

std::shared_ptr<RtcAudioTrack> GstRtcFactory::createAudioTrack(const std::string& trackID) {
    const auto branch = media_->addCaptureBranch();
    // An empty capture branch means no track; otherwise the track is bound to the branch it was
    // given.
    if (!branch) {
        return nullptr;
    }
    return std::make_shared<GstAudioTrack>(media_, trackID, *branch);
}

}  // namespace voicedock::gst
