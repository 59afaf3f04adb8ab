#include "HelperEnvironment.h"
#include "HelperProcess.h"
#include "TestVoiceService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits, reading the helper's output, until `done` holds or `limit` has passed.
bool eventually(HelperProcess& helper,
                const std::function<bool()>& done,
                std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        helper.readFor(20ms);
    }
    return true;
}

class LifecycleProcess : public ::testing::Test {
  protected:
    // Launched, with its grant maintenance running: the event stream has been asked for.
    void launch(HelperProcess& helper) {
        ASSERT_TRUE(helper.write(service.launchLine(rightDock())));
        ASSERT_TRUE(eventually(helper, [&] { return service.count("events") > 0; }));
    }

    void expectOneEndNoticeAndExitZero(HelperProcess& helper) {
        EXPECT_EQ(helper.wait(), 0);
        const auto ends = service.requestsTo("end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(ends[0].body)["reason"], "user_ended");
        EXPECT_EQ(ends[0].header("Authorization"),
                  std::string("Bearer ") + TestVoiceService::kToken);
        // The call never started: ending it tells the host its ringback is over, once.
        EXPECT_EQ(helper.output(), "ringback-stop\n");
    }

    TestVoiceService service;
};

TEST_F(LifecycleProcess, EndOfInputSendsOneEndNoticeAndExitsWithZero) {
    HelperProcess helper(helperEnvironment());
    launch(helper);
    helper.closeInput();
    expectOneEndNoticeAndExitZero(helper);
}

// The open file description's flags of a descriptor of `pid`, as /proc shows them.
std::optional<int> descriptionFlags(pid_t pid, int fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string name;
    std::string value;
    while (info >> name >> value) {
        if (name == "flags:") {
            return std::stoi(value, nullptr, 8);
        }
    }
    return std::nullopt;
}

// The host's pipes, and with `2>&1` standard error, share their descriptions with the helper's
// standard output: writing to the host must not make them non-blocking.
TEST_F(LifecycleProcess, StandardOutputAndErrorStayBlocking) {
    HelperProcess helper(helperEnvironment());
    launch(helper);
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        const auto flags = descriptionFlags(helper.pid(), fd);
        ASSERT_TRUE(flags) << fd;
        EXPECT_EQ(*flags & O_NONBLOCK, 0) << fd;
    }
    helper.closeInput();
    expectOneEndNoticeAndExitZero(helper);
}

class TerminationSignal : public LifecycleProcess, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignal, IsPutOffUntilTheEndNoticeIsSentThenExitsWithZero) {
    HelperProcess helper(helperEnvironment());
    launch(helper);
    helper.signal(GetParam());
    expectOneEndNoticeAndExitZero(helper);
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         TerminationSignal,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

TEST_F(LifecycleProcess, TwoQuitsAtOnceSendOneEndNotice) {
    HelperProcess helper(helperEnvironment());
    launch(helper);
    helper.signal(SIGTERM);
    helper.closeInput();
    helper.signal(SIGINT);
    expectOneEndNoticeAndExitZero(helper);
}

TEST_F(LifecycleProcess, AQuitRightAfterTheLaunchLineStillSendsTheEndNotice) {
    HelperProcess helper(helperEnvironment());
    ASSERT_TRUE(helper.write(service.launchLine(rightDock())));
    helper.closeInput();
    expectOneEndNoticeAndExitZero(helper);
}

TEST(LifecycleUnreachableService, AServiceThatNeverAnswersDelaysTheExitByAboutThreeSeconds) {
    SilentListener silent;
    HelperProcess helper(helperEnvironment());
    ASSERT_TRUE(helper.write(launchLineFor("https://127.0.0.1:" + std::to_string(silent.port()),
                                           rightDock(), TestCertificates::get().caPEM)));
    std::this_thread::sleep_for(500ms);
    const auto quitAt = Clock::now();
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
    const auto delay = Clock::now() - quitAt;
    EXPECT_LE(delay, 4s) << std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    EXPECT_GE(silent.accepted(), 1);
}

TEST(LifecycleUnreachableService,
     ASecondTerminationRequestWaitsForTheEndNoticeAtMostAboutThreeSeconds) {
    SilentListener silent;
    HelperProcess helper(helperEnvironment());
    ASSERT_TRUE(helper.write(launchLineFor("https://127.0.0.1:" + std::to_string(silent.port()),
                                           rightDock(), TestCertificates::get().caPEM)));
    std::this_thread::sleep_for(500ms);
    const auto firstAt = Clock::now();
    helper.signal(SIGTERM);
    helper.readFor(200ms);
    helper.signal(SIGTERM);
    EXPECT_EQ(helper.wait(), 0);
    EXPECT_LE(Clock::now() - firstAt, 4s);
    EXPECT_GE(Clock::now() - firstAt, 2s) << "the end notice was cut short";
}

TEST(LifecycleUnreachableService, AClosedPortEndsTheHelperAtOnce) {
    HelperProcess helper(helperEnvironment());
    ASSERT_TRUE(helper.write(launchLineFor("https://127.0.0.1:" + std::to_string(closedLocalPort()),
                                           rightDock(), TestCertificates::get().caPEM)));
    const auto quitAt = Clock::now();
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
    EXPECT_LE(Clock::now() - quitAt, 2s);
}

TEST_F(LifecycleProcess, DiagnosticsAreSilentUnlessTurnedOn) {
    HelperProcess quiet(helperEnvironment());
    launch(quiet);
    quiet.closeInput();
    EXPECT_EQ(quiet.wait(), 0);
    EXPECT_EQ(quiet.errors().find("voicedock."), std::string::npos) << quiet.errors();
}

TEST_F(LifecycleProcess, DiagnosticsTellPhasesAndStatusesButNeverTheSecrets) {
    HelperProcess helper(helperEnvironment("offscreen", "voicedock.*=true"));
    launch(helper);
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
    const std::string& errors = helper.errors();
    EXPECT_NE(errors.find("voicedock.front: POST end"), std::string::npos) << errors;
    EXPECT_NE(errors.find("answered 200"), std::string::npos) << errors;
    EXPECT_NE(errors.find("voicedock.dock: no X11 window server"), std::string::npos) << errors;
    EXPECT_NE(errors.find("voicedock.call: phase ended"), std::string::npos) << errors;
    EXPECT_NE(errors.find("voicedock.call: texts in en from /"), std::string::npos) << errors;
    EXPECT_EQ(errors.find(TestVoiceService::kToken), std::string::npos);
    EXPECT_EQ(errors.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(errors.find(TestVoiceService::kSessionID), std::string::npos);
}

TEST(LifecycleDiagnostics, ARefusedLaunchLineWritesNothingEvenWithDiagnosticsOn) {
    HelperProcess helper(helperEnvironment("offscreen", "voicedock.*=true"));
    nlohmann::json dock = rightDock();
    dock["width"] = 0;
    helper.write(launchLineFor("https://127.0.0.1:9", dock));
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 1);
    EXPECT_EQ(helper.output(), "");
    EXPECT_EQ(helper.errors(), "");
}

}  // namespace
}  // namespace voicedock::testing
