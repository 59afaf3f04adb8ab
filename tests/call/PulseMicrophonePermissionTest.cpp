/*
 * Checks PulseMicrophonePermission against a PulseAudio server started for each test. Permission
 * is granted when the server has a microphone, and refused when it has none or no server answers.
 */
#include "call/pulse/PulseMicrophonePermission.h"

#include "async/Job.h"
#include "async/ManualScheduler.h"
#include "audio/PulseDaemon.h"
#include "audio/pulse/PulseConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace voicedock {
namespace {

using namespace std::chrono_literals;

// Writes the permission's answer into shared state that outlives the coroutine, so the caller can
// poll it after spawning.
async::Task<void> ask(MicrophonePermission& permission,
                      std::shared_ptr<std::optional<bool>> answer) {
    *answer = co_await permission.request();
}

// The answer comes from a thread of its own; the job takes it up on the scheduler's thread.
std::optional<bool> answerOf(MicrophonePermission& permission) {
    async::ManualScheduler scheduler;
    auto answer = std::make_shared<std::optional<bool>>();
    // The job handle is discarded; the answer arrives only through the shared optional.
    static_cast<void>(async::spawn(scheduler, ask(permission, answer)));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Drains the scheduler until an answer arrives or 10 s pass, and sleeps briefly so the
    // answering thread can run. On timeout the result is nullopt, which matches neither true nor
    // false in the tests.
    while (!*answer && std::chrono::steady_clock::now() < deadline) {
        scheduler.runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
    return *answer;
}

class PulseMicrophonePermissionTest : public ::testing::Test {
  protected:
    // A failed start aborts the test and shows the daemon's error.
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.error(); }

    audio::testing::PulseDaemon daemon;
};

TEST_F(PulseMicrophonePermissionTest, GrantedWhenTheServerHasAMicrophone) {
    ASSERT_TRUE(daemon.addMicrophone("desk_mic", "Desk Mic"));
    PulseMicrophonePermission permission(std::make_shared<audio::PulseConnection>());
    EXPECT_EQ(answerOf(permission), true);
    // Asked again on every start, with the same answer while nothing changes.
    EXPECT_EQ(answerOf(permission), true);
}

TEST_F(PulseMicrophonePermissionTest, RefusedWithoutAnyInput) {
    PulseMicrophonePermission permission(std::make_shared<audio::PulseConnection>());
    EXPECT_EQ(answerOf(permission), false);
}

TEST_F(PulseMicrophonePermissionTest, RefusedWhenNoServerAnswers) {
    daemon.stop();
    PulseMicrophonePermission permission(std::make_shared<audio::PulseConnection>());
    EXPECT_EQ(answerOf(permission), false);
}

}  // namespace
}  // namespace voicedock
