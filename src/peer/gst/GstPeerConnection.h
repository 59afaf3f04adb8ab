#pragma once

#include "async/Job.h"
#include "async/Scheduler.h"
#include "peer/ConnectionLiveness.h"
#include "peer/RtcStack.h"
#include "peer/gst/GstCallMedia.h"
#include "peer/gst/SignalSlot.h"

#include <chrono>
#include <memory>
#include <string>

namespace voicedock::gst {

// RTCPeerConnection on webrtcbin. The promise replies of webrtcbin arrive on its own threads
// and only complete the waiting main-thread operation.
//
// webrtcbin never reports "disconnected": from the answer on, a main-thread job polls its
// statistics and `ConnectionLiveness` derives "disconnected" and "connected" again from them,
// which reach the handler as webrtcbin's own states do.
class GstPeerConnection final : public RtcPeerConnection,
                                public std::enable_shared_from_this<GstPeerConnection> {
  public:
    static constexpr auto kLivenessPoll = std::chrono::milliseconds(500);

    // The scheduler must outlive the connection.
    GstPeerConnection(std::shared_ptr<GstCallMedia> media, async::Scheduler& scheduler);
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
    // The whole report; nothing when webrtcbin gave none.
    async::Task<std::optional<std::vector<RtcStatsEntry>>> stats();
    RtcConnectionState webrtcState() const;

    static async::Task<void> watchLiveness(std::weak_ptr<GstPeerConnection> weak);

    std::shared_ptr<GstCallMedia> media_;
    async::Scheduler& scheduler_;
    GstElement* webrtc_;  // owned by the media pipeline
    std::shared_ptr<StateRelay> stateRelay_ = std::make_shared<StateRelay>();
    gulong stateSignal_ = 0;
    std::string streamID_;
    std::string trackID_;
    ConnectionLiveness liveness_;
    async::Job livenessJob_;
    bool closed_ = false;
};

}  // namespace voicedock::gst
