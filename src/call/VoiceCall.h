#pragma once

#include "async/Job.h"
#include "async/Scheduler.h"
#include "async/Task.h"
#include "audio/MicrophoneDevice.h"
#include "base/PassKey.h"
#include "call/CallGreeting.h"
#include "call/CaptionHistory.h"
#include "call/MicrophoneMenu.h"
#include "call/MicrophonePermission.h"
#include "call/Observable.h"
#include "call/ProviderEvent.h"
#include "call/UserDefaults.h"
#include "call/VoiceCallModel.h"
#include "call/VoiceCallProfile.h"
#include "call/WatchEvent.h"
#include "copy/ResourceBundle.h"
#include "copy/VoiceCopy.h"
#include "front/HttpClient.h"
#include "front/VoiceFront.h"
#include "host/VoiceGrant.h"
#include "peer/VoicePeer.h"
#include "turns/CanonicalTurn.h"
#include "turns/CanonicalTurnRequest.h"
#include "turns/CanonicalTurnResult.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// The call controller: one voice call from the microphone permission to its end. It owns the
// front client, the turn engine, the current media peer and every job of the call, and keeps
// what the panel shows as observable properties.
//
// Main thread only. Nothing here throws: failures become phases or are ignored. Observers run
// synchronously before each assignment of a property; they read, and leave the call's
// operations to later turns.
//
// Made only through `create`, held by shared_ptr: its jobs and the peer's callbacks refer to
// it weakly, and the loops that keep the service informed hold it until the call has ended.
class VoiceCall final : public std::enable_shared_from_this<VoiceCall> {
  public:
    using Phase = VoiceCallPhase;
    using Caption = VoiceCallCaption;
    using Property = VoiceCallProperty;

    // Tells the host that its ringback tone is over; called at most once per call.
    using StopRingback = std::function<void()>;
    // Hands a turn request to the host.
    using CanonicalTurnHandler = std::function<void(const CanonicalTurnRequest&)>;

    // Everything the call works with besides the grant and its two outputs.
    struct Environment {
        // Runs every job of the call; must outlive the call.
        async::Scheduler& scheduler;
        // The HTTPS session the call's VoiceFront talks through. Required.
        std::unique_ptr<HttpClient> httpClient;
        // Makes the peer of each connection attempt. Required.
        VoicePeerFactory makePeer;
        // Required.
        std::unique_ptr<MicrophonePermission> requestMicrophone;
        // Where the preferred microphone is kept. Required.
        std::unique_ptr<UserDefaults> microphoneDefaults;
        // The user's languages, most preferred first; used when the grant has no locale.
        std::vector<std::string> preferredLanguages;
        // The localized string tables (the program's own: ResourceBundle::main()). Required.
        ResourceBundle bundle;
    };

    // Starts nothing: no job, no peer, no request until `start` and `maintainGrant`.
    static std::shared_ptr<VoiceCall> create(VoiceGrant grant,
                                             StopRingback onStopRingback,
                                             CanonicalTurnHandler onCanonicalTurn,
                                             Environment environment);

    VoiceCall(PassKey<VoiceCall>,
              VoiceCallProfile profile,
              VoiceGrant grant,
              StopRingback onStopRingback,
              CanonicalTurnHandler onCanonicalTurn,
              Environment environment);
    VoiceCall(const VoiceCall&) = delete;
    VoiceCall& operator=(const VoiceCall&) = delete;
    ~VoiceCall();

    // --- Operations -----------------------------------------------------------------------

    // From `ready`, `microphoneUnavailable` or `disconnected`: asks for the microphone and
    // connects. Otherwise nothing.
    void start();
    // Starts the event watch and the heartbeat, once per call.
    void maintainGrant();
    // Ends the call (the first closer's `notifyServer` counts) and completes when the front
    // has been shut down. Await it from a job; the task keeps the call alive.
    async::Task<void> end(bool notifyServer = true);
    // Whether the panel is on screen; reported with the next heartbeat.
    void setVisible(bool visible);
    // The host's language and appearance; captions are relabelled when the language changes.
    void updatePresentation(std::string locale, std::string appearance);
    void toggleMute();
    // Absent selects the system default input.
    void selectMicrophone(std::optional<std::string> id);
    // A turn result from the host.
    void receiveCanonicalTurnResult(const CanonicalTurnResult& result);

    // --- Observation ----------------------------------------------------------------------

    // `willChange` is called with the property about to be assigned, before every
    // assignment, whether or not the value changes.
    [[nodiscard]] Subscription observe(std::function<void(Property)> willChange) {
        return observers_.subscribe(std::move(willChange));
    }

    Phase phase() const { return phase_.get(); }
    bool muted() const { return muted_.get(); }
    const std::vector<audio::MicrophoneDevice>& microphones() const {
        return microphoneMenu_.microphones();
    }
    const std::optional<std::string>& selectedMicrophoneID() const {
        return microphoneMenu_.selectedID();
    }
    bool microphoneSelectionFailed() const { return microphoneMenu_.selectionFailed(); }
    double speechLevel() const { return speechLevel_.get(); }
    const std::vector<Caption>& captions() const { return captions_.captions(); }
    const std::string& appearance() const { return appearance_.get(); }
    const VoiceCopy& copy() const { return copy_.get(); }

    // --- Fixed and derived values ---------------------------------------------------------

    // The agent portrait's JPEG bytes (at most 262,144), undecoded; absent when the grant has
    // none or a larger one.
    const std::optional<std::vector<std::uint8_t>>& portraitJPEG() const { return portraitJPEG_; }
    const std::string& brand() const { return brand_; }
    // The grant's agent name, or the localized word for the agent.
    std::string agentName() const;
    // The copy's language code.
    const std::string& locale() const { return copy_.get().language(); }
    bool canRetry() const;
    bool canMute() const;

  private:
    template <typename T>
    using Observed = Observable<T, Property>;

    // Connection lifecycle.
    void connect(async::Duration after);
    void clearConnection();
    void retry(std::uint64_t failedGeneration);
    VoicePeerCallbacks peerCallbacks(std::uint64_t generation);
    VoicePeer::MicrophoneChanges microphoneChanges(std::uint64_t generation);
    void peerReady();
    void speechLevelReported(double level);
    // The call if it still exists and `generation` is still current.
    static std::shared_ptr<VoiceCall> current(const std::weak_ptr<VoiceCall>& weak,
                                              std::uint64_t generation);

    // Grant maintenance and ending.
    async::Job close(bool notifyServer);
    void acceptWatch(const nlohmann::json& event);

    // Provider events and captions.
    void acceptProvider(const nlohmann::json& event);
    void caption(const TranscriptPiece& piece);
    CaptionSpeakers speakers() const;
    void restartListeningTail();

    // Greeting.
    bool canGreet() const;
    bool sendGreeting(const std::string& agentName, const std::string& language);

    // Canonical turns.
    bool canRouteCanonicalTurn() const;
    void routeCanonicalTurn(const nlohmann::json& event);

    // Controls.
    void updateMute();

    void stopRingback();

    // The coroutines of the call's jobs.
    static async::Task<void> requestMicrophone(std::shared_ptr<VoiceCall> self);
    static async::Task<void> connectAfter(std::weak_ptr<VoiceCall> weak,
                                          std::uint64_t generation,
                                          async::Duration after);
    static async::Task<std::string> exchangeOffer(std::shared_ptr<VoiceCall> self,
                                                  std::string offerSDP);
    static async::Task<void> listenAfterTail(std::weak_ptr<VoiceCall> weak);
    static async::Task<void> answerOverdueTurn(std::weak_ptr<VoiceCall> weak,
                                               CanonicalTurnRequest request);
    static async::Task<void> watchEvents(std::weak_ptr<VoiceCall> weak);
    static async::Task<void> beatHeart(std::weak_ptr<VoiceCall> weak);
    static async::Task<void> closeFront(std::shared_ptr<VoiceCall> self, bool notifyServer);

    async::Scheduler& scheduler_;
    ResourceBundle bundle_;
    // Before every observable property, which refers to it.
    ObserverList<Property> observers_;

    std::optional<std::vector<std::uint8_t>> portraitJPEG_;
    std::string brand_;
    std::optional<std::string> namedAgent_;
    VoiceFront front_;
    std::unique_ptr<MicrophonePermission> requestMicrophone_;
    VoicePeerFactory makePeer_;
    StopRingback onStopRingback_;
    CanonicalTurnHandler onCanonicalTurn_;
    bool usesCanonicalDMTurns_ = false;
    CanonicalTurn canonicalTurn_;
    async::Job canonicalTurnTimeoutJob_;
    std::shared_ptr<VoicePeer> peer_;
    async::Job connectionJob_;
    async::Job listeningTailJob_;
    async::Job watchJob_;
    async::Job heartbeatJob_;
    // Present once the call is closed.
    async::Job closingJob_;
    std::uint64_t generation_ = 0;
    int attempts_ = 0;
    bool visible_ = true;
    bool acknowledgedMicrophone_ = false;
    bool dataReady_ = false;
    bool ringbackStopped_ = false;

    Observed<Phase> phase_;
    Observed<bool> muted_;
    // The microphone list, the one in use and the user's preference.
    MicrophoneMenu microphoneMenu_;
    Observed<double> speechLevel_;
    // The captions and their anonymous turn number.
    CaptionHistory captions_;
    Observed<std::string> appearance_;
    Observed<VoiceCopy> copy_;
    CallGreeting greeting_;
};

}  // namespace voicedock
