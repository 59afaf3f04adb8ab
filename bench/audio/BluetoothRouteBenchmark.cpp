/*
 * Measures what one poll of the Bluetooth route wait costs the main thread, against a daemon with
 * a headset microphone and speaker set up once for the whole run. A manual scheduler drives the
 * wait: each iteration either starts a new wait, if the last one ended, or advances time by one
 * poll interval. The connection's request count, read before and after the loop, gives round trips
 * per iteration.
 */
#include "async/Job.h"
#include "async/ManualScheduler.h"
#include "audio/BluetoothDuplexPreparation.h"
#include "audio/FakeAudioDevices.h"
#include "audio/PulseDaemon.h"
#include "audio/SameCardIdentity.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseDiscardingInput.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace voicedock::audio {
namespace {

using RouteWait = BluetoothDuplexPreparation::RouteWait;
using testing::PulseDaemon;

// One daemon with a Bluetooth headset whose rates never agree, so the wait polls until it
// gives up, and then again.
struct Bench {
    Bench() {
        // Setup runs inside a static constructor, so any failure aborts the whole run; only a
        // failed daemon start prints its error first.
        if (!daemon.start()) {
            std::fprintf(stderr, "%s\n", daemon.error().c_str());
            std::abort();
        }
        // The microphone runs at 16000 Hz and the speaker at 48000 Hz, and both become the
        // defaults.
        if (!daemon.addMicrophone("bt_mic", "Headset", 16000, true) ||
            !daemon.addSpeaker("bt_speaker", 48000, true) ||
            !daemon.pactl({"set-default-source", "bt_mic"}) ||
            !daemon.pactl({"set-default-sink", "bt_speaker"})) {
            std::abort();
        }
        const auto mic = daemon.sourceIndex("bt_mic");
        const auto speaker = daemon.sinkIndex("bt_speaker");
        if (!mic || !speaker) {
            std::abort();
        }
        connection = std::make_shared<PulseConnection>("voicedock-bench");
        // The identity is given the indices of the two devices just added.
        identity = std::make_shared<testing::SameCardIdentity>(
            std::make_shared<PulseDeviceIdentity>(connection), AudioDeviceRef::source(*mic),
            AudioDeviceRef::sink(*speaker));
        inputs = std::make_shared<PulseDiscardingInputFactory>(connection);
    }

    PulseDaemon daemon;
    std::shared_ptr<PulseConnection> connection;
    std::shared_ptr<AudioDeviceIdentity> identity;
    std::shared_ptr<CaptureOnlyInputFactory> inputs;
    std::shared_ptr<testing::FakeLogChannel> log = std::make_shared<testing::FakeLogChannel>();
};

Bench& bench() {
    // Built on first use and kept for the rest of the process.
    static Bench instance;
    return instance;
}

// Writes `outcome` only when the wait completes, so it stays empty while the wait is pending.
async::Task<void> awaitRoute(std::shared_ptr<BluetoothDuplexPreparation> preparation,
                             std::optional<RouteWait>* outcome) {
    *outcome = co_await preparation->awaitStableRoute();
}

// One 50 ms poll of the route wait, as the main thread pays for it; `requests` counts the
// round trips to the server per poll.
void BM_BluetoothRoutePoll(benchmark::State& state) {
    Bench& b = bench();
    async::ManualScheduler scheduler;
    const auto preparation = BluetoothDuplexPreparation::startIfNeeded(
        std::nullopt, {scheduler, b.identity, b.inputs, b.log});
    if (!preparation) {
        state.SkipWithError("the headset was not prepared");
        return;
    }
    // Starting as timedOut makes the first iteration spawn a wait instead of advancing a scheduler
    // with nothing pending.
    std::optional<RouteWait> outcome = RouteWait::timedOut;
    async::Job job;
    // Read after startIfNeeded, so requests made while preparing are left out of the counter.
    const std::uint64_t requestsBefore = b.connection->requests();
    for (auto _ : state) {
        if (outcome) {
            // The last wait gave up: the next one polls at once.
            outcome.reset();
            b.log->lines.clear();
            job = async::spawn(scheduler, awaitRoute(preparation, &outcome));
            // Runs the new wait up to its first suspension, so its first poll falls in this
            // iteration.
            scheduler.runUntilIdle();
        } else {
            // Advancing by one interval fires the pending poll.
            scheduler.advance(BluetoothDuplexPreparation::kPollInterval);
        }
    }
    // kAvgIterations divides the total by the iteration count: 300 requests over 100 iterations
    // reports 3.
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(b.connection->requests() - requestsBefore),
                           benchmark::Counter::kAvgIterations);
    // Cancelling and running the scheduler lets the pending wait unwind before the preparation
    // closes.
    job.cancel();
    scheduler.runUntilIdle();
    preparation->close();
}
BENCHMARK(BM_BluetoothRoutePoll)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace voicedock::audio
