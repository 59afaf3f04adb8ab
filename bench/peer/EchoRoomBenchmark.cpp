// The same call in the same echo room, made once by the helper's media path and once by Debian's
// headless Chromium (the interop test's answerer page, default audio processing): the speaker's
// sound comes back through the microphone 40 ms late (through a loopback that keeps retuning its
// rate, as module-loopback does by default), the far side speaks for the whole call,
// and what it receives from 10 s to 30 s after it starts speaking is the echo each caller failed
// to cancel (RMS of 100 ms windows, dBFS). Also the CPU each caller took meanwhile, in % of one
// core: the helper process alone (its far side runs in a child), Chromium's whole process tree.
// Needs root (network namespace, private PulseAudio daemon) and the chromium package.

#include "FramedSocket.h"
#include "ProcessCpu.h"
#include "async/CancelledError.h"
#include "async/QtScheduler.h"
#include "audio/PulseDaemon.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseDiscardingInput.h"
#include "peer/BrowserAnswerer.h"
#include "peer/EchoRoom.h"
#include "peer/NativePeer.h"
#include "peer/PrivateNetwork.h"
#include "peer/RoomFarSide.h"
#include "peer/SilentLog.h"
#include "peer/gst/GstRtcStack.h"
#include "support/ProcessTable.h"
#include "support/RunUntil.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;
using Clock = LevelSeries::Clock;

// The far side in a child process, driven by one-line commands: "answer <sdp>", "offer",
// "accept <sdp>", "receiving", "speak", "echo <from> <to>" (steady-clock nanoseconds; replies
// "<median> <p90> <loudest> <windows>").
[[noreturn]] void runFarSide(int fd, std::filesystem::path speech) {
    gst_init(nullptr, nullptr);
    std::unique_ptr<RoomFarSide> farSide;
    while (const auto command = readText(fd)) {
        if (!farSide) {
            farSide = std::make_unique<RoomFarSide>(speech);
        }
        const auto space = command->find(' ');
        const std::string verb = command->substr(0, space);
        const std::string rest = space == std::string::npos ? "" : command->substr(space + 1);
        std::string reply;
        if (verb == "answer") {
            reply = farSide->answer(rest).value_or("");
        } else if (verb == "offer") {
            reply = farSide->offer().value_or("");
        } else if (verb == "accept") {
            reply = farSide->acceptAnswer(rest) ? "ok" : "";
        } else if (verb == "receiving") {
            reply = farSide->receiving() ? "yes" : "no";
        } else if (verb == "speak") {
            farSide->setSpeaking(true);
            reply = "ok";
        } else if (verb == "echo") {
            std::istringstream times(rest);
            long long from = 0;
            long long to = 0;
            times >> from >> to;
            const LevelSeries echo = farSide->received().between(
                Clock::time_point(Clock::duration(from)), Clock::time_point(Clock::duration(to)));
            std::ostringstream values;
            values << echo.percentile(0.5).value_or(0) << ' ' << echo.percentile(0.9).value_or(0)
                   << ' ' << echo.loudest().value_or(0) << ' ' << echo.size();
            reply = values.str();
        }
        writeText(fd, reply);
    }
    farSide.reset();
    _exit(0);
}

class FarSideProcess {
  public:
    FarSideProcess(const std::filesystem::path& speech) {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(sockets[0]);
            runFarSide(sockets[1], speech);
        }
        close(sockets[1]);
        fd_ = sockets[0];
    }
    FarSideProcess(const FarSideProcess&) = delete;
    FarSideProcess& operator=(const FarSideProcess&) = delete;
    ~FarSideProcess() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (pid_ > 0) {
            int status = 0;
            for (int attempt = 0; attempt < 300 && waitpid(pid_, &status, WNOHANG) == 0;
                 ++attempt) {
                usleep(10000);
            }
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }

    int fd() const { return fd_; }
    std::string ask(const std::string& command) {
        if (!writeText(fd_, command)) {
            return "";
        }
        return readText(fd_).value_or("");
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Residual echo and CPU of one caller.
struct CallerResult {
    double median = 0;
    double p90 = 0;
    double loudest = 0;
    double windows = 0;
    double cpuPercent = 0;
};

// Lets the far side speak for the adaptation and the measured span, with the caller's CPU time
// taken around it.
template <typename Wait, typename CpuSeconds>
CallerResult measure(FarSideProcess& farSide, Wait wait, CpuSeconds cpuSeconds) {
    farSide.ask("speak");
    const auto start = Clock::now();
    const double cpuBefore = cpuSeconds();
    wait(kEchoAdaptation + kEchoMeasured + 200ms);
    const double cpu = cpuSeconds() - cpuBefore;
    const auto from = (start + kEchoAdaptation).time_since_epoch().count();
    const auto to = (start + kEchoAdaptation + kEchoMeasured).time_since_epoch().count();
    std::istringstream values(
        farSide.ask("echo " + std::to_string(from) + " " + std::to_string(to)));
    CallerResult result;
    values >> result.median >> result.p90 >> result.loudest >> result.windows;
    result.cpuPercent =
        100.0 * cpu /
        std::chrono::duration<double>(kEchoAdaptation + kEchoMeasured + 200ms).count();
    return result;
}

async::Task<std::string> answerOverSocket(FarSideProcess* farSide, std::string offer) {
    // The far side answers once it has gathered, in well under a second.
    auto answer = farSide->ask("answer " + offer);
    if (answer.empty()) {
        throw std::runtime_error("far side did not answer");
    }
    co_return answer;
}

// CPU seconds of a process and all its descendants, from /proc.
double treeCpuSeconds(pid_t root) {
    const auto processes = voicedock::testing::runningProcesses();
    std::map<pid_t, pid_t> parents;
    for (const auto& process : processes) {
        parents[process.pid] = process.parent;
    }
    double total = 0;
    for (const auto& process : processes) {
        for (pid_t at = process.pid; at > 1; at = parents.count(at) ? parents[at] : 0) {
            if (at == root) {
                total += process.cpuSeconds;
                break;
            }
        }
    }
    return total;
}

// Runs the Qt event loop for `duration`: woken only by what the call posts and its timers.
void runLoopFor(async::Duration duration) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), &loop,
                       &QEventLoop::quit);
    loop.exec();
}

CallerResult helperCall(FarSideProcess& farSide, std::string* failure) {
    // The helper's main thread as the product runs it: an event loop woken by the call's
    // callbacks and timers. A harness polling the queue would count its own wake-ups.
    async::QtScheduler scheduler;
    auto pulseConnection = std::make_shared<audio::PulseConnection>();
    auto ready = std::make_shared<bool>(false);
    auto peer = NativePeer::create(
        {.onReady = [ready] { *ready = true; },
         .onFailure = [failure](std::string text) { *failure = text; },
         .onEvent = [](nlohmann::json) {},
         .onSpeechLevel = [](double) {},
         .onStopRingback = [] {}},
        {scheduler, std::make_shared<gst::GstRtcStack>(scheduler, pulseConnection),
         std::make_shared<audio::PulseDeviceIdentity>(pulseConnection),
         std::make_shared<audio::PulseDiscardingInputFactory>(pulseConnection),
         std::make_shared<SilentLog>()});
    auto job = async::spawn(scheduler, peer->connect([&farSide](std::string offer) {
        return answerOverSocket(&farSide, std::move(offer));
    }));
    // Polled while the call sets up, not while it is measured.
    if (!voicedock::testing::runUntil([&] { return *ready || !failure->empty(); }, 30s) ||
        !*ready) {
        *failure = "the helper's call did not become ready: " + *failure;
        peer->close();
        return {};
    }
    const CallerResult result = measure(farSide, runLoopFor, processCpuSeconds);
    peer->close();
    runLoopFor(200ms);
    return result;
}

CallerResult browserCall(FarSideProcess& farSide, std::string* failure) {
    BrowserAnswerer browser(BrowserAnswerer::Devices::soundServer);
    if (!browser.start(failure)) {
        return {};
    }
    browser.offer(farSide.ask("offer"));
    std::optional<std::string> answer;
    // Chromium's first start in a fresh profile takes a few seconds.
    for (int attempt = 0; attempt < 1200 && !answer; ++attempt) {
        std::this_thread::sleep_for(50ms);
        answer = browser.takeAnswer();
    }
    if (!answer || farSide.ask("accept " + *answer) != "ok") {
        *failure = "the browser's call was not set up";
        return {};
    }
    bool receiving = false;
    for (int attempt = 0; attempt < 200 && !receiving; ++attempt) {
        std::this_thread::sleep_for(50ms);
        receiving = farSide.ask("receiving") == "yes";
    }
    if (!receiving) {
        *failure = "the browser's audio never reached the far side";
        return {};
    }
    const pid_t chromium = browser.browserProcess();
    return measure(
        farSide, [](auto duration) { std::this_thread::sleep_for(duration); },
        [chromium] { return treeCpuSeconds(chromium); });
}

void BM_EchoRoomHelperAndBrowser(benchmark::State& state) {
    PrivateNetwork network;
    audio::testing::PulseDaemon pulse;
    if (!network.enter() || !pulse.start() || !pulse.addSpeaker("speaker") ||
        !pulse.addMicrophone("mic_a", "Desk Mic") ||
        !pulse.pactl({"set-default-sink", "speaker"}) ||
        !pulse.pactl({"set-default-source", "mic_a"})) {
        state.SkipWithError(
            ("set-up failed (needs root): " + network.error() + pulse.error()).c_str());
        return;
    }
    EchoRoom room(pulse);
    // The room as first measured: the loopback's own rate adaptation on.
    if (!room.open("speaker", "feed_mic_a", LoopbackRate::Retuned)) {
        state.SkipWithError(room.error().c_str());
        return;
    }
    // Forked before this process starts GStreamer's threads.
    FarSideProcess helperFarSide(room.agentSpeech());
    FarSideProcess browserFarSide(room.agentSpeech());
    gst_init(nullptr, nullptr);
    int argc = 1;
    char program[] = "voicedock_echo_room_bench";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);

    for (auto _ : state) {
        std::string failure;
        const CallerResult helper = helperCall(helperFarSide, &failure);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        const CallerResult browser = browserCall(browserFarSide, &failure);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        std::printf(
            "\nresidual echo, 10-30 s after the far side starts speaking (dBFS, 100 ms RMS; the\n"
            "loopback retuning its rate)\n"
            "%-10s %8s %8s %8s %8s %8s\n",
            "caller", "median", "p90", "loudest", "windows", "cpu %");
        for (const auto& [name, result] : {std::pair{"helper", helper}, {"chromium", browser}}) {
            std::printf("%-10s %8.1f %8.1f %8.1f %8.0f %8.1f\n", name, result.median, result.p90,
                        result.loudest, result.windows, result.cpuPercent);
        }
        state.counters["helper_echo_median_dBFS"] = helper.median;
        state.counters["helper_echo_p90_dBFS"] = helper.p90;
        state.counters["helper_cpu_percent"] = helper.cpuPercent;
        state.counters["chromium_echo_median_dBFS"] = browser.median;
        state.counters["chromium_echo_p90_dBFS"] = browser.p90;
        state.counters["chromium_cpu_percent"] = browser.cpuPercent;
    }
}

BENCHMARK(BM_EchoRoomHelperAndBrowser)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace voicedock::peer::testing
