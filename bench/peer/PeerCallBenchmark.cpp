// One call on loopback inside a private network namespace: NativePeer against a webrtcbin far
// side that runs in a child process, so that this process's CPU time and memory are the
// helper side's alone. Measures the time from `connect` to ready, then 30 s of two-way audio
// (a tone each way). Needs root (network namespace, private PulseAudio daemon).

#include "FramedSocket.h"
#include "ProcessCpu.h"
#include "async/CancelledError.h"
#include "audio/PulseDaemon.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseDiscardingInput.h"
#include "peer/NativePeer.h"
#include "peer/PrivateNetwork.h"
#include "peer/SilentLog.h"
#include "peer/TestProvider.h"
#include "peer/gst/GstRtcStack.h"
#include "support/RunUntil.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;

// The CPU percentage counter below divides by 30.0, so it matches the audio span only while this
// stays 30 s.
constexpr auto kAudioTime = 30s;

// The far side: answers one offer, plays its tone and a tone into the helper's microphone,
// and stays until the helper hangs up.
[[noreturn]] void runFarSide(int fd) {
    gst_init(nullptr, nullptr);
    // A live 660 Hz sine at half volume into the pulse device feed_mic_a, the tone fed into the
    // helper's microphone.
    GstElement* microphoneTone = gst_parse_launch(
        "audiotestsrc is-live=true wave=sine freq=660 volume=0.5 ! audioconvert ! "
        "audioresample ! pulsesink device=feed_mic_a",
        nullptr);
    gst_element_set_state(microphoneTone, GST_STATE_PLAYING);
    TestProvider provider;
    // Only one offer is answered; when the provider gives none, an empty text goes back, which
    // exchangeOverSocket treats as failure.
    if (const auto offer = readText(fd)) {
        writeText(fd, provider.answer(*offer).value_or(""));
    }
    char ignored = 0;
    // Reads until the parent closes its end (read returns 0) or errors, discarding bytes; this is
    // how the hang-up is seen.
    while (read(fd, &ignored, 1) > 0) {
    }
    provider.shutdown();
    gst_element_set_state(microphoneTone, GST_STATE_NULL);
    // _exit skips the atexit handlers and static destructors copied from the parent by fork.
    _exit(0);
}

// When the complete offer went out and when the answer came back.
struct ExchangeTimes {
    std::chrono::steady_clock::time_point offered;
    std::chrono::steady_clock::time_point answered;
};

async::Task<std::string> exchangeOverSocket(int fd,
                                            std::shared_ptr<ExchangeTimes> times,
                                            std::string offer) {
    // Stamped when connect hands over the complete offer, so it marks when gathering finished.
    times->offered = std::chrono::steady_clock::now();
    if (!writeText(fd, offer)) {
        throw std::runtime_error("far side gone");
    }
    // The answer comes once the far side has gathered; poll without blocking the loop.
    for (int attempt = 0; attempt < 400; ++attempt) {
        // A zero timeout keeps poll from blocking; waiting happens in async::sleep so the
        // scheduler keeps running the call.
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 0) > 0) {
            auto answer = readText(fd);
            if (!answer || answer->empty()) {
                throw std::runtime_error("far side did not answer");
            }
            times->answered = std::chrono::steady_clock::now();
            co_return *answer;
        }
        // sleep yields false when the task is cancelled, which ends the exchange with
        // CancelledError.
        const bool slept = co_await async::sleep(5ms);
        if (!slept) {
            throw async::CancelledError();
        }
    }
    throw std::runtime_error("far side did not answer in time");
}

struct Ready {
    bool ready = false;
    std::string failure;
};

// Errors from the exchange or connect land in state->failure, where the readiness loop in the
// benchmark can see them.
async::Task<void> connectPeer(std::shared_ptr<NativePeer> peer,
                              int fd,
                              std::shared_ptr<ExchangeTimes> times,
                              std::shared_ptr<Ready> state) {
    try {
        VoicePeer::Exchange exchange = [fd, times](std::string offer) {
            return exchangeOverSocket(fd, times, offer);
        };
        co_await peer->connect(std::move(exchange));
    } catch (const std::exception& error) {
        state->failure = error.what();
    }
}

void BM_OneCallOnLoopback(benchmark::State& state) {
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
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    // Forked before this process starts GStreamer's threads.
    const pid_t farSide = fork();
    // runFarSide never returns, so the child never reaches the parent's code below.
    if (farSide == 0) {
        close(sockets[0]);
        runFarSide(sockets[1]);
    }
    // The parent drops the child's end so that closing fd later makes the child's read return 0.
    close(sockets[1]);
    const int fd = sockets[0];

    gst_init(nullptr, nullptr);
    for (auto _ : state) {
        async::ManualScheduler scheduler(async::BootClock::now());
        // The predicate never holds, so runFor always runs the scheduler for the whole duration at
        // real-time pace.
        const auto runFor = [&scheduler](async::Duration duration) {
            static_cast<void>(voicedock::testing::runUntil(
                scheduler, [] { return false; }, duration, voicedock::testing::Pace::realTime));
        };
        auto pulseConnection = std::make_shared<audio::PulseConnection>();
        auto readiness = std::make_shared<Ready>();
        auto levels = std::make_shared<double>(0);
        // The speech-level callback keeps the highest level reported, shown later as
        // far_side_level_seen.
        auto peer = NativePeer::create(
            {.onReady = [readiness] { readiness->ready = true; },
             .onFailure = [readiness](std::string text) { readiness->failure = text; },
             .onEvent = [](nlohmann::json) {},
             .onSpeechLevel = [levels](double level) { *levels = std::max(*levels, level); },
             .onStopRingback = [] {}},
            {scheduler, std::make_shared<gst::GstRtcStack>(scheduler, pulseConnection),
             std::make_shared<audio::PulseDeviceIdentity>(pulseConnection),
             std::make_shared<audio::PulseDiscardingInputFactory>(pulseConnection),
             std::make_shared<SilentLog>()});

        const auto start = std::chrono::steady_clock::now();
        auto times = std::make_shared<ExchangeTimes>();
        auto job = async::spawn(scheduler, connectPeer(peer, fd, times, readiness));
        const bool ready = voicedock::testing::runUntil(
            scheduler, [&] { return readiness->ready || !readiness->failure.empty(); }, 30s,
            voicedock::testing::Pace::realTime);
        const auto readyAfter = std::chrono::steady_clock::now() - start;
        // Stops both on the 30 s timeout and on a failure reported before ready.
        if (!ready || !readiness->ready) {
            state.SkipWithError(("no call: " + readiness->failure).c_str());
            peer->close();
            break;
        }
        // With manual time, the reported iteration time is connect to ready only; the audio span
        // is measured separately.
        state.SetIterationTime(std::chrono::duration<double>(readyAfter).count());

        const double cpuBefore = processCpuSeconds();
        runFor(kAudioTime);
        const double cpu = processCpuSeconds() - cpuBefore;
        peer->close();
        // Gives the scheduler 100 ms to process the close before resource usage is read.
        runFor(100ms);

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto millisecondsSinceStart = [start](std::chrono::steady_clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - start).count();
        };
        state.counters["ready_ms"] = std::chrono::duration<double, std::milli>(readyAfter).count();
        state.counters["offer_gathered_ms"] = millisecondsSinceStart(times->offered);
        state.counters["answer_back_ms"] = millisecondsSinceStart(times->answered);
        state.counters["cpu_s_per_30s_audio"] = cpu;
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / 30.0;
        // ru_maxrss is in kibibytes on Linux, so dividing by 1024 gives MiB; it is the peak over
        // the whole process, setup included.
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["far_side_level_seen"] = *levels;
    }
    // Closing fd ends the child's read loop; it gets up to 300 × 10 ms = 3 s to exit before
    // SIGKILL.
    close(fd);
    int status = 0;
    for (int attempt = 0; attempt < 300 && waitpid(farSide, &status, WNOHANG) == 0; ++attempt) {
        usleep(10000);
    }
    if (waitpid(farSide, &status, WNOHANG) == 0) {
        kill(farSide, SIGKILL);
        waitpid(farSide, &status, 0);
    }
}

BENCHMARK(BM_OneCallOnLoopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voicedock::peer::testing
