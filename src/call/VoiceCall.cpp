#include "call/VoiceCall.h"

#include "call/ReconnectBackoff.h"
#include "front/VoiceFrontError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <utility>

namespace voicedock {

namespace {

using namespace std::chrono_literals;

constexpr async::Duration kListeningTail = 450ms;
constexpr async::Duration kGreetingDelay = 1400ms;
constexpr async::Duration kGreetingRetryDelay = 350ms;
// The peer is asked for the greeting at most this often per call.
constexpr int kGreetingAttemptLimit = 3;
// Five seconds inside the engine's own request window, so that the made-up answer still
// finds the request waiting.
constexpr async::Duration kCanonicalTurnOverdue = 125s;
constexpr async::Duration kWatchReopenDelay = 1600ms;
constexpr async::Duration kHeartbeatInterval = 15s;

// Made up by the peer when its connection reports "disconnected".
constexpr std::string_view kDataChannelDisconnected = "orvane.native.data_channel_disconnected";

// Events in which someone has spoken, besides the "response." family: the agent should no
// longer open the conversation.
constexpr std::array<std::string_view, 4> kSpokenEvents{
    "input_audio_buffer.speech_started",
    "input_audio_buffer.speech_stopped",
    "input_audio_buffer.committed",
    "output_audio_buffer.started",
};

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member that is missing or not text counts as absent.
const std::string* textMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> optionalText(const std::string* text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool isUnauthorized(const VoiceFrontError& error) {
    return error.code() == VoiceFrontError::Code::unauthorized;
}

}  // namespace

// --- Construction -------------------------------------------------------------------------

std::shared_ptr<VoiceCall> VoiceCall::create(VoiceGrant grant,
                                             StopRingback onStopRingback,
                                             CanonicalTurnHandler onCanonicalTurn,
                                             Environment environment) {
    VoiceCallProfile profile =
        VoiceCallProfile::from(grant, environment.preferredLanguages, environment.bundle);
    return std::make_shared<VoiceCall>(Passkey(), std::move(profile), std::move(grant),
                                       std::move(onStopRingback), std::move(onCanonicalTurn),
                                       std::move(environment));
}

VoiceCall::VoiceCall(Passkey,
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
      greetingAgentName_(std::move(profile.greetingAgentName)),
      greetingLanguage_(std::move(profile.greetingLanguage)),
      front_(std::move(grant), std::move(environment.httpClient)),
      requestMicrophone_(std::move(environment.requestMicrophone)),
      makePeer_(std::move(environment.makePeer)),
      microphoneDefaults_(std::move(environment.microphoneDefaults)),
      microphonePreferenceKey_(std::move(profile.microphonePreferenceKey)),
      preferredMicrophoneID_(microphoneDefaults_->string(microphonePreferenceKey_)),
      onStopRingback_(std::move(onStopRingback)),
      onCanonicalTurn_(std::move(onCanonicalTurn)),
      usesCanonicalDMTurns_(profile.usesCanonicalDMTurns),
      phase_(observers_, Property::phase, Phase::ready),
      muted_(observers_, Property::muted, false),
      microphones_(observers_, Property::microphones, {}),
      selectedMicrophoneID_(observers_, Property::selectedMicrophoneID, std::nullopt),
      microphoneSelectionFailed_(observers_, Property::microphoneSelectionFailed, false),
      speechLevel_(observers_, Property::speechLevel, 0.0),
      captions_(observers_),
      appearance_(observers_, Property::appearance, std::move(profile.appearance)),
      copy_(observers_, Property::copy, VoiceCopy(profile.locale, bundle_, {})) {}

VoiceCall::~VoiceCall() {
    // The jobs that hold the call weakly find it gone; let them go now rather than on their
    // next timer.
    for (const async::Job* job : {&canonicalTurnTimeout_, &connection_, &listeningTail_,
                                  &greetingTask_, &events_, &heartbeat_}) {
        job->cancel();
    }
    if (auto peer = std::exchange(peer_, nullptr)) {
        peer->setMuted(true);
        peer->close();
    }
}

// --- Derived values -----------------------------------------------------------------------

std::string VoiceCall::agentName() const {
    return namedAgent_ ? *namedAgent_ : copy_.get().text(VoiceCopy::Key::agent);
}

bool VoiceCall::canRetry() const {
    return phase_.get() == Phase::microphoneUnavailable || phase_.get() == Phase::disconnected;
}

bool VoiceCall::canMute() const {
    return acknowledgedMicrophone_ && phase_.get() != Phase::ended;
}

void VoiceCall::stopRingback() {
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
    if (phase_.get() != Phase::ready && !canRetry()) {
        return;
    }
    phase_.set(Phase::connecting);
    static_cast<void>(async::spawn(scheduler_, requestMicrophoneJob(shared_from_this())));
}

async::Task<void> VoiceCall::requestMicrophoneJob(std::shared_ptr<VoiceCall> self) {
    bool granted = false;
    try {
        granted = co_await self->requestMicrophone_->request();
    } catch (...) {
        granted = false;
    }
    if (self->phase_.get() == Phase::ended) {
        co_return;
    }
    if (granted) {
        self->acknowledgedMicrophone_ = true;
        self->attempts_ = 0;
        self->connect(async::Duration::zero());
    } else {
        self->stopRingback();
        self->phase_.set(Phase::microphoneUnavailable);
    }
}

void VoiceCall::connect(async::Duration after) {
    clearConnection();
    const std::uint64_t generation = generation_;
    connection_ = async::spawn(scheduler_, connectionJob(weak_from_this(), generation, after));
}

async::Task<void> VoiceCall::connectionJob(std::weak_ptr<VoiceCall> weak,
                                           std::uint64_t generation,
                                           async::Duration after) {
    if (after != async::Duration::zero()) {
        // Cut short or not, the checks below decide.
        static_cast<void>(co_await async::sleep(after));
    }
    const bool cancelledBeforeStart = co_await async::isCancelled();
    if (cancelledBeforeStart) {
        co_return;
    }
    // Held from here on, while the peer sets up.
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self || self->generation_ != generation) {
        co_return;
    }

    std::shared_ptr<VoicePeer> peer;
    try {
        peer = self->makePeer_(self->peerCallbacks(generation));
    } catch (...) {
        peer = nullptr;
    }
    if (!peer) {
        // A factory that cannot make a peer is one more failed attempt, not a crash.
        self->retry(generation);
        co_return;
    }
    self->peer_ = peer;
    peer->observeMicrophones(self->preferredMicrophoneID_, self->microphoneChanges(generation));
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
        outcome = isUnauthorized(error) ? Outcome::unauthorized : Outcome::failed;
    } catch (...) {
        outcome = Outcome::failed;
    }

    switch (outcome) {
        case Outcome::connected:
            // Readiness arrives through onReady.
            break;
        case Outcome::unauthorized: {
            const bool cancelled = co_await async::isCancelled();
            if (self->generation_ == generation && !cancelled) {
                const async::Job closing = self->close(false);
                co_await closing.join();
            }
            break;
        }
        case Outcome::failed:
            self->retry(generation);
            break;
    }
}

async::Task<std::string> VoiceCall::exchangeOffer(std::shared_ptr<VoiceCall> self,
                                                  std::string offerSDP) {
    co_return co_await self->front_.offer(std::move(offerSDP));
}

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
            self->microphonesReported(std::move(devices), std::move(selectedID), routeFailed);
        }
    };
}

void VoiceCall::peerReady() {
    if (phase_.get() == Phase::ended) {
        return;
    }
    stopRingback();
    dataReady_ = true;
    attempts_ = 0;
    phase_.set(Phase::listening);
    updateMute();
}

void VoiceCall::speechLevelReported(double level) {
    if (!dataReady_) {
        return;
    }
    if (speechLevel_.get() != level) {
        speechLevel_.set(level);
    }
}

void VoiceCall::microphonesReported(std::vector<audio::MicrophoneDevice> devices,
                                    std::optional<std::string> selectedID,
                                    bool routeFailed) {
    if (microphones_.get() != devices) {
        microphones_.set(std::move(devices));
    }
    if (selectedMicrophoneID_.get() != selectedID) {
        selectedMicrophoneID_.set(std::move(selectedID));
        microphoneRequestFailed_ = false;
    }
    const bool failed = routeFailed || microphoneRequestFailed_;
    if (microphoneSelectionFailed_.get() != failed) {
        microphoneSelectionFailed_.set(failed);
    }
}

void VoiceCall::clearConnection() {
    ++generation_;
    captions_.startAnonymousTurn();
    dataReady_ = false;
    microphones_.set({});
    selectedMicrophoneID_.set(std::nullopt);
    microphoneRequestFailed_ = false;
    microphoneSelectionFailed_.set(false);
    canonicalTurn_.disconnect();
    if (speechLevel_.get() != 0) {
        speechLevel_.set(0);
    }
    connection_.cancel();
    listeningTail_.cancel();
    greetingTask_.cancel();
    greetingTask_ = {};
    // Generation first, then the peer: whatever it reports while closing is already stale.
    if (auto peer = std::exchange(peer_, nullptr)) {
        peer->setMuted(true);
        peer->close();
    }
}

void VoiceCall::retry(std::uint64_t failedGeneration) {
    if (failedGeneration != generation_) {
        return;
    }
    if (phase_.get() == Phase::ended) {
        return;
    }
    stopRingback();
    if (ReconnectBackoff::exhausted(attempts_)) {
        clearConnection();
        phase_.set(Phase::disconnected);
        return;
    }
    phase_.set(Phase::reconnecting);
    const async::Duration delay = ReconnectBackoff::delay(attempts_);
    ++attempts_;
    connect(delay);
}

// --- Grant maintenance and ending ---------------------------------------------------------

void VoiceCall::maintainGrant() {
    if (events_.valid()) {
        return;
    }
    if (phase_.get() == Phase::ended) {
        return;
    }
    events_ = async::spawn(scheduler_, watchLoop(weak_from_this()));
    heartbeat_ = async::spawn(scheduler_, heartbeatLoop(weak_from_this()));
}

async::Task<void> VoiceCall::watchLoop(std::weak_ptr<VoiceCall> weak) {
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
        // Named before the wait, as in connectionJob.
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
        if (unauthorized) {
            const async::Job closing = self->close(false);
            co_await closing.join();
            co_return;
        }
        static_cast<void>(co_await async::sleep(kWatchReopenDelay));
        const bool cancelled = co_await async::isCancelled();
        if (cancelled) {
            co_return;
        }
    }
}

async::Task<void> VoiceCall::heartbeatLoop(std::weak_ptr<VoiceCall> weak) {
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    const bool cancelledAtStart = co_await async::isCancelled();
    if (cancelledAtStart) {
        co_return;
    }
    for (;;) {
        static_cast<void>(co_await async::sleep(kHeartbeatInterval));
        const bool cancelled = co_await async::isCancelled();
        if (cancelled) {
            co_return;
        }
        bool unauthorized = false;
        try {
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
    if (closure_.valid()) {
        return closure_;
    }
    stopRingback();
    phase_.set(Phase::ended);
    clearConnection();
    captions_.seal();
    canonicalTurnTimeout_.cancel();
    events_.cancel();
    heartbeat_.cancel();
    closure_ = async::spawn(scheduler_, closingJob(shared_from_this(), notifyServer));
    return closure_;
}

async::Task<void> VoiceCall::closingJob(std::shared_ptr<VoiceCall> self, bool notifyServer) {
    try {
        co_await self->front_.end(notifyServer);
    } catch (...) {
        // The front reports nothing from its end; the call is over either way.
    }
}

async::Task<void> VoiceCall::end(bool notifyServer) {
    const std::shared_ptr<VoiceCall> self = shared_from_this();
    const async::Job closing = self->close(notifyServer);
    co_await closing.join();
}

void VoiceCall::acceptWatch(const nlohmann::json& event) {
    if (phase_.get() == Phase::ended || !event.is_object() || event.empty()) {
        return;
    }
    const std::string* typeText = textMember(event, "type");
    if (!typeText) {
        return;
    }
    const std::string type = *typeText;
    if (type.starts_with("voice.assistant.")) {
        stopRingback();
    }
    if (type.starts_with("voice.user.") || type.starts_with("voice.assistant.")) {
        withdrawGreeting();
    }

    static const nlohmann::json kNoPayload = nlohmann::json::object();
    const nlohmann::json* payloadMember = member(event, "payload");
    const nlohmann::json& payload =
        payloadMember && payloadMember->is_object() ? *payloadMember : kNoPayload;
    const std::optional<std::string> item = optionalText(textMember(payload, "item_id"));

    if (type == "voice.user.transcript.partial") {
        if (!dataReady_) {
            caption(true, item, member(payload, "delta"), false);
        }
    } else if (type == "voice.assistant.transcript.partial") {
        if (!dataReady_) {
            caption(false, item, member(payload, "delta"), false);
        }
    } else if (type == "voice.user.transcript.final") {
        caption(true, item, member(payload, "text"), true);
    } else if (type == "voice.assistant.transcript.final") {
        caption(false, item, member(payload, "text"), true);
    } else if (type == "voice.session.degraded" || type == "voice.session.reconnecting") {
        stopRingback();
        if (peer_) {
            retry(generation_);
        }
    } else if (type == "voice.session.ended") {
        static_cast<void>(close(false));
    }
}

// --- Provider events ----------------------------------------------------------------------

void VoiceCall::acceptProvider(const nlohmann::json& event) {
    if (!event.is_object() || event.empty()) {
        return;
    }
    const std::string* typeText = textMember(event, "type");
    if (!typeText) {
        return;
    }
    const std::string_view type = *typeText;

    if (usesCanonicalDMTurns_) {
        if (type == kDataChannelDisconnected) {
            canonicalTurn_.disconnect();
            return;
        }
        routeCanonicalTurn(event);
    }

    if (type.starts_with("response.") || type == "output_audio_buffer.started" || type == "error") {
        stopRingback();
    }
    if (type.starts_with("response.") ||
        type.starts_with("conversation.item.input_audio_transcription.") ||
        std::find(kSpokenEvents.begin(), kSpokenEvents.end(), type) != kSpokenEvents.end()) {
        withdrawGreeting();
    }

    const std::optional<std::string> item = optionalText(textMember(event, "item_id"));

    if (type == "conversation.item.input_audio_transcription.delta") {
        caption(true, item, member(event, "delta"), false);
    } else if (type == "conversation.item.input_audio_transcription.completed") {
        caption(true, item, member(event, "transcript"), true);
    } else if (type == "response.output_audio_transcript.delta" ||
               type == "response.audio_transcript.delta") {
        caption(false, item, member(event, "delta"), false);
        listeningTail_.cancel();
        phase_.set(Phase::speaking);
    } else if (type == "response.output_audio_transcript.done" ||
               type == "response.audio_transcript.done") {
        caption(false, item, member(event, "transcript"), true);
        restartListeningTail();
    } else if (type == "input_audio_buffer.speech_started") {
        listeningTail_.cancel();
        phase_.set(Phase::listening);
    } else if (type == "input_audio_buffer.speech_stopped") {
        phase_.set(Phase::thinking);
    }
}

void VoiceCall::restartListeningTail() {
    listeningTail_.cancel();
    listeningTail_ = async::spawn(scheduler_, listeningTailJob(weak_from_this()));
}

async::Task<void> VoiceCall::listeningTailJob(std::weak_ptr<VoiceCall> weak) {
    const bool waited = co_await async::sleep(kListeningTail);
    const bool cancelled = co_await async::isCancelled();
    if (!waited || cancelled) {
        co_return;
    }
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    if (self->phase_.get() == Phase::speaking) {
        self->phase_.set(Phase::listening);
    }
}

// --- Captions -----------------------------------------------------------------------------

CaptionSpeakers VoiceCall::speakers() const {
    return {copy_.get().text(VoiceCopy::Key::you), agentName()};
}

void VoiceCall::caption(bool human,
                        const std::optional<std::string>& item,
                        const nlohmann::json* text,
                        bool final) {
    if (!text || !text->is_string()) {
        return;
    }
    captions_.add(human, item, text, final, speakers());
}

// --- Greeting -----------------------------------------------------------------------------

void VoiceCall::scheduleGreeting(async::Duration after) {
    if (!greetingAvailable_ || greetingAttempts_ >= kGreetingAttemptLimit ||
        greetingTask_.valid() || !dataReady_ || muted_.get() || phase_.get() != Phase::listening) {
        return;
    }
    greetingTask_ = async::spawn(scheduler_, greetingJob(weak_from_this(), after));
}

void VoiceCall::withdrawGreeting() {
    greetingAvailable_ = false;
    greetingTask_.cancel();
    greetingTask_ = {};
}

async::Task<void> VoiceCall::greetingJob(std::weak_ptr<VoiceCall> weak, async::Duration after) {
    // Cut short or not, the checks below decide.
    static_cast<void>(co_await async::sleep(after));
    const bool cancelled = co_await async::isCancelled();
    if (cancelled) {
        co_return;
    }
    if (const std::shared_ptr<VoiceCall> self = weak.lock()) {
        self->sendGreeting();
    }
}

void VoiceCall::sendGreeting() {
    // Disarmed before acting, so that a failed send may arm the next try.
    greetingTask_ = {};
    if (!greetingAvailable_ || !dataReady_ || muted_.get() || phase_.get() != Phase::listening) {
        return;
    }
    ++greetingAttempts_;
    if (peer_ && peer_->sendGreeting(greetingAgentName_, greetingLanguage_)) {
        greetingAvailable_ = false;
        return;
    }
    scheduleGreeting(kGreetingRetryDelay);
}

// --- Canonical turn bridge ----------------------------------------------------------------

bool VoiceCall::canRouteCanonicalTurn() const {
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
    canonicalTurnTimeout_.cancel();
    canonicalTurnTimeout_ =
        async::spawn(scheduler_, canonicalTurnTimeoutJob(weak_from_this(), std::move(*request)));
}

async::Task<void> VoiceCall::canonicalTurnTimeoutJob(std::weak_ptr<VoiceCall> weak,
                                                     CanonicalTurnRequest request) {
    // Cut short or not, the checks below decide.
    static_cast<void>(co_await async::sleep(kCanonicalTurnOverdue));
    const bool cancelled = co_await async::isCancelled();
    if (cancelled) {
        co_return;
    }
    const std::shared_ptr<VoiceCall> self = weak.lock();
    if (!self) {
        co_return;
    }
    self->receiveCanonicalTurnResult(CanonicalTurnResult{
        .type = std::string(CanonicalTurnResult::expectedType),
        .requestID = request.requestID,
        .state = CanonicalTurnResult::State::pending,
        .text = std::nullopt,
    });
}

void VoiceCall::receiveCanonicalTurnResult(const CanonicalTurnResult& result) {
    const std::optional<CanonicalTurn::Output> output =
        canonicalTurn_.receive(result, canRouteCanonicalTurn(), scheduler_.now());
    if (!output) {
        return;
    }
    canonicalTurnTimeout_.cancel();
    canonicalTurnTimeout_ = {};
    if (peer_) {
        peer_->sendCanonicalTurnOutput(*output);
    }
}

// --- Controls and presentation ------------------------------------------------------------

void VoiceCall::toggleMute() {
    if (!acknowledgedMicrophone_ || phase_.get() == Phase::ended) {
        return;
    }
    muted_.set(!muted_.get());
    updateMute();
}

void VoiceCall::updateMute() {
    if (peer_) {
        peer_->setMuted(muted_.get() || !dataReady_);
    }
    if (!muted_.get()) {
        scheduleGreeting(kGreetingDelay);
    } else {
        canonicalTurn_.discard();
        greetingTask_.cancel();
        greetingTask_ = {};
    }
}

void VoiceCall::selectMicrophone(std::optional<std::string> id) {
    if (!acknowledgedMicrophone_ || phase_.get() == Phase::ended || !peer_) {
        return;
    }
    if (id) {
        const auto& offered = microphones_.get();
        const bool known =
            std::any_of(offered.begin(), offered.end(),
                        [&](const audio::MicrophoneDevice& d) { return d.id == *id; });
        if (!known) {
            return;
        }
    }
    if (peer_->selectMicrophone(id)) {
        selectedMicrophoneID_.set(id);
        preferredMicrophoneID_ = id;
        if (id) {
            microphoneDefaults_->setString(microphonePreferenceKey_, *id);
        } else {
            microphoneDefaults_->remove(microphonePreferenceKey_);
        }
        microphoneRequestFailed_ = false;
        microphoneSelectionFailed_.set(false);
    } else {
        microphoneRequestFailed_ = true;
        microphoneSelectionFailed_.set(true);
    }
}

void VoiceCall::setVisible(bool visible) {
    visible_ = visible;
}

void VoiceCall::updatePresentation(std::string locale, std::string appearance) {
    if (appearance_.get() != appearance) {
        appearance_.set(std::move(appearance));
    }
    VoiceCopy updated(std::string_view(locale), bundle_, {});
    if (updated.language() == copy_.get().language()) {
        return;
    }
    copy_.set(std::move(updated));
    if (!captions_.captions().empty()) {
        captions_.relabel(speakers());
    }
}

}  // namespace voicedock
