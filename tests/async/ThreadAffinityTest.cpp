/*
 * Checks that a ThreadAffinity belongs to the thread that created it. A check from any other
 * thread aborts with a message naming the entry point, and ManualScheduler's timer call is checked
 * the same way. post stays callable from any thread.
 */
#include "async/ManualScheduler.h"
#include "async/ThreadAffinity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace voicedock::async {
namespace {

using namespace std::chrono_literals;

// Runs `call` on a thread of its own, as a GStreamer or PulseAudio callback would.
template <typename Call>
void onAnotherThread(Call call) {
    // Joined before returning, so the call finishes before the caller's next statement.
    std::thread other(call);
    other.join();
}

TEST(ThreadAffinityTest, BelongsToTheThreadThatMadeIt) {
    const ThreadAffinity affinity;
    EXPECT_TRUE(affinity.onOwningThread());
    bool elsewhere = true;
    onAnotherThread([&] { elsewhere = affinity.onOwningThread(); });
    EXPECT_FALSE(elsewhere);
}

TEST(ThreadAffinityDeathTest, ACheckOffTheOwningThreadAbortsNamingTheEntryPoint) {
    // The threadsafe style re-runs the test in a fresh process, which suits tests that start
    // threads of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ThreadAffinity affinity;
    // On the owning thread the check passes silently.
    affinity.check("onTheMainThread");
    EXPECT_DEATH(onAnotherThread([&] { affinity.check("setMuted"); }),
                 "setMuted called off its owning thread");
}

TEST(ThreadAffinityDeathTest, ASchedulerTimerSetFromAnotherThreadAborts) {
    // Without thread checks built in, nothing would abort.
    if (!kThreadChecksEnabled) {
        GTEST_SKIP() << "thread checks are built only into debug and sanitizer builds";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualScheduler scheduler;
    // The message names postAt, the checked entry point that postAfter goes through.
    EXPECT_DEATH(onAnotherThread([&] { scheduler.postAfter(1s, [] {}); }),
                 "postAt called off its owning thread");
    // Posting stays the one call any thread may make.
    bool ran = false;
    onAnotherThread([&] { scheduler.post([&] { ran = true; }); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace voicedock::async
