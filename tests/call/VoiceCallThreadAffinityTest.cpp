#include "call/VoiceCallTest.h"

#include <thread>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using VoiceCallDeathTest = VoiceCallTest;

// A peer callback that forgot to post to the main thread reaches the call from a streaming
// thread; the call's entry points refuse it loudly instead of racing the main thread.
TEST_F(VoiceCallDeathTest, AnOperationFromAnotherThreadAborts) {
    if (!async::kThreadChecksEnabled) {
        GTEST_SKIP() << "thread checks are built only into debug and sanitizer builds";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    goLive();
    EXPECT_DEATH(
        {
            std::thread streaming([this] { call->toggleMute(); });
            streaming.join();
        },
        "toggleMute called off its owning thread");
    call->toggleMute();
    EXPECT_TRUE(call->muted());
}

}  // namespace
}  // namespace voicedock::testing
