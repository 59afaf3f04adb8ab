/*
 * Unit tests of NativePeer, driven entirely through the fixture's fakes and virtual clock. Each
 * test prepares a FakeRtcFactory and starts connect. It then plays the far side by delivering
 * connection and channel states, messages and stats, and steps time with advance or runUntilIdle
 * to check what the peer reports. They cover negotiation, readiness in either order, mute, the
 * answer, disconnect and gathering timeouts, and the ways a call ends or fails to set up. They
 * also cover dropping notifications from a replaced connection, the bounded message backlog,
 * sending rules, the speech-level poll, microphone fallback and the Bluetooth route hold.
 */
#include "peer/NativePeer.h"

#include "async/CancelledError.h"
#include "peer/NativePeerFixture.h"
#include "peer/RealtimeMessages.h"
#include "support/JobOutcome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;

// Creating the peer makes no connection, and the calls that need one refuse until connect has run.
TEST_F(NativePeerTest, ConstructionTouchesNothing) {
    EXPECT_TRUE(stack_->made.empty());
    EXPECT_FALSE(peer_->selectMicrophone("mic"));
    EXPECT_FALSE(peer_->sendGreeting("Ava", "English"));
}

// The offer sent to the service is the one holding the candidate, so negotiation waits for
// gathering. The track stays disabled and nothing is ready until the call comes up.
TEST_F(NativePeerTest, ConnectNegotiatesTheCompleteOfferWithASilentTrack) {
    auto factory = stack_->prepare();
    auto outcome = connect();
    ASSERT_TRUE(outcome->succeeded()) << outcome->errorMessage();
    const auto& connection = *factory->connection;
    EXPECT_EQ(connection.trackID, "orvane-microphone");
    EXPECT_EQ(connection.streamIDs, std::vector<std::string>{"orvane-private-voice"});
    EXPECT_EQ(connection.channelLabel, "oai-events");
    EXPECT_EQ(*offers_, std::vector<std::string>{"v=0\r\na=candidate:1\r\n"});
    EXPECT_EQ(connection.remoteSDP, "v=0 answer\r\n");
    EXPECT_FALSE(factory->track->enabled());
    EXPECT_EQ(reports_->ready, 0);
}

class ReadinessOrder : public NativePeerTest, public ::testing::WithParamInterface<bool> {};

// Runs once with the channel opening first and once with the connection first. Readiness needs
// both and is reported once either way.
TEST_P(ReadinessOrder, ReadyOnceWhenConnectedAndOpen) {
    const bool channelFirst = GetParam();
    auto factory = stack_->prepare();
    ASSERT_TRUE(connect()->succeeded());
    auto& connection = *factory->connection;
    if (channelFirst) {
        connection.channel->deliverState(ChannelState::open);
    } else {
        connection.deliverState(State::connected);
    }
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->ready, 0);
    if (channelFirst) {
        connection.deliverState(State::connected);
    } else {
        connection.channel->deliverState(ChannelState::open);
    }
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->ready, 1);
    EXPECT_EQ(reports_->stopRingback, 1);
    EXPECT_TRUE(factory->track->enabled());
    EXPECT_TRUE(peer_->canSendCanonicalTurn());

    // A repeated connected state and 20 s more neither report readiness again nor set off a
    // timeout.
    connection.deliverState(State::connected);
    scheduler_.advance(20s);
    EXPECT_EQ(reports_->ready, 1);
    EXPECT_TRUE(reports_->failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, ReadinessOrder, ::testing::Bool());

// Mute choices made before readiness only take effect at readiness. The unmute at this point
// leaves the track off, and the last choice, muted, is what holds once the call is up.
TEST_F(NativePeerTest, MuteChosenWhileConnectingHoldsAtReadiness) {
    peer_->setMuted(true);
    auto factory = stack_->prepare();
    ASSERT_TRUE(connect()->succeeded());
    peer_->setMuted(false);
    EXPECT_FALSE(factory->track->enabled());  // not before readiness
    peer_->setMuted(true);
    factory->connection->deliverState(State::connected);
    factory->connection->channel->deliverState(ChannelState::open);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(peer_->ready());
    EXPECT_FALSE(factory->track->enabled());
    EXPECT_FALSE(peer_->canSendCanonicalTurn());
    peer_->setMuted(false);
    EXPECT_TRUE(factory->track->enabled());
    EXPECT_TRUE(peer_->canSendCanonicalTurn());
}

// The 15 s count starts at the answer. 5 s plus 9999 ms stays quiet and the next 1 ms fails at
// exactly 15 s, whereas a timer begun at the disconnect would fire 5 s later.
TEST_F(NativePeerTest, NotReadyFifteenSecondsAfterTheAnswerTimesOut) {
    auto factory = stack_->prepare();
    ASSERT_TRUE(connect()->succeeded());
    // A disconnect before readiness starts no second timer and keeps the first message.
    scheduler_.advance(5s);
    factory->connection->deliverState(State::disconnected);
    scheduler_.advance(9999ms);
    EXPECT_TRUE(reports_->failures.empty());
    scheduler_.advance(1ms);
    EXPECT_EQ(reports_->failures,
              std::vector<std::string>{"The native voice connection timed out."});
    EXPECT_TRUE(factory->connection->closed);
    EXPECT_TRUE(factory->connection->channel->closed);
    // The disconnect was reported once as an event; the timeout adds only the failure.
    EXPECT_EQ(reports_->events,
              std::vector<nlohmann::json>{realtime::dataChannelDisconnectedEvent()});
}

TEST_F(NativePeerTest, DisconnectedThenConnectedAgainWithinTheLimitRecovers) {
    auto factory = stack_->prepare();
    // This inbound audio entry gives the speech poll a receiver, so statsRequests shows whether
    // the monitor runs.
    factory->connection->stats = std::vector<RtcStatsEntry>{
        {"in", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.5}, {"packetsReceived", 1}}}};
    connectReady(factory);
    scheduler_.advance(1s);
    const int requestsBefore = factory->connection->statsRequests;
    EXPECT_GT(requestsBefore, 0);

    factory->connection->deliverState(State::disconnected);
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->events,
              std::vector<nlohmann::json>{realtime::dataChannelDisconnectedEvent()});
    // stopRingback counts 1 at readiness and 2 at the disconnect, and the level is reset to 0.
    EXPECT_EQ(reports_->stopRingback, 2);
    EXPECT_EQ(reports_->levels.back(), 0);
    scheduler_.advance(10s);
    EXPECT_EQ(factory->connection->statsRequests, requestsBefore);  // monitor stopped

    factory->connection->deliverState(State::connected);
    scheduler_.runUntilIdle();
    // Reconnecting stops ringback a third time, restarts the poll and clears the loss timer.
    // Readiness is not reported again and no second event is sent.
    EXPECT_EQ(reports_->stopRingback, 3);
    scheduler_.advance(20s);
    EXPECT_TRUE(reports_->failures.empty());
    EXPECT_EQ(reports_->ready, 1);
    EXPECT_GT(factory->connection->statsRequests, requestsBefore);  // monitor resumed
    EXPECT_EQ(reports_->events.size(), 1u);
}

// After readiness, a disconnect that lasts 15 s ends the call as lost and closes the connection.
TEST_F(NativePeerTest, DisconnectedForFifteenSecondsIsLost) {
    auto factory = connectReady();
    factory->connection->deliverState(State::disconnected);
    scheduler_.advance(15s);
    EXPECT_EQ(reports_->failures,
              std::vector<std::string>{"The native voice connection was lost."});
    EXPECT_FALSE(peer_->ready());
    EXPECT_TRUE(factory->connection->closed);
}

class EndingState : public NativePeerTest, public ::testing::WithParamInterface<State> {};

// Failed and closed both end the call at once with one failure, and the 30 s advance shows that no
// timer adds a second.
TEST_P(EndingState, FailedOrClosedConnectionEndsTheCall) {
    auto factory = connectReady();
    factory->connection->deliverState(GetParam());
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->failures, std::vector<std::string>{"The native voice connection ended."});
    EXPECT_TRUE(factory->connection->closed);
    EXPECT_EQ(reports_->levels.back(), 0);
    scheduler_.advance(30s);
    EXPECT_EQ(reports_->failures.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(States, EndingState, ::testing::Values(State::failed, State::closed));

class EndingChannel : public NativePeerTest, public ::testing::WithParamInterface<ChannelState> {};

// A closing or closed channel ends the call with its own message, and turns can no longer be sent.
TEST_P(EndingChannel, ChannelEndingEndsTheCall) {
    auto factory = connectReady();
    factory->connection->channel->deliverState(GetParam());
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->failures,
              std::vector<std::string>{"The native voice event channel ended."});
    EXPECT_FALSE(peer_->canSendCanonicalTurn());
}

INSTANTIATE_TEST_SUITE_P(States,
                         EndingChannel,
                         ::testing::Values(ChannelState::closing, ChannelState::closed));

// 4975 ms plus 25 ms is the 5 s gathering limit: the attempt is still pending after the first step
// and done after the second. The connection is closed and no offer reached the service.
TEST_F(NativePeerTest, GatheringThatNeverCompletesFailsAfterFiveSeconds) {
    auto factory = stack_->prepare();
    factory->connection->gathering = RtcGatheringState::gathering;
    auto outcome = connect();
    scheduler_.advance(4975ms);
    EXPECT_FALSE(outcome->done);
    scheduler_.advance(25ms);
    scheduler_.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->errorMessage(),
              "The native voice connection timed out during network setup.");
    EXPECT_TRUE(factory->connection->closed);
    EXPECT_TRUE(offers_->empty());
}

// With gathering already complete, connect finishes without virtual time moving.
TEST_F(NativePeerTest, CompleteGatheringNeedsNoWait) {
    const auto start = scheduler_.now();
    EXPECT_TRUE(connect()->succeeded());
    EXPECT_EQ(scheduler_.now(), start);
}

// The first attempt waits on gathering. The second, started 100 ms later on an already gathered
// factory, cancels and closes the first. Its own call stays open and is the only one to send an
// offer and become ready.
TEST_F(NativePeerTest, NewConnectDuringGatheringLeavesTheNewerCallAlone) {
    auto first = stack_->prepare();
    first->connection->gathering = RtcGatheringState::gathering;
    auto second = stack_->prepare();
    auto firstOutcome = connect();
    scheduler_.advance(100ms);
    auto secondOutcome = connect();
    scheduler_.advance(25ms);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(firstOutcome->cancelled());
    EXPECT_TRUE(first->connection->closed);
    EXPECT_TRUE(secondOutcome->succeeded());
    EXPECT_FALSE(second->connection->closed);
    EXPECT_EQ(offers_->size(), 1u);

    second->connection->deliverState(State::connected);
    second->connection->channel->deliverState(ChannelState::open);
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->ready, 1);
}

// Closing cancels the waiting attempt, and the cancellation is not reported as a failure.
TEST_F(NativePeerTest, CloseDuringGatheringCancelsTheAttempt) {
    auto factory = stack_->prepare();
    factory->connection->gathering = RtcGatheringState::gathering;
    auto outcome = connect();
    scheduler_.advance(100ms);
    peer_->close();
    scheduler_.advance(25ms);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_TRUE(reports_->failures.empty());
}

// The service's own error text reaches the caller unchanged; the connection is closed and no
// remote description was set.
TEST_F(NativePeerTest, ExchangeFailurePassesThroughAfterClosing) {
    auto factory = stack_->prepare();
    auto outcome = connect(refuse);
    EXPECT_EQ(outcome->errorMessage(), "the service said no");
    EXPECT_TRUE(factory->connection->closed);
    EXPECT_FALSE(factory->connection->remoteSDP);
}

// A fake connection broken in one way, the test's name for it, and the message connect must fail
// with.
struct SetupCase {
    const char* name;
    void (*breakIt)(FakePeerConnection&);
    const char* error;
};

class SetupFailure : public NativePeerTest, public ::testing::WithParamInterface<SetupCase> {};

// Setup errors fail only the connect job: the connection is closed and onFailure is not called.
TEST_P(SetupFailure, FailsConnectWithItsDescription) {
    auto factory = stack_->prepare();
    GetParam().breakIt(*factory->connection);
    auto outcome = connect();
    EXPECT_EQ(outcome->errorMessage(), GetParam().error);
    EXPECT_TRUE(factory->connection->closed);
    EXPECT_TRUE(reports_->failures.empty());
}

// Failing to add the track or make the channel gives the initialize message; a missing offer or a
// rejected description gives the prepare message.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SetupFailure,
    ::testing::Values(SetupCase{"NoSender", [](FakePeerConnection& c) { c.addsTrack = false; },
                                "Could not initialize the native voice connection."},
                      SetupCase{"NoChannel", [](FakePeerConnection& c) { c.makesChannel = false; },
                                "Could not initialize the native voice connection."},
                      SetupCase{"NoOffer", [](FakePeerConnection& c) { c.offer.reset(); },
                                "Could not prepare the native voice connection."},
                      SetupCase{"LocalRejected",
                                [](FakePeerConnection& c) { c.acceptsLocal = false; },
                                "Could not prepare the native voice connection."},
                      SetupCase{"RemoteRejected",
                                [](FakePeerConnection& c) { c.acceptsRemote = false; },
                                "Could not prepare the native voice connection."}),
    [](const auto& param) { return std::string(param.param.name); });

// The first connection's handlers are copied out before the second connect replaces it. Firing
// them afterwards must reach nothing: no failure, no event and no close of the fresh connection.
TEST_F(NativePeerTest, NotificationsOfAnOldConnectionAreDropped) {
    auto old = connectReady();
    const auto oldStateHandler = old->connection->handler;
    const auto oldChannelHandlers = old->connection->channel->handlers;
    auto fresh = stack_->prepare();
    ASSERT_TRUE(connect()->succeeded());
    oldStateHandler(State::failed);
    oldChannelHandlers.stateChanged(ChannelState::closed);
    oldChannelHandlers.message(R"({"type":"stale"})");
    scheduler_.runUntilIdle();
    EXPECT_TRUE(reports_->failures.empty());
    EXPECT_TRUE(reports_->events.empty());
    EXPECT_FALSE(fresh->connection->closed);
}

// Only JSON objects become events: the array and the unparsable text are dropped and the rest keep
// their order. After close the channel is detached, so a late message is not delivered.
TEST_F(NativePeerTest, OnlyObjectMessagesBecomeEventsInOrder) {
    auto factory = connectReady();
    auto& channel = *factory->connection->channel;
    channel.deliverMessage(R"({"type":"a"})");
    channel.deliverMessage("[1]");
    channel.deliverMessage("nope");
    channel.deliverMessage(R"({"type":"b"})");
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->events, (std::vector<nlohmann::json>{{{"type", "a"}}, {{"type", "b"}}}));
    peer_->close();
    channel.deliverMessage(R"({"type":"late"})");  // detached: nothing arrives
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->events.size(), 2u);
}

// Messages delivered while the scheduler is not run pile up in the backlog. With kMessageLimit +
// 10 sent, the first kMessageLimit arrive and the last 10 are dropped, as the final n of
// kMessageLimit - 1 shows.
TEST_F(NativePeerTest, MessagesWaitingForTheMainThreadAreBounded) {
    auto factory = connectReady();
    auto& channel = *factory->connection->channel;
    const auto event = [](std::size_t n, std::size_t padding = 0) {
        return nlohmann::json{{"type", "t"}, {"n", n}, {"pad", std::string(padding, 'x')}}.dump();
    };
    // The main thread is held up while the far side sends on.
    for (std::size_t n = 0; n < MessageBacklog::kMessageLimit + 10; ++n) {
        channel.deliverMessage(event(n));
    }
    scheduler_.runUntilIdle();
    ASSERT_EQ(reports_->events.size(), MessageBacklog::kMessageLimit);
    EXPECT_EQ(reports_->events.back()["n"], MessageBacklog::kMessageLimit - 1);

    // Taken, they make room again; the bytes waiting are bounded too.
    reports_->events.clear();
    constexpr std::size_t kLarge = 256 * 1024;
    std::size_t fitting = 0;
    // waiting sums the sizes of the messages delivered so far. fitting counts those whose running
    // total stays within kByteLimit, which is the number expected to arrive.
    for (std::size_t n = 0, waiting = 0; n < 20; ++n) {
        const std::string message = event(n, kLarge);
        waiting += message.size();
        fitting += waiting <= MessageBacklog::kByteLimit ? 1 : 0;
        channel.deliverMessage(message);
    }
    scheduler_.runUntilIdle();
    // With 256 KiB of padding each, 15 of the 20 fit and the rest are dropped.
    EXPECT_EQ(fitting, 15u);
    EXPECT_EQ(reports_->events.size(), fitting);
    // Once drained, the backlog takes messages again.
    channel.deliverMessage(event(99));
    scheduler_.runUntilIdle();
    EXPECT_EQ(reports_->events.back()["n"], 99);
}

TEST_F(NativePeerTest, SendsOnlyThroughAnOpenUnmutedCall) {
    auto factory = stack_->prepare();
    ASSERT_TRUE(connect()->succeeded());
    factory->connection->deliverState(State::connected);
    scheduler_.runUntilIdle();
    auto& channel = *factory->connection->channel;
    // Connected alone is not enough: sends need the channel open as well as an unmuted call.
    EXPECT_FALSE(peer_->sendGreeting("Ava", "English"));  // channel still connecting
    channel.deliverState(ChannelState::open);
    scheduler_.runUntilIdle();

    peer_->setMuted(true);
    // While muted, a turn output is not sent at all.
    peer_->sendCanonicalTurnOutput({"c1", CanonicalTurnResult::State::completed, "x"});
    EXPECT_FALSE(peer_->sendGreeting("Ava", "English"));
    EXPECT_TRUE(channel.sent.empty());

    peer_->setMuted(false);
    EXPECT_TRUE(peer_->sendGreeting("Ava", "English"));
    peer_->sendCanonicalTurnOutput({"c1", CanonicalTurnResult::State::completed, "x"});
    // A turn output goes out as the output followed by a reply request, so the greeting plus one
    // output makes three messages.
    ASSERT_EQ(channel.sent.size(), 3u);
    EXPECT_EQ(channel.sent[0], realtime::greetingEvent("Ava", "English"));
    EXPECT_EQ(channel.sent[1],
              realtime::turnOutputEvent({"c1", CanonicalTurnResult::State::completed, "x"}));
    EXPECT_EQ(channel.sent[2], realtime::turnReplyEvent());

    channel.acceptsSends = false;  // a refused output suppresses the reply request
    EXPECT_FALSE(peer_->sendGreeting("Ava", "English"));
    peer_->sendCanonicalTurnOutput({"c2", CanonicalTurnResult::State::pending, std::nullopt});
    EXPECT_EQ(channel.sent.size(), 3u);
}

TEST_F(NativePeerTest, ATurnOutputTheChannelRefusesGoesOutAsFailed) {
    auto factory = connectReady();
    auto& channel = *factory->connection->channel;
    // Room for the reply request, not for a long answer.
    channel.maxMessageBytes = realtime::turnReplyEvent().size();
    // An output the channel cannot carry goes out as this: the same call ID, failed, with no text.
    const CanonicalTurn::Output failed{"c1", CanonicalTurnResult::State::failed, std::nullopt};

    // The text alone is maxMessageBytes long, so the whole output exceeds the limit. The failed
    // output and then the reply request, which just fits, go out in its place.
    peer_->sendCanonicalTurnOutput(
        {"c1", CanonicalTurnResult::State::completed, std::string(*channel.maxMessageBytes, 'a')});
    ASSERT_EQ(channel.sent.size(), 2u);
    EXPECT_EQ(channel.sent[0], realtime::turnOutputEvent(failed));
    EXPECT_EQ(channel.sent[1], realtime::turnReplyEvent());

    // A channel that takes nothing gets nothing more.
    channel.acceptsSends = false;
    peer_->sendCanonicalTurnOutput({"c2", CanonicalTurnResult::State::completed, "short"});
    EXPECT_EQ(channel.sent.size(), 2u);
}

// Levels are read from inbound audio stats every 120 ms, and a level counts only when
// packetsReceived has grown since the last poll. A count of 1 gives 0.25, the same 1 again gives
// 0, and 2 gives 0.25 again.
TEST_F(NativePeerTest, SpeechMonitorPollsEveryHundredTwentyMilliseconds) {
    auto factory = stack_->prepare();
    auto& connection = *factory->connection;
    connectReady(factory);
    EXPECT_EQ(reports_->levels.back(), 0);  // no audio receiver yet
    connection.stats = std::vector<RtcStatsEntry>{
        {"in", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.25}, {"packetsReceived", 1}}}};
    scheduler_.advance(120ms);
    EXPECT_EQ(reports_->levels.back(), 0.25);
    scheduler_.advance(120ms);
    EXPECT_EQ(reports_->levels.back(), 0);  // no new packets: stale
    connection.stats->front().members["packetsReceived"] = 2;
    scheduler_.advance(120ms);
    EXPECT_EQ(reports_->levels.back(), 0.25);

    connection.state = State::disconnected;  // seen by the poll before any notification
    connection.stats->front().members["packetsReceived"] = 3;
    // A disconnected state read by the poll forces 0, even though packets grew to 3.
    scheduler_.advance(120ms);
    EXPECT_EQ(reports_->levels.back(), 0);
}

// The device identity ties source 1 to the name desk and source 2 to usb, which the module knows
// as IDs 1 and 2. The preference usb therefore makes it choose 2 at connect, reported once with
// that name.
TEST_F(NativePeerTest, ChosenMicrophoneUnpluggedFallsBackToTheDefault) {
    identity_->add(audio::AudioDeviceRef::source(1), "desk");
    identity_->add(audio::AudioDeviceRef::source(2), "usb");
    auto factory = stack_->prepare();
    auto& module = *factory->module;
    module.inputs = {{"1", "Desk", true}, {"2", "USB", false}};
    std::vector<std::pair<std::optional<std::string>, bool>> seen;
    peer_->observeMicrophones("usb", [&](auto devices, auto selected, bool failed) {
        EXPECT_FALSE(devices.empty());
        seen.emplace_back(selected, failed);
    });
    connectReady(factory);
    EXPECT_EQ(module.chosen, "2");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back().first, "usb");

    module.recordOn("2");
    scheduler_.advance(1s);  // sees the module recording
    // Input 2 is removed while it records. Within the next second the peer reports no selection
    // and no failure, switches to the default input 1 and restarts recording there.
    module.inputs = {{"1", "Desk", true}};
    scheduler_.advance(1s);
    EXPECT_EQ(seen.back(), (std::pair<std::optional<std::string>, bool>{std::nullopt, false}));
    EXPECT_EQ(module.currentInputDevice()->deviceID, "1");
    EXPECT_TRUE(module.recording);  // restarted on the default
}

// With no preference, the module receives no calls at all.
TEST_F(NativePeerTest, ConnectWithoutAChoiceLeavesTheModuleOnItsDefault) {
    identity_->add(audio::AudioDeviceRef::source(1), "desk");
    auto factory = stack_->prepare();
    factory->module->inputs = {{"1", "Desk", true}};
    peer_->observeMicrophones(std::nullopt, [](auto, auto, bool) {});
    connectReady(factory);
    EXPECT_TRUE(factory->module->calls.empty());
}

// With the headset as the default input, connect first opens a record on it to bring up the
// Bluetooth route. Nothing is built on the stack at first, and the attempt succeeds no sooner than
// 300 ms later.
TEST_F(NativePeerTest, BluetoothRouteIsHeldUntilShortlyAfterReadiness) {
    useBluetoothHeadset();
    const auto& input = *inputs_->record;

    auto factory = stack_->prepare();
    const auto start = scheduler_.now();
    auto outcome = connect();
    EXPECT_EQ(input.open, 1);
    EXPECT_TRUE(stack_->made.empty());  // nothing is set up before the route settles
    scheduler_.advance(2s);
    ASSERT_TRUE(outcome->succeeded()) << outcome->errorMessage();
    EXPECT_GE(scheduler_.now() - start, 300ms);
    EXPECT_EQ(input.open, 1);

    factory->connection->deliverState(State::connected);
    factory->connection->channel->deliverState(ChannelState::open);
    scheduler_.runUntilIdle();
    // The hold ends 400 ms after readiness: still open at 399 ms and released at 400 ms. The
    // record was started only on device 1, the default input.
    scheduler_.advance(399ms);
    EXPECT_EQ(input.open, 1);
    scheduler_.advance(1ms);
    EXPECT_EQ(input.open, 0);
    EXPECT_EQ(input.startedOn, std::vector<std::uint32_t>{1});
}

// Closing while the route settles releases the record at once. The attempt ends cancelled without
// ever creating a connection.
TEST_F(NativePeerTest, CloseWhileTheBluetoothRouteSettlesReleasesIt) {
    useBluetoothHeadset();

    auto outcome = connect();
    scheduler_.advance(100ms);
    peer_->close();
    EXPECT_EQ(inputs_->record->open, 0);
    scheduler_.advance(2s);
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_TRUE(stack_->made.empty());
}

}  // namespace
}  // namespace voicedock::peer::testing
