#include "peer/PeerCallHarness.h"

#include "async/CancelledError.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace voicedock::peer::testing {
namespace {

// How often each shape runs: a few times here, many under AddressSanitizer in scripts/soak.
int repeats() {
    const char* text = std::getenv("VOICEDOCK_TEARDOWN_REPEATS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 3;
}

// How the far side goes on after the caller refused its answer.
enum class FarSide { keepsTalking, shutsDown };

// The provider's answer with its last media section cut off: webrtcbin refuses it (the
// sections no longer match the offer), while the provider, which applied its own answer, goes
// on checking and talking to the caller.
async::Task<std::string> truncatedAnswer(TestProvider* provider, FarSide after, std::string offer) {
    auto answer = provider->answer(offer);
    if (!answer) {
        throw std::runtime_error("the provider could not answer");
    }
    const auto last = answer->rfind("\r\nm=");
    if (last == std::string::npos) {
        throw std::runtime_error("an answer without media");
    }
    if (after == FarSide::shutsDown) {
        provider->shutdown();
    }
    co_return answer->substr(0, last + 2);
}

class NativePeerTeardown : public PeerCallTest, public ::testing::WithParamInterface<FarSide> {};

// Each refused call is torn down while the next one is set up, as the call's reconnection does.
TEST_P(NativePeerTeardown, RefusedAnswersAreTornDownBesideTheNextCallsSetUp) {
    auto peer = makePeer();
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestProvider refusing;
        ASSERT_TRUE(refusing.valid());
        auto refused = connect(peer, [&refusing](std::string offer) {
            return truncatedAnswer(&refusing, GetParam(), std::move(offer));
        });
        ASSERT_TRUE(runUntil([&] { return refused->done; }));
        EXPECT_EQ(refused->errorMessage(), "Could not prepare the native voice connection.");
        // The far side goes on meanwhile.
        runFor(std::chrono::milliseconds(300));

        TestProvider answering;
        const int readyBefore = reports_->ready;
        auto next = connect(peer, answeredBy(answering));
        ASSERT_TRUE(runUntil([&] { return reports_->ready == readyBefore + 1; }))
            << next->errorMessage();
        peer->close();
    }
    EXPECT_TRUE(reports_->failures.empty());
}

INSTANTIATE_TEST_SUITE_P(FarSides,
                         NativePeerTeardown,
                         ::testing::Values(FarSide::keepsTalking, FarSide::shutsDown),
                         [](const auto& row) {
                             return row.param == FarSide::keepsTalking ? "KeepsTalking"
                                                                       : "ShutsDown";
                         });

}  // namespace
}  // namespace voicedock::peer::testing
