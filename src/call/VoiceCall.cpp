/*
 * Runs one voice call. It asks for microphone permission, builds a peer through the environment's
 * factory and exchanges the offer through the front. Peer and service events are then mapped onto
 * the observable phase, captions, mute, microphone menu and greeting. Each connection attempt
 * bumps generation_, and every peer callback and the connect job carry the generation they were
 * made for, so reports for a replaced peer are dropped. Timer jobs hold the call weakly until they
 * act; close cancels the call's jobs, seals the captions and ends the front.
 */
#include "call/VoiceCall.h"

#include "call/ReconnectBackoff.h"
#include "front/VoiceFrontError.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string_view>
#include <utility>

namespace voicedock {

namespace {

using namespace std::chrono_literals;

// After the agent's transcript completes, the phase stays speaking this long before returning to
// listening.
constexpr async::Duration kListeningTail = 450ms;
// Pause between the call becoming able to greet and the greeting going out.
constexpr async::Duration kGreetingDelay = 1400ms;
// Five seconds inside the engine's own request window, so that the made-up answer still
// finds the request waiting.
constexpr async::Duration kCanonicalTurnOverdue = 125s;
// Pause before a watch stream that ended or failed is opened again.
constexpr async::Duration kWatchReopenDelay = 1600ms;
// Time asleep between heartbeats, counted from the end of the previous one.
constexpr async::Duration kHeartbeatInterval = 15s;

// Unauthorized errors close the call, in connectAfter, watchEvents and beatHeart, where other
// errors retry or carry on.
bool isUnauthorized(const VoiceFrontError& error) {
    return error.code() == VoiceFrontError::Code::unauthorized;
}

}  // namespace

// --- Construction -------------------------------------------------------------------------

std::shared_ptr<VoiceCall> VoiceCall::create(VoiceGrant grant,
                                             StopRingback onStopRingback,
                                             CanonicalTurnHandler onCanonicalTurn,
                                             Environment environment) {
    // The profile is read from the grant before the grant is moved into the call.
    VoiceCallProfile profile =
        VoiceCallProfile::from(grant, environment.preferredLanguages, environment.bundle);
    // Made by make_shared, so the shared_from_this and weak_from_this calls below have an owner.
    return std::make_shared<VoiceCall>(PassKey<VoiceCall>(), std::move(profile), std::move(grant),
                                       std::move(onStopRingback), std::move(onCanonicalTurn),
                                       std::move(environment));
}

VoiceCall::VoiceCall(PassKey<VoiceCall>,
                     VoiceCallProfile profile,
                     VoiceGrant grant,
                     StopRingback onStopRingback,
                     CanonicalTurnHandler onCanonicalTurn,
                     Environment environment)
    : scheduler_(environment.scheduler),
      bundle_(std::move(environment.bundle)),
      portraitJPEG_(std::move(profile.portraitJPEG)),
      brand_(std::move(profile.brand)),
      namedAgent_(std::move(profile.namedAgent)),
      front_(std::move(grant), std::move(environment.httpClient)),
      requestMicrophone_(std::move(environment.requestMicrophone)),
      makePeer_(std::move(environment.makePeer)),
      onStopRingback_(std::move(onStopRingback)),
      onCanonicalTurn_(std::move(onCanonicalTurn)),
      usesCanonicalDMTurns_(profile.usesCanonicalDMTurns),
      phase_(observers_, Property::phase, Phase::ready),
      muted_(observers_, Property::muted, false),
      microphoneMenu_(observers_,
                      std::move(environment.microphoneDefaults),
                      std::move(profile.microphonePreferenceKey)),
      speechLevel_(observers_, Property::speechLevel, 0.0),
      captions_(observers_),
      appearance_(observers_, Property::appearance, std::move(profile.appearance)),
      copy_(observers_, Property::copy, VoiceCopy(profile.locale, bundle_, {})),
      greeting_(
          scheduler_,
          std::move(profile.greetingAgentName),
          std::move(profile.greetingLanguage),
          [this] { return canGreet(); },
          [this](const std::string& agentName, const std::string& language) {
              // Sends through whichever peer is current at the time; with none the send counts as
              // refused.
              return sendGreeting(agentName, language);
          }) {}

VoiceCall::~VoiceCall() {
    // The jobs that hold the call weakly find it gone; let them go now rather than on their
    // next timer.
    for (const async::Job* job : {&canonicalTurnTimeoutJob_, &connectionJob_, &listeningTailJob_,
                                  &watchJob_, &heartbeatJob_}) {
        // Cancelled here so the jobs end now instead of on their next wake.
        job->cancel();
    }
    // Taken out of peer_ first, as in clearConnection, so peer_ is null while the peer closes.
    if (auto peer = std::exchange(peer_, nullptr)) {
        peer->setMuted(true);
        peer->close();
    }
}

// --- Derived values -----------------------------------------------------------------------

std::string VoiceCall::agentName() const {
    // A named agent from the profile wins; otherwise the localized agent word, which follows the
    // current copy.
    return namedAgent_ ? *namedAgent_ : copy_.get().text(VoiceCopy::Key::agent);
}

bool VoiceCall::canRetry() const {
    // Only the two failure phases let start run again.
    return phase_.get() == Phase::microphoneUnavailable || phase_.get() == Phase::disconnected;
}

bool VoiceCall::canMute() const {
    return acknowledgedMicrophone_ && phase_.get() != Phase::ended;
}

void VoiceCall::stopRingback() {
    // The ringback handler runs at most once per call.
    if (ringbackStopped_) {
        return;
    }
    ringbackStopped_ = true;
    if (onStopRingback_) {
        onStopRingback_();
    }
}

// --- Connection lifecycle -----------------------------------------------------------------

void VoiceCall::start() {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // Only a fresh call or one in a failure phase starts; a live or ended call ignores the
    // request.
    if (phase_.get() != Phase::ready && !canRetry()) {
        return;
    }
    phase_.set(Phase::connecting);
    // The job is not kept: it holds the call strongly and ends by itself once the permission
    // answers.
    static_cast<void>(async::spawn(scheduler_, requestMicrophone(shared_from_this())));
}

async::Task<void> VoiceCall::requestMicrophone(std::shared_ptr<VoiceCall> self) {
    bool granted = false;
    try {
        // Any exception from the permission request counts as a refusal.
        granted = co_await self->requestMicrophone_->request();
    } catch (...) {
        granted = false;
    }
    // The call may have ended while the request was pending; then nothing changes.
    if (self->phase_.get() == Phase::ended) {
        co_return;
    }
    if (granted) {
        self->acknowledgedMicrophone_ = true;
        // Reset so that a start from disconnected gets the full backoff again.
        self->attempts_ = 0;
        self->connect(async::Duration::zero());
    } else {
        self->stopRingback();
        self->phase_.set(Phase::microphoneUnavailable);
    }
}

void VoiceCall::connect(async::Duration after) {
    // clearConnection bumps generation_, so the new job is tied to the new value and anything
    // still running for the old peer is stale.
    clearConnection();
    const std::uint64_t generation = generation_;
    connectionJob_ = async::spawn(scheduler_, connectAfter(weak_from_this(), generation, after));
}

async::Task<void> VoiceCall::connectAfter(std::weak_ptr<VoiceCall> weak,
                                          std::uint64_t generation,
                                          async::Duration after) {
    // Even without a delay the job checks cancellation, so a connect replaced before it first runs
    // does nothing.
    if (after != async::Duration::zero()) {
        const bool slept = co_await async::sleep(after);
        if (!slept) {
            co_return;
        }
    } else {
        const bool cancelledBeforeStart = co_await async::isCancelled();
        if (cancelledBeforeStart) {
            co_return;
        }
    }
    // Held from here on, while the peer sets up.
    const std::shared_ptr<VoiceCall> self = weak.lock();
    // A newer connect or a close has moved the generation on: this attempt is obsolete.
    if (!self || self->generation_ != generation) {
        co_return;
    }

    std::shared_ptr<VoicePeer> peer;
    try {
        // A factory exception is treated like a null peer.
        peer = self->makePeer_(self->peerCallbacks(generation));
    } catch (...) {
        peer = nullptr;
    }
    if (!peer) {
        // A factory that cannot make a peer is one more failed attempt, not a crash.
        self->retry(generation);
        co_return;
    }
    // Stored before connecting, so a clearConnection while the offer is pending closes this peer.
    self->peer_ = peer;
    // The peer starts on the preferred microphone and reports its devices through a callback bound
    // to this generation.
    peer->observeMicrophones(self->microphoneMenu_.preferredID(),
                             self->microphoneChanges(generation));
    // Not ready yet, so this keeps the new peer muted.
    self->updateMute();

    enum class Outcome { connected, unauthorized, failed };
    Outcome outcome = Outcome::connected;
    // Named before the wait: GCC 12 destroys a lambda temporary of a co_await expression twice.
    VoicePeer::Exchange exchange = [self](std::string offerSDP) {
        return exchangeOffer(self, std::move(offerSDP));
    };
    try {
        async::Task<void> connecting = peer->connect(std::move(exchange));
        co_await std::move(connecting);
    } catch (const VoiceFrontError& error) {
        // Unauthorized closes without telling the server; every other failure goes to retry.
        outcome = isUnauthorized(error) ? Outcome::unauthorized : Outcome::failed;
    } catch (...) {
        outcome = Outcome::failed;
    }

    switch (outcome) {
        case Outcome::connected:
            // Readiness arrives through onReady.
            break;
        case Outcome::unauthorized: {
            // Closed only while still current and not cancelled; otherwise a newer connection or a
            // close has taken over.
            const bool cancelled = co_await async::isCancelled();
            if (self->generation_ == generation && !cancelled) {
                const async::Job closing = self->close(false);
                co_await closing.join();
            }
            break;
        }
        case Outcome::failed:
            // retry ignores the failure if the generation moved on meanwhile.
            self->retry(generation);
            break;
    }
}

async::Task<std::string> VoiceCall::exchangeOffer(std::shared_ptr<VoiceCall> self,
                                                  std::string offerSDP) {
    co_return co_await self->front_.offer(std::move(offerSDP));
}

// Gives the call only while it is alive and still on the given generation; every peer callback
// goes through it.
std::shared_ptr<VoiceCall> VoiceCall::current(const std::weak_ptr<VoiceCall>& weak,
                                              std::uint64_t generation) {
    std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self || self->generation_ != generation) {
        return nullptr;
    }
    return self;
}

VoicePeerCallbacks VoiceCall::peerCallbacks(std::uint64_t generation) {
    const std::weak_ptr<VoiceCall> weak = weak_from_this();
    VoicePeerCallbacks callbacks;
    callbacks.onReady = [weak, generation] {
        if (auto self = current(weak, generation)) {
            self->peerReady();
        }
    };
    // The message is dropped: any failure of the current peer is one more retry.
    callbacks.onFailure = [weak, generation](std::string /*message*/) {
        if (auto self = current(weak, generation)) {
            self->retry(generation);
        }
    };
    callbacks.onEvent = [weak, generation](nlohmann::json event) {
        if (auto self = current(weak, generation)) {
            self->acceptProvider(event);
        }
    };
    callbacks.onSpeechLevel = [weak, generation](double level) {
        if (auto self = current(weak, generation)) {
            self->speechLevelReported(level);
        }
    };
    callbacks.onStopRingback = [weak, generation] {
        if (auto self = current(weak, generation)) {
            self->stopRingback();
        }
    };
    return callbacks;
}

VoicePeer::MicrophoneChanges VoiceCall::microphoneChanges(std::uint64_t generation) {
    return [weak = weak_from_this(), generation](std::vector<audio::MicrophoneDevice> devices,
                                                 std::optional<std::string> selectedID,
                                                 bool routeFailed) {
        if (auto self = current(weak, generation)) {
            self->microphoneMenu_.report(std::move(devices), std::move(selectedID), routeFailed);
        }
    };
}

void VoiceCall::peerReady() {
    if (phase_.get() == Phase::ended) {
        return;
    }
    // Readiness stops ringback and resets attempts_, so a later failure starts the backoff again
    // at 650 ms.
    stopRingback();
    dataReady_ = true;
    attempts_ = 0;
    phase_.set(Phase::listening);
    // Unmutes the peer unless the user muted, and arms the greeting when unmuted.
    updateMute();
}

void VoiceCall::speechLevelReported(double level) {
    // Levels before readiness are ignored, so the meter stays at the zero clearConnection set.
    if (!dataReady_) {
        return;
    }
    if (speechLevel_.get() != level) {
        speechLevel_.set(level);
    }
}

void VoiceCall::clearConnection() {
    ++generation_;
    // Pieces without an item ID from the next connection open new bubbles.
    captions_.startAnonymousTurn();
    dataReady_ = false;
    microphoneMenu_.clear();
    canonicalTurn_.disconnect();
    if (speechLevel_.get() != 0) {
        speechLevel_.set(0);
    }
    connectionJob_.cancel();
    listeningTailJob_.cancel();
    // Disarmed, not withdrawn: the next connection may still greet within the attempt limit.
    greeting_.disarm();
    // Generation first, then the peer: whatever it reports while closing is already stale.
    if (auto peer = std::exchange(peer_, nullptr)) {
        peer->setMuted(true);
        peer->close();
    }
}

void VoiceCall::retry(std::uint64_t failedGeneration) {
    // A failure reported for a replaced connection is ignored.
    if (failedGeneration != generation_) {
        return;
    }
    if (phase_.get() == Phase::ended) {
        return;
    }
    stopRingback();
    // attempts_ counts reconnects since the last ready: failures at 0 to 4 wait 650 ms, 1.3 s, 2.6
    // s, 5.2 s, then 8 s; a failure at 5 gives up.
    if (ReconnectBackoff::exhausted(attempts_)) {
        // Giving up tears the connection down, so no peer is left.
        clearConnection();
        phase_.set(Phase::disconnected);
        return;
    }
    phase_.set(Phase::reconnecting);
    const async::Duration delay = ReconnectBackoff::delay(attempts_);
    // Counted after the delay is read, so the first retry waits the base 650 ms.
    ++attempts_;
    connect(delay);
}

// --- Grant maintenance and ending ---------------------------------------------------------

void VoiceCall::maintainGrant() {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // The watch and heartbeat jobs are started once per call.
    if (watchJob_.valid()) {
        return;
    }
    if (phase_.get() == Phase::ended) {
        return;
    }
    watchJob_ = async::spawn(scheduler_, watchEvents(weak_from_this()));
    heartbeatJob_ = async::spawn(scheduler_, beatHeart(weak_from_this()));
}

async::Task<void> VoiceCall::watchEvents(std::weak_ptr<VoiceCall> weak) {
    // Holds the call strongly for the whole loop; it ends only through cancellation or an
    // unauthorized answer.
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    const bool cancelledAtStart = co_await async::isCancelled();
    if (cancelledAtStart) {
        co_return;
    }
    for (;;) {
        bool unauthorized = false;
        // Named before the wait, as in connectAfter.
        VoiceFront::EventHandler handle = [weak](const nlohmann::json& event) {
            if (auto call = weak.lock()) {
                call->acceptWatch(event);
            }
        };
        try {
            async::Task<void> watching = self->front_.watch(std::move(handle));
            co_await std::move(watching);
        } catch (const VoiceFrontError& error) {
            unauthorized = isUnauthorized(error);
        } catch (...) {
            // Reopened after the pause, like a stream the server ended.
        }
        // Unauthorized closes the call; a stream that ended or failed in any other way is reopened
        // after 1.6 s.
        if (unauthorized) {
            const async::Job closing = self->close(false);
            co_await closing.join();
            co_return;
        }
        const bool slept = co_await async::sleep(kWatchReopenDelay);
        if (!slept) {
            co_return;
        }
    }
}

async::Task<void> VoiceCall::beatHeart(std::weak_ptr<VoiceCall> weak) {
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    const bool cancelledAtStart = co_await async::isCancelled();
    if (cancelledAtStart) {
        co_return;
    }
    for (;;) {
        // Sleeps first, so the first heartbeat goes out 15 s after the job starts.
        const bool slept = co_await async::sleep(kHeartbeatInterval);
        if (!slept) {
            co_return;
        }
        bool unauthorized = false;
        try {
            // visible_ is read at each beat, so setVisible takes effect on the next heartbeat.
            co_await self->front_.heartbeat(self->visible_);
        } catch (const VoiceFrontError& error) {
            unauthorized = isUnauthorized(error);
        } catch (...) {
            // The next heartbeat follows in due course.
        }
        if (unauthorized) {
            const async::Job closing = self->close(false);
            co_await closing.join();
            co_return;
        }
        const bool cancelledAfterBeat = co_await async::isCancelled();
        if (cancelledAfterBeat) {
            co_return;
        }
    }
}

async::Job VoiceCall::close(bool notifyServer) {
    // Repeat calls get the first closing job back, so the teardown below runs once.
    if (closingJob_.valid()) {
        return closingJob_;
    }
    stopRingback();
    // Set before the teardown, so requestMicrophone, peerReady, retry and acceptWatch see the call
    // as ended.
    phase_.set(Phase::ended);
    clearConnection();
    // After clearConnection, so captions still streaming become final with their text trimmed.
    captions_.seal();
    canonicalTurnTimeoutJob_.cancel();
    watchJob_.cancel();
    heartbeatJob_.cancel();
    // closeFront holds the call strongly until the front has ended.
    closingJob_ = async::spawn(scheduler_, closeFront(shared_from_this(), notifyServer));
    return closingJob_;
}

async::Task<void> VoiceCall::closeFront(std::shared_ptr<VoiceCall> self, bool notifyServer) {
    try {
        co_await self->front_.end(notifyServer);
    } catch (...) {
        // The front reports nothing from its end; the call is over either way.
    }
}

async::Task<void> VoiceCall::end(bool notifyServer) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    const std::shared_ptr<VoiceCall> self = shared_from_this();
    // Every caller awaits the same closing job.
    const async::Job closing = self->close(notifyServer);
    co_await closing.join();
}

void VoiceCall::acceptWatch(const nlohmann::json& event) {
    // Service events after the end are ignored.
    if (phase_.get() == Phase::ended) {
        return;
    }
    const std::optional<WatchEvent> watched = WatchEvent::classify(event);
    if (!watched) {
        return;
    }
    if (watched->stopsRingback) {
        stopRingback();
    }
    if (watched->withdrawsGreeting) {
        greeting_.withdraw();
    }
    // The service's partial transcripts stand in for the provider's until the event channel
    // is open; its final ones always count.
    if (watched->transcript &&
        (watched->transcript->kind == TranscriptPieceKind::final || !dataReady_)) {
        caption(*watched->transcript);
    }
    switch (watched->session) {
        case WatchEvent::Session::unchanged:
            break;
        case WatchEvent::Session::reconnect:
            // Without a peer there is nothing to reconnect; with one, the current generation's
            // retry counts as one more attempt.
            if (peer_) {
                retry(generation_);
            }
            break;
        case WatchEvent::Session::ended:
            // The service ended the session, so it is not told again.
            static_cast<void>(close(false));
            break;
    }
}

// --- Provider events ----------------------------------------------------------------------

void VoiceCall::acceptProvider(const nlohmann::json& event) {
    const std::optional<ProviderEvent> provided = ProviderEvent::classify(event);
    if (!provided) {
        return;
    }
    if (usesCanonicalDMTurns_) {
        // The end of the event channel only drops the canonical turn; the rest of the event is not
        // handled.
        if (provided->channelEnded) {
            canonicalTurn_.disconnect();
            return;
        }
        // Given the raw event; canonicalTurn_ decides what it makes of it.
        routeCanonicalTurn(event);
    }
    if (provided->stopsRingback) {
        stopRingback();
    }
    if (provided->withdrawsGreeting) {
        greeting_.withdraw();
    }
    if (provided->transcript) {
        caption(*provided->transcript);
    }
    switch (provided->activity) {
        case ProviderEvent::Activity::none:
            break;
        case ProviderEvent::Activity::agentSpeaking:
            listeningTailJob_.cancel();
            phase_.set(Phase::speaking);
            break;
        case ProviderEvent::Activity::agentFinished:
            // The phase is not changed here; listenAfterTail does that after kListeningTail.
            restartListeningTail();
            break;
        case ProviderEvent::Activity::userSpeaking:
            listeningTailJob_.cancel();
            phase_.set(Phase::listening);
            break;
        case ProviderEvent::Activity::userStopped:
            // No tail here: the phase stays thinking until the next event moves it.
            phase_.set(Phase::thinking);
            break;
    }
}

void VoiceCall::restartListeningTail() {
    // Only the newest tail runs.
    listeningTailJob_.cancel();
    listeningTailJob_ = async::spawn(scheduler_, listenAfterTail(weak_from_this()));
}

async::Task<void> VoiceCall::listenAfterTail(std::weak_ptr<VoiceCall> weak) {
    const bool slept = co_await async::sleep(kListeningTail);
    if (!slept) {
        co_return;
    }
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    // Only speaking returns to listening; if the user spoke during the tail, the phase stays as it
    // is.
    if (self->phase_.get() == Phase::speaking) {
        self->phase_.set(Phase::listening);
    }
}

// --- Captions -----------------------------------------------------------------------------

CaptionSpeakers VoiceCall::speakers() const {
    // Built per piece, so new captions carry the current locale's labels.
    return {copy_.get().text(VoiceCopy::Key::you), agentName()};
}

void VoiceCall::caption(const TranscriptPiece& piece) {
    captions_.add(piece, speakers());
}

// --- Greeting -----------------------------------------------------------------------------

bool VoiceCall::canGreet() const {
    // Read by the greeting at arm time and again when it is about to send.
    return dataReady_ && !muted_.get() && phase_.get() == Phase::listening;
}

bool VoiceCall::sendGreeting(const std::string& agentName, const std::string& language) {
    // No peer counts as refused, which the greeting retries.
    return peer_ && peer_->sendGreeting(agentName, language);
}

// --- Canonical turn bridge ----------------------------------------------------------------

bool VoiceCall::canRouteCanonicalTurn() const {
    // Every condition must hold; muting, ending or losing readiness stops routing.
    return usesCanonicalDMTurns_ && dataReady_ && !muted_.get() && phase_.get() != Phase::ended &&
           peer_ && peer_->canSendCanonicalTurn();
}

void VoiceCall::routeCanonicalTurn(const nlohmann::json& event) {
    std::optional<CanonicalTurnRequest> request =
        canonicalTurn_.accept(event, canRouteCanonicalTurn(), scheduler_.now());
    if (!request) {
        return;
    }
    if (onCanonicalTurn_) {
        onCanonicalTurn_(*request);
    }
    // One timer at a time: an older request is left to the engine's own window.
    canonicalTurnTimeoutJob_.cancel();
    // After 125 s without a result, a pending answer goes through the same path as a real one.
    canonicalTurnTimeoutJob_ =
        async::spawn(scheduler_, answerOverdueTurn(weak_from_this(), std::move(*request)));
}

async::Task<void> VoiceCall::answerOverdueTurn(std::weak_ptr<VoiceCall> weak,
                                               CanonicalTurnRequest request) {
    const bool slept = co_await async::sleep(kCanonicalTurnOverdue);
    if (!slept) {
        co_return;
    }
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    // canonicalTurn_ decides whether this made-up answer still applies.
    self->receiveCanonicalTurnResult(CanonicalTurnResult{
        .type = std::string(CanonicalTurnResult::kExpectedType),
        .requestID = request.requestID,
        .state = CanonicalTurnResult::State::pending,
        .text = std::nullopt,
    });
}

void VoiceCall::receiveCanonicalTurnResult(const CanonicalTurnResult& result) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    const std::optional<CanonicalTurn::Output> output =
        canonicalTurn_.receive(result, canRouteCanonicalTurn(), scheduler_.now());
    if (!output) {
        return;
    }
    // A delivered output ends the wait, so no made-up answer follows.
    canonicalTurnTimeoutJob_.cancel();
    canonicalTurnTimeoutJob_ = {};
    // If the peer is gone, the output is dropped.
    if (peer_) {
        peer_->sendCanonicalTurnOutput(*output);
    }
}

// --- Controls and presentation ------------------------------------------------------------

void VoiceCall::toggleMute() {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // Mute is only possible after the microphone was granted and before the end.
    if (!acknowledgedMicrophone_ || phase_.get() == Phase::ended) {
        return;
    }
    muted_.set(!muted_.get());
    updateMute();
}

void VoiceCall::updateMute() {
    if (peer_) {
        // The peer stays muted until readiness, whatever the user chose: unmuted before ready
        // gives setMuted(true), and peerReady's updateMute then gives setMuted(false).
        peer_->setMuted(muted_.get() || !dataReady_);
    }
    if (!muted_.get()) {
        // arm does nothing if the greeting is withdrawn, used up, armed already or the call cannot
        // greet.
        greeting_.arm(kGreetingDelay);
    } else {
        // Muting drops the pending canonical turn and any armed greeting.
        canonicalTurn_.discard();
        greeting_.disarm();
    }
}

void VoiceCall::selectMicrophone(std::optional<std::string> id) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    if (!acknowledgedMicrophone_ || phase_.get() == Phase::ended || !peer_) {
        return;
    }
    // Only listed devices are accepted; an absent ID, meaning the system default, always is.
    if (id && !microphoneMenu_.offers(*id)) {
        return;
    }
    // The peer's answer decides whether the pick is kept as the preference or shown as failed.
    if (peer_->selectMicrophone(id)) {
        microphoneMenu_.picked(std::move(id));
    } else {
        microphoneMenu_.pickFailed();
    }
}

void VoiceCall::setVisible(bool visible) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // Read by the next heartbeat.
    visible_ = visible;
}

void VoiceCall::updatePresentation(std::string locale, std::string appearance) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // Compared first, so observers hear only real changes.
    if (appearance_.get() != appearance) {
        appearance_.set(std::move(appearance));
    }
    VoiceCopy updated(std::string_view(locale), bundle_, {});
    // A locale with the same language keeps the copy and the caption labels.
    if (updated.language() == copy_.get().language()) {
        return;
    }
    copy_.set(std::move(updated));
    // An empty list is not relabeled, so observers are not told.
    if (!captions_.captions().empty()) {
        captions_.relabel(speakers());
    }
}

}  // namespace voicedock
