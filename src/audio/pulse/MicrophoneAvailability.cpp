/*
 * The microphone counts as usable only when the server answers the microphone query with at least
 * one source.
 */
#include "audio/pulse/MicrophoneAvailability.h"

#include "audio/pulse/PulseServerQueries.h"

namespace voicedock::audio {

bool isMicrophoneUsable(const std::shared_ptr<PulseConnection>& connection) {
    const auto microphones = PulseServerQueries(connection).microphones();
    return microphones && !microphones->sources.empty();
}

}  // namespace voicedock::audio
