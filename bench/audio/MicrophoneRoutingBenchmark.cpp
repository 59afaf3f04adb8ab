/*
 * Times the work behind microphone handling against a daemon holding eight microphones, shared by
 * both benchmarks through one lazily built Bench. One benchmark reads the module's input list and
 * derives the menu and default from it; the other switches between two microphones while
 * recording.
 */
#include "audio/PulseDaemon.h"
#include "audio/VoiceMicrophoneRouting.h"
#include "audio/pulse/PulseAudioDeviceModule.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseStreamCapture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace voicedock::audio {
namespace {

using testing::PulseDaemon;

// One daemon with eight microphones for the whole run.
struct Bench {
    Bench() {
        if (!daemon.start()) {
            std::fprintf(stderr, "%s\n", daemon.error().c_str());
            std::abort();
        }
        // Microphones are named mic_1 to mic_8.
        for (int i = 1; i <= 8; ++i) {
            if (!daemon.addMicrophone("mic_" + std::to_string(i), "Mic " + std::to_string(i))) {
                std::abort();
            }
        }
        connection = std::make_shared<PulseConnection>("voicedock-bench");
        identity = std::make_shared<PulseDeviceIdentity>(connection);
        module = std::make_unique<PulseAudioDeviceModule>(
            connection, std::make_unique<PulseStreamCapture>(connection, nullptr));
    }
    // Releases the module, then the identity, then the connection, all before the daemon member is
    // destroyed.
    ~Bench() {
        module.reset();
        identity.reset();
        connection.reset();
    }

    PulseDaemon daemon;
    std::shared_ptr<PulseConnection> connection;
    std::shared_ptr<PulseDeviceIdentity> identity;
    std::unique_ptr<PulseAudioDeviceModule> module;
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// What the peer's once-a-second poll reads: the module's list, the menu and the default.
void BM_MicrophonePoll(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        // A failed list is treated as empty.
        const auto inputs = b.module->inputDevices().value_or(std::vector<AudioInputDevice>{});
        benchmark::DoNotOptimize(VoiceMicrophoneRouting::devices(inputs, *b.identity));
        benchmark::DoNotOptimize(VoiceMicrophoneRouting::defaultDeviceID(inputs, *b.identity));
    }
}
BENCHMARK(BM_MicrophonePoll)->Unit(benchmark::kMillisecond);

// A user's switch while the call records: stop, switch, open the new stream, start.
void BM_SwitchWhileRecording(benchmark::State& state) {
    Bench& b = bench();
    // Selects mic_1 once before timing with the third argument true; every timed switch passes
    // false.
    VoiceMicrophoneRouting::select("mic_1", std::nullopt, true, *b.module, *b.identity);
    int turn = 0;
    for (auto _ : state) {
        // Turn 0 picks mic_2, turn 1 mic_1, and so on, so every iteration changes the device.
        const std::string id = (turn++ % 2) ? "mic_1" : "mic_2";
        benchmark::DoNotOptimize(
            VoiceMicrophoneRouting::select(id, std::nullopt, false, *b.module, *b.identity));
    }
    // Stops the recording so the shared module does not keep recording after this benchmark.
    b.module->stopRecording();
}
BENCHMARK(BM_SwitchWhileRecording)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voicedock::audio
