#pragma once

#include <string>

namespace voicedock::audio {

// One entry of the microphone menu.
struct MicrophoneDevice {
    std::string id;    // the sound server's stable device UID (a source name)
    std::string name;  // shown to the user; never empty

    friend bool operator==(const MicrophoneDevice&, const MicrophoneDevice&) = default;
};

}  // namespace voicedock::audio
