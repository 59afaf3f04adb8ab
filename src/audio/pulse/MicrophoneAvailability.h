#pragma once

#include "audio/pulse/PulseConnection.h"

#include <memory>

namespace voicedock::audio {

// Linux has no microphone permission of its own: the microphone is usable when the sound
// server answers and has an input that the audio device module follows as the system
// default (the default source, or another microphone when the default only mirrors a sink).
// Waits for the server's answer.
bool isMicrophoneUsable(const std::shared_ptr<PulseConnection>& connection);

}  // namespace voicedock::audio
