#include "HelperEnvironment.h"
#include "HelperProcess.h"
#include "SimulatedService.h"
#include "front/qt/LocalHttpsServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits, reading the helper's output, until `done` holds or `limit` has passed.
bool eventually(Subprocess& helper,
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
    void launch(Subprocess& helper) {
        ASSERT_TRUE(helper.write(service.launchLine(rightDock())));
        ASSERT_TRUE(eventually(helper, [&] { return service.count(sim::Endpoint::events) > 0; }));
    }

    void expectOneEndNoticeAndExitZero(HelperProcess& helper) {
        EXPECT_EQ(helper.wait(), 0);
        const auto ends = service.simulator().requestsTo(sim::Endpoint::end);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(ends[0].body)["reason"], "user_ended");
        EXPECT_EQ(ends[0].token, SimulatedService::kToken);
        // The call never started: ending it tells the host its ringback is over, once.
        EXPECT_EQ(helper.output(), "ringback-stop\n");
    }

    SimulatedService service;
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

// The host's death ends the input, also while another process holds the write end of the
// helper's standard input, as a grandchild of the host that inherited it would: here the test
// holds it, and a shell is the host.
class HostDeath : public LifecycleProcess {
  protected:
    void SetUp() override {
        // The orphaned helper comes to this process, which can then wait for it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        host_ = std::make_unique<Subprocess>(
            std::vector<std::string>{
                "/bin/sh",
                "-c",  // Without job control, an asynchronous command's input would be /dev/null.
                R"(exec 3<&0; "$1" <&3 3<&- & echo "helper $!" >&2; exec sleep 600 3<&-)", "sh",
                HelperProcess::binary()},
            Subprocess::environmentChanged(helperEnvironment()));
        ASSERT_TRUE(host_->waitForErrors("\n", 5s));
        helper_ = std::stoi(host_->errors().substr(host_->errors().find(' ') + 1));
    }

    void TearDown() override {
        if (helper_ > 0 && ::waitpid(helper_, nullptr, WNOHANG) == 0) {
            ::kill(helper_, SIGKILL);
            ::waitpid(helper_, nullptr, 0);
        }
    }

    void killHost() {
        host_->signal(SIGKILL);
        ASSERT_TRUE(host_->wait(5s));
    }

    // The helper's exit status, reading what it writes meanwhile (into the host's pipes).
    std::optional<int> helperStatus(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(helper_, &status, WNOHANG) == helper_) {
                helper_ = -1;
                host_->readFor(100ms);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            host_->readFor(20ms);
        }
        return std::nullopt;
    }

    std::unique_ptr<Subprocess> host_;
    pid_t helper_ = -1;
};

TEST_F(HostDeath, MidCallEndsTheCallAsTheEndOfInputWould) {
    ASSERT_TRUE(host_->write(service.launchLine(rightDock())));
    ASSERT_TRUE(eventually(*host_, [&] { return service.count(sim::Endpoint::events) > 0; }));
    killHost();
    EXPECT_EQ(helperStatus(6s), 0);
    EXPECT_EQ(service.count(sim::Endpoint::end), 1u);
    EXPECT_EQ(host_->output(), "ringback-stop\n");
}

TEST_F(HostDeath, BeforeTheLaunchLineEndsTheHelperWithNothingWritten) {
    host_->readFor(300ms);
    killHost();
    EXPECT_EQ(helperStatus(2s), 1);
    EXPECT_EQ(host_->output(), "");
}

// The token stays out of core dumps and away from other processes of the same user once the
// launch line is read: /proc shows a process that may not be dumped as root's.
TEST_F(LifecycleProcess, TheHelperCannotBeDumpedOnceItHasTheLaunchLine) {
    constexpr uid_t kNobody = 65534;
    HelperProcess::Environment environment = helperEnvironment();
    Subprocess helper({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       HelperProcess::binary()},
                      Subprocess::environmentChanged(environment));
    const auto procOwner = [&helper] {
        struct stat info {};
        return ::stat(("/proc/" + std::to_string(helper.pid()) + "/status").c_str(), &info) == 0
                   ? std::optional<uid_t>(info.st_uid)
                   : std::nullopt;
    };
    ASSERT_TRUE(eventually(
        helper, [&] { return procOwner() == kNobody; }, 5s))
        << "the helper runs as nobody and may be dumped while it waits";
    ASSERT_TRUE(helper.write(service.launchLine(rightDock())));
    ASSERT_TRUE(eventually(helper, [&] { return service.count(sim::Endpoint::events) > 0; }));
    EXPECT_EQ(procOwner(), 0u);
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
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

// A service that answers the end notice one byte a second must not hold the exit, nor turn
// every later termination request into "cancel": the quit has one deadline, whatever the
// transfer's own timeout makes of the bytes.
TEST(LifecycleTricklingService, TheQuitEndsWithinTheEndWindowWhateverTheServiceSends) {
    LocalHttpsServer server("127.0.0.1", TestCertificates::get().server);
    server.respond([&server](const httplib::Request& request, httplib::Response& response) {
        const bool events = request.path.ends_with("/events");
        if (!request.path.ends_with("/end")) {
            response.status = 200;
            response.set_content(events ? "" : "{}", "application/json");
            return;
        }
        response.status = 200;
        response.set_chunked_content_provider("application/json",
                                              [&server](std::size_t, httplib::DataSink& sink) {
                                                  if (server.stopping() || !sink.is_writable()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  std::this_thread::sleep_for(1s);
                                                  return sink.write(" ", 1);
                                              });
    });
    HelperProcess helper(helperEnvironment());
    ASSERT_TRUE(helper.write(launchLineFor("https://127.0.0.1:" + std::to_string(server.port()),
                                           rightDock(), TestCertificates::get().caPEM)));
    const auto asked = [&server](std::string_view endpoint) {
        int count = 0;
        for (const ReceivedRequest& request : server.requests()) {
            count += request.path.ends_with(endpoint) ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(eventually(helper, [&] { return asked("/events") > 0; }));
    const auto firstAt = Clock::now();
    helper.signal(SIGTERM);
    helper.readFor(1500ms);
    helper.signal(SIGTERM);
    EXPECT_EQ(helper.wait(10s), 0);
    const auto took = Clock::now() - firstAt;
    EXPECT_LE(took, 4s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_EQ(asked("/end"), 1);
    // Queued lines still reach the host.
    EXPECT_EQ(helper.output(), "ringback-stop\n");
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

// GLib's debug messages asked for in the environment: the libraries under the helper have
// things to say, and say them only in the helper's own diagnostics.
HelperProcess::Environment talkativeLibraries(const std::optional<std::string>& logging) {
    HelperProcess::Environment environment = helperEnvironment("offscreen", logging);
    environment.push_back({"G_MESSAGES_DEBUG", "all"});
    return environment;
}

TEST_F(LifecycleProcess, NothingIsWrittenToStandardErrorUnlessAsked) {
    HelperProcess quiet(talkativeLibraries(std::nullopt));
    launch(quiet);
    quiet.closeInput();
    EXPECT_EQ(quiet.wait(), 0);
    EXPECT_EQ(quiet.errors(), "");
}

TEST_F(LifecycleProcess, TheLibrariesMessagesComeUnderTheToolkitCategory) {
    HelperProcess helper(talkativeLibraries("voicedock.toolkit=true"));
    launch(helper);
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
    EXPECT_NE(helper.errors().find(" voicedock.toolkit: [glib "), std::string::npos)
        << helper.errors();
    EXPECT_EQ(helper.errors().find("voicedock.front"), std::string::npos) << helper.errors();
}

// Every line starts with the seconds since the helper started, to the millisecond.
void expectTimeStamped(const std::string& errors) {
    static const std::regex stamped(R"(^\d+\.\d{3} voicedock\.[a-z]+: .*$)");
    std::istringstream lines(errors);
    std::string line;
    double previous = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        const double seconds = std::stod(line);
        EXPECT_GE(seconds, previous) << line;
        previous = seconds;
    }
}

// A host that never reads the helper's standard error, with its pipe already full: the helper
// neither waits for it nor loses its output lines.
TEST_F(LifecycleProcess, AStandardErrorNobodyReadsHoldsNothingUp) {
    char directory[] = "/tmp/voicedock-e2e-fifo-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string fifo = std::string(directory) + "/stderr";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and never read, and filled up.
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    const std::string block(4096, 'x');
    while (::write(held, block.data(), block.size()) > 0) {
    }
    Subprocess helper({"/bin/sh", "-c", R"(exec "$1" 2>"$2")", "sh", HelperProcess::binary(), fifo},
                      Subprocess::environmentChanged(talkativeLibraries("voicedock.*=true")));
    launch(helper);
    helper.closeInput();
    EXPECT_EQ(helper.wait(10s), 0);
    EXPECT_EQ(service.count(sim::Endpoint::end), 1u);
    EXPECT_EQ(helper.output(), "ringback-stop\n");
    ::close(held);
    std::filesystem::remove_all(directory);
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
    EXPECT_EQ(errors.find(SimulatedService::kToken), std::string::npos);
    EXPECT_EQ(errors.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(errors.find(SimulatedService::kSessionID), std::string::npos);
    expectTimeStamped(errors);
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
