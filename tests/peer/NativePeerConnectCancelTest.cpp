#include "async/Completion.h"
#include "peer/NativePeerFixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;
using Step = FakePeerConnection::Step;

// An answer that arrives only when the caller's job is cancelled.
async::Task<std::string> answerNever(std::shared_ptr<std::vector<std::string>> offers,
                                     std::string offer) {
    offers->push_back(std::move(offer));
    async::Completion<std::string> never;
    const auto answer = co_await never;
    co_return answer.value_or("v=0 answer\r\n");
}

class ConnectCancelTest;

// One wait of `connect` and what the step right after it would have done.
struct WaitCase {
    const char* name;
    // Starts `connect` and brings it into the wait.
    void (*reach)(ConnectCancelTest&);
    // Whether the step after the wait ran anyway.
    bool (*wentOn)(ConnectCancelTest&);
    // Whether the wait comes after the factory was made.
    bool factoryMade;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectCancelTest : public NativePeerTest, public ::testing::WithParamInterface<WaitCase> {
  public:
    void reachWith(Step held) {
        factory->connection->held = held;
        outcome = connect();
        ASSERT_TRUE(factory->connection->holding);
    }

    std::shared_ptr<FakeRtcFactory> factory = stack_->prepare();
    std::shared_ptr<Outcome> outcome;
    using NativePeerTest::connect;
    using NativePeerTest::inputs_;
    using NativePeerTest::offers_;
    using NativePeerTest::scheduler_;
    using NativePeerTest::stack_;
    using NativePeerTest::useBluetoothHeadset;
};

const WaitCase waitCases[] = {
    {"WhileTheBluetoothRouteSettles",
     [](ConnectCancelTest& t) {
         t.useBluetoothHeadset();
         t.outcome = t.connect();
         t.scheduler_.advance(100ms);
         ASSERT_EQ(t.inputs_->record->open, 1);
     },
     [](ConnectCancelTest& t) { return !t.stack_->made.empty() || t.inputs_->record->open > 0; },
     false},
    {"WhileTheOfferIsMade", [](ConnectCancelTest& t) { t.reachWith(Step::createOffer); },
     [](ConnectCancelTest& t) { return t.factory->connection->localSDP.has_value(); }, true},
    {"WhileTheLocalDescriptionIsSet",
     [](ConnectCancelTest& t) { t.reachWith(Step::setLocalOffer); },
     [](ConnectCancelTest& t) { return !t.offers_->empty(); }, true},
    {"WhileCandidatesAreGathered",
     [](ConnectCancelTest& t) {
         t.factory->connection->gathering = RtcGatheringState::gathering;
         t.outcome = t.connect();
         t.scheduler_.advance(100ms);
     },
     [](ConnectCancelTest& t) { return !t.offers_->empty(); }, true},
    {"WhileTheServiceAnswers",
     [](ConnectCancelTest& t) {
         t.outcome = t.connect([offers = t.offers_](std::string offer) {
             return answerNever(offers, std::move(offer));
         });
         ASSERT_EQ(t.offers_->size(), 1u);
     },
     [](ConnectCancelTest& t) { return t.factory->connection->remoteSDP.has_value(); }, true},
    {"WhileTheRemoteDescriptionIsSet",
     [](ConnectCancelTest& t) { t.reachWith(Step::setRemoteAnswer); },
     // The last step: readiness and the connection timer would come next.
     [](ConnectCancelTest& t) { return t.outcome->succeeded(); }, true},
};

TEST_P(ConnectCancelTest, CancellingTheConnectJobInAWaitStopsThereAndUndoesItsSetUp) {
    const WaitCase& wait = GetParam();
    wait.reach(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(outcome->done) << "connect waits";

    jobs_.back().cancel();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(outcome->cancelled()) << outcome->errorMessage();
    EXPECT_FALSE(wait.wentOn(*this));
    if (wait.factoryMade) {
        EXPECT_TRUE(factory->connection->closed);
        EXPECT_TRUE(factory->connection->channel->closed);
        EXPECT_FALSE(factory->track->enabled());
    }
    // Nothing of this attempt is left running: no microphone poll, no connection timer.
    EXPECT_TRUE(scheduler_.idle());
    scheduler_.advance(30s);
    EXPECT_TRUE(reports_->failures.empty());
    EXPECT_EQ(reports_->ready, 0);
}

INSTANTIATE_TEST_SUITE_P(Waits,
                         ConnectCancelTest,
                         ::testing::ValuesIn(waitCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Cancelled before it has done anything, a second `connect` leaves the call it would have
// replaced alone.
TEST_F(NativePeerTest, AConnectCancelledBeforeItsFirstStepLeavesTheCurrentCallAlone) {
    const auto current = connectReady();
    auto outcome = std::make_shared<Outcome>();
    const auto job = async::spawn(
        scheduler_,
        voicedock::testing::recordSharedOutcome(
            runConnect(peer_, [offers = offers_](
                                  std::string offer) { return answer(offers, std::move(offer)); }),
            outcome));
    job.cancel();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_EQ(stack_->made.size(), 1u);
    EXPECT_FALSE(current->connection->closed);
    EXPECT_TRUE(peer_->ready());
    EXPECT_TRUE(current->track->enabled());
}

}  // namespace
}  // namespace voicedock::peer::testing
