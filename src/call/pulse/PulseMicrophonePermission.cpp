/*
 * Answers a microphone permission request by asking the sound server, on a new thread for each
 * request, whether an input is usable.
 */
#include "call/pulse/PulseMicrophonePermission.h"

#include "async/Completion.h"
#include "audio/pulse/MicrophoneAvailability.h"

#include <utility>

namespace voicedock {

PulseMicrophonePermission::PulseMicrophonePermission(
    std::shared_ptr<audio::PulseConnection> connection)
    : connection_(std::move(connection)) {}

// Blocks until every request's thread has returned from the server.
PulseMicrophonePermission::~PulseMicrophonePermission() {
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

async::Task<bool> PulseMicrophonePermission::request() {
    async::Completion<bool> answer;
    workers_.emplace_back([connection = connection_, completer = answer.completer()] {
        completer.complete(audio::isMicrophoneUsable(connection));
    });
    const std::optional<bool> usable = co_await answer;
    // A completion that gives no value counts as denied.
    co_return usable.value_or(false);
}

}  // namespace voicedock
