#pragma once

#include "audio/AudioDeviceIdentity.h"
#include "audio/AudioDeviceModule.h"
#include "audio/MicrophoneDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace voicedock::audio {

// Bridges the microphone menu, which knows inputs by their stable UID, and the audio device
// module, which knows them by device number. Stateless: the module's list is read afresh by
// every call. An absent UID means the system default input. Main thread only.
class VoiceMicrophoneRouting {
  public:
    enum class Result {
        selected,     // the requested input is in use
        restored,     // the requested input is not usable; the previous one is in use
        unavailable,  // neither could be brought up
    };

    VoiceMicrophoneRouting() = delete;

    // The menu entries for the module's inputs, sorted by name the way a file browser sorts.
    static std::vector<MicrophoneDevice> devices(const std::vector<AudioInputDevice>& from,
                                                 AudioDeviceIdentity& identity);
    // The device number (decimal text) of the module's default input.
    static std::optional<std::string> defaultDeviceID(const std::vector<AudioInputDevice>& from,
                                                      AudioDeviceIdentity& identity);
    // Switches the module to `id`, keeping recording as it was (or starting it when
    // `resumeRecording`); falls back to `restoring` when the requested input does not come up.
    static Result select(const std::optional<std::string>& id,
                         const std::optional<std::string>& restoring,
                         bool resumeRecording,
                         AudioDeviceModule& module,
                         AudioDeviceIdentity& identity);

  private:
    static std::optional<AudioInputDevice> device(const std::optional<std::string>& uid,
                                                  AudioDeviceModule& module,
                                                  AudioDeviceIdentity& identity);
};

}  // namespace voicedock::audio
