#pragma once

#include "peer/RtcStack.h"
#include "peer/gst/GstCallMedia.h"
#include "peer/gst/SignalSlot.h"

#include <memory>
#include <string>

namespace voicedock::gst {

// RTCPeerConnection on webrtcbin. The promise replies of webrtcbin arrive on its own threads
// and only complete the waiting main-thread operation.
class GstPeerConnection final : public RtcPeerConnection {
  public:
    explicit GstPeerConnection(std::shared_ptr<GstCallMedia> media);
    ~GstPeerConnection() override;

    void setConnectionStateHandler(std::function<void(RtcConnectionState)> handler) override;
    bool addTrack(RtcAudioTrack& track, const std::vector<std::string>& streamIDs) override;
    std::shared_ptr<RtcDataChannel> createDataChannel(const std::string& label) override;
    async::Task<std::optional<std::string>> createOffer() override;
    async::Task<bool> setLocalOffer(std::string sdp) override;
    async::Task<bool> setRemoteAnswer(std::string sdp) override;
    RtcGatheringState iceGatheringState() const override;
    std::optional<std::string> localDescriptionSDP() const override;
    RtcConnectionState connectionState() const override;
    async::Task<std::optional<std::vector<RtcStatsEntry>>> audioReceiverStats() override;
    void close() override;

  private:
    using StateRelay = SignalSlot<RtcConnectionState>;

    enum class Side { local, remote };
    async::Task<bool> setDescription(std::string sdp, Side side);

    std::shared_ptr<GstCallMedia> media_;
    GstElement* webrtc_;  // owned by the media pipeline
    std::shared_ptr<StateRelay> stateRelay_ = std::make_shared<StateRelay>();
    gulong stateSignal_ = 0;
    std::string streamID_;
    std::string trackID_;
    bool closed_ = false;
};

}  // namespace voicedock::gst
