#pragma once

#include "async/Scheduler.h"
#include "peer/RtcStack.h"
#include "peer/gst/GstCallMedia.h"

#include <memory>

namespace voicedock::gst {

// One call's factory: its media pipeline and the audio device module that records into it.
class GstRtcFactory final : public RtcFactory {
  public:
    // The scheduler must outlive the factory and its connections.
    GstRtcFactory(std::shared_ptr<GstCallMedia> media, async::Scheduler& scheduler);

    audio::AudioDeviceModule* audioDeviceModule() override;
    std::shared_ptr<RtcPeerConnection> createPeerConnection() override;
    std::shared_ptr<RtcAudioTrack> createAudioTrack(const std::string& trackID) override;

  private:
    std::shared_ptr<GstCallMedia> media_;
    async::Scheduler& scheduler_;
};

}  // namespace voicedock::gst
