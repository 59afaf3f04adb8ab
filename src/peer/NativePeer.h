#pragma once

#include "async/Job.h"
#include "async/Scheduler.h"
#include "audio/AudioDeviceIdentity.h"
#include "audio/BluetoothDuplexPreparation.h"
#include "audio/CaptureOnlyInput.h"
#include "audio/LogChannel.h"
#include "base/PassKey.h"
#include "peer/MessageBacklog.h"
#include "peer/MicrophoneSelection.h"
#include "peer/RtcStack.h"
#include "peer/VoicePeer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace voicedock {

// The system's media peer: one WebRTC audio call to the realtime voice provider, with one
// outgoing microphone track and the provider's event channel. It negotiates through the
// caller's exchange, waits until the connection is connected and the channel open, and then
// watches both, the agent's speech level and the microphones until it is closed.
//
// Main thread only. The stack's threads only deliver notifications, which are posted to the
// main thread and dropped unless the connection or channel they concern is still the current
// one: those identity checks are the only guard against stale work after `close` or a new
// `connect`.
class NativePeer final : public VoicePeer, public std::enable_shared_from_this<NativePeer> {
  public:
    static constexpr auto kConnectionTimeout = std::chrono::seconds(15);
    static constexpr auto kGatheringLimit = std::chrono::seconds(5);
    static constexpr auto kGatheringPoll = std::chrono::milliseconds(25);
    static constexpr auto kBluetoothReleaseDelay = std::chrono::milliseconds(400);
    static constexpr auto kSpeechPoll = std::chrono::milliseconds(120);
    static constexpr auto kMicrophonePoll = std::chrono::seconds(1);

    static constexpr const char* kTrackID = "orvane-microphone";
    static constexpr const char* kStreamID = "orvane-private-voice";
    static constexpr const char* kChannelLabel = "oai-events";

    static constexpr const char* kTimedOutMessage = "The native voice connection timed out.";
    static constexpr const char* kLostMessage = "The native voice connection was lost.";
    static constexpr const char* kEndedMessage = "The native voice connection ended.";
    static constexpr const char* kChannelEndedMessage = "The native voice event channel ended.";

    // What the peer stands on. The scheduler must outlive the peer.
    struct Services {
        async::Scheduler& scheduler;
        std::shared_ptr<RtcStack> stack;
        std::shared_ptr<audio::AudioDeviceIdentity> identity;
        std::shared_ptr<audio::CaptureOnlyInputFactory> bluetoothInputs;
        std::shared_ptr<audio::LogChannel> bluetoothLog;
    };

    // Touches nothing until `connect`.
    static std::shared_ptr<NativePeer> create(VoicePeerCallbacks callbacks, Services services);

    NativePeer(const NativePeer&) = delete;
    NativePeer& operator=(const NativePeer&) = delete;
    // Lets go of everything without reporting; owners call `close` first.
    ~NativePeer() override;

    async::Task<void> connect(Exchange exchange) override;
    void close() override;
    void setMuted(bool muted) override;
    void observeMicrophones(std::optional<std::string> preferred,
                            MicrophoneChanges changes) override;
    bool selectMicrophone(std::optional<std::string> id) override;
    bool sendGreeting(std::string agentName, std::string language) override;
    bool canSendCanonicalTurn() const override;
    void sendCanonicalTurnOutput(const CanonicalTurn::Output& output) override;

    bool ready() const { return ready_; }
    bool muted() const { return muted_; }

  public:
    NativePeer(PassKey<NativePeer>, VoicePeerCallbacks callbacks, Services services);

  private:
    async::Task<std::string> gatherOffer(std::shared_ptr<RtcPeerConnection> connection);
    void throwIfSuperseded(const std::shared_ptr<RtcPeerConnection>& connection) const;

    void connectionStateChanged(const std::shared_ptr<RtcPeerConnection>& connection,
                                RtcConnectionState state);
    void channelStateChanged(RtcDataChannelState state);
    void channelMessage(const std::string& bytes);
    void watch(const std::shared_ptr<RtcPeerConnection>& connection);
    void watch(const std::shared_ptr<RtcDataChannel>& channel);

    void updateReadiness();
    void startConnectionTimeout(const std::shared_ptr<RtcPeerConnection>& connection,
                                const char* message);
    void startSpeechMonitor(const std::shared_ptr<RtcPeerConnection>& connection);
    void updateMicrophones(MicrophoneSelection::Preference preference);
    void detachAll();

    static async::Task<void> releaseBluetoothLater(
        std::weak_ptr<NativePeer> weak,
        std::weak_ptr<audio::BluetoothDuplexPreparation> preparation);
    static async::Task<void> connectionTimer(std::weak_ptr<NativePeer> weak,
                                             std::weak_ptr<RtcPeerConnection> connection,
                                             std::string message);
    static async::Task<void> speechMonitor(std::weak_ptr<NativePeer> weak,
                                           std::weak_ptr<RtcPeerConnection> connection);
    static async::Task<void> microphoneMonitor(std::weak_ptr<NativePeer> weak);

    const VoicePeerCallbacks callbacks_;
    async::Scheduler& scheduler_;
    const std::shared_ptr<RtcStack> stack_;
    const audio::BluetoothDuplexPreparation::Services bluetooth_;

    std::shared_ptr<RtcFactory> factory_;
    std::shared_ptr<RtcPeerConnection> peer_;
    std::shared_ptr<RtcAudioTrack> localTrack_;
    std::shared_ptr<RtcDataChannel> events_;
    // Shared with the stack's thread, which admits messages to the main thread through it.
    const std::shared_ptr<MessageBacklog> backlog_ = std::make_shared<MessageBacklog>();
    async::Job connectionTimeoutJob_;
    async::Job speechMonitorJob_;
    async::Job microphoneMonitorJob_;
    MicrophoneSelection microphones_;
    std::shared_ptr<audio::BluetoothDuplexPreparation> bluetoothPreparation_;
    async::Job bluetoothReleaseJob_;
    bool muted_ = false;
    bool ready_ = false;
};

}  // namespace voicedock
