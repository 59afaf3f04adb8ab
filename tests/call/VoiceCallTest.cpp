/*
 * Builds the shared fixture for voice call tests: each test gets a VoiceCall wired to a fake
 * service, a fake peer factory, a fake microphone permission and in-memory defaults, all driven by
 * a manual scheduler, so time moves only when a test settles or advances it. create() first
 * finishes any earlier call. It then registers an observer that records every property
 * notification and, for phase notifications, the phase read at that moment; phaseTrail() appends
 * the current phase to that record. connectPeer() and goLive() step a call through start and peer
 * readiness, endCall() runs end() inside a spawned job, and the free functions build JSON in the
 * shapes the provider and the watch stream send.
 */
#include "call/VoiceCallTest.h"

#include "async/Job.h"

#include <algorithm>

namespace voicedock::testing {

using namespace std::chrono_literals;

namespace {

// Wraps end() in a coroutine so its completion can be seen; the flag is a shared_ptr so it
// outlives the spawned job and the fixture can read it after settling.
async::Task<void> awaitEnd(std::shared_ptr<VoiceCall> call,
                           bool notifyServer,
                           std::shared_ptr<bool> done) {
    co_await call->end(notifyServer);
    *done = true;
}

}  // namespace

// Used by SetUp; its session ID matches the one watchEvent puts on every watch event.
VoiceGrant VoiceCallTest::defaultGrant() {
    VoiceGrant grant;
    grant.baseURL = *WebURL::parse("https://voice.test/api");
    grant.sessionID = "S1";
    grant.accessToken = "T0";
    grant.agentName = "Mira";
    grant.preferredLanguage = "de";
    grant.locale = "en";
    return grant;
}

void VoiceCallTest::SetUp() {
    create(defaultGrant());
}

void VoiceCallTest::TearDown() {
    finish();
}

// Order matters: the old call is finished before fresh fakes replace the ones it still references,
// and captured output is discarded so a test sees only lines from this call. Ownership of the
// permission fake moves into the call's environment; the fixture keeps only the raw pointer, which
// finish() clears after dropping the call.
void VoiceCallTest::create(VoiceGrant grant) {
    finish();
    output.discard();
    service = std::make_shared<FakeVoiceService>();
    peers = std::make_shared<FakePeerFactory>(scheduler);
    auto microphonePermission = std::make_unique<FakeMicrophonePermission>();
    permission = microphonePermission.get();
    const HostWriter writer = output.writer();
    call = VoiceCall::create(
        std::move(grant), [writer] { writer.writeRingbackStop(); },
        [writer](const CanonicalTurnRequest& request) { writer.writeTurnRequest(request); },
        VoiceCall::Environment{
            .scheduler = scheduler,
            .httpClient = FakeVoiceService::client(service),
            .makePeer = FakePeerFactory::factory(peers),
            .requestMicrophone = std::move(microphonePermission),
            .microphoneDefaults = std::make_unique<MemoryUserDefaults>(storedDefaults),
            .preferredLanguages = preferredLanguages,
            .bundle = ResourceBundle::main(),
        });
    notifications.clear();
    phasesBefore.clear();
    // The phase is read inside the notification, so each entry in phasesBefore is the value
    // current when that phase change was announced.
    subscription_ = call->observe([this](Property property) {
        notifications.push_back(property);
        if (property == Property::phase) {
            phasesBefore.push_back(call->phase());
        }
    });
}

void VoiceCallTest::finish() {
    // create() calls finish() before any call exists, hence the early return.
    if (!call) {
        return;
    }
    subscription_.reset();
    // The loops and the permission question hold the call: end them so it can go.
    permission->abandon();
    // The completion flag is dropped; the settle below lets the end job run as far as it can
    // without virtual time passing.
    static_cast<void>(endCall(false));
    settle();
    call.reset();
    permission = nullptr;
    // Settling again after the reset lets any jobs released by dropping the call run before a new
    // call is made.
    settle();
}

FakePeer& VoiceCallTest::connectPeer() {
    // A granted answer is queued before start(), so the microphone request made during start is
    // answered yes.
    permission->answers.push_back(true);
    call->start();
    settle();
    return peers->last();
}

FakePeer& VoiceCallTest::goLive() {
    FakePeer& peer = connectPeer();
    peer.ready();
    settle();
    return peer;
}

std::shared_ptr<bool> VoiceCallTest::endCall(bool notifyServer) {
    auto done = std::make_shared<bool>(false);
    // The end runs on the scheduler as a job, and only one settle follows, so the flag is true
    // only if end() completed without virtual time having to pass.
    static_cast<void>(async::spawn(scheduler, awaitEnd(call, notifyServer, done)));
    settle();
    return done;
}

std::vector<Phase> VoiceCallTest::phaseTrail() const {
    // Copies the recorded phases so the trail can end with the current phase without changing the
    // record.
    std::vector<Phase> trail = phasesBefore;
    trail.push_back(call->phase());
    return trail;
}

std::size_t VoiceCallTest::notificationsOf(Property property) const {
    return static_cast<std::size_t>(
        std::count(notifications.begin(), notifications.end(), property));
}

// A non-object `members`, including the default null, becomes an empty object; "type" is set last
// so it overrides any type key in members.
nlohmann::json providerEvent(const std::string& type, nlohmann::json members) {
    nlohmann::json event = members.is_object() ? std::move(members) : nlohmann::json::object();
    event["type"] = type;
    return event;
}

nlohmann::json agentDelta(const std::string& item, const std::string& text) {
    return providerEvent("response.output_audio_transcript.delta",
                         {{"item_id", item}, {"delta", text}});
}

nlohmann::json agentDone(const std::string& item, const std::string& transcript) {
    return providerEvent("response.output_audio_transcript.done",
                         {{"item_id", item}, {"transcript", transcript}});
}

// Every event carries session ID S1, the one defaultGrant uses.
nlohmann::json watchEvent(const std::string& type, nlohmann::json payload) {
    return {{"type", type}, {"voice_session_id", "S1"}, {"payload", std::move(payload)}};
}

}  // namespace voicedock::testing
