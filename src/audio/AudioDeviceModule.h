#pragma once

#include <optional>
#include <string>
#include <vector>

namespace voicedock::audio {

// One input as the audio device module lists it.
struct AudioInputDevice {
    std::string deviceID;  // decimal text of the device number (a source index)
    std::string name;
    bool isDefault = false;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

// The capture side of the media stack's audio device module: which input it records from and
// whether it records. Statuses are 0 on success. Main thread only.
class AudioDeviceModule {
  public:
    virtual ~AudioDeviceModule() = default;

    // Nothing when the sound server gave no answer (none there, or none in time): not the same
    // as a server with no inputs.
    virtual std::optional<std::vector<AudioInputDevice>> inputDevices() = 0;
    virtual std::optional<AudioInputDevice> currentInputDevice() = 0;
    virtual bool isRecording() = 0;
    virtual bool isRecordingInitialized() = 0;
    // No device means: follow the system default input. Ignored while recording is initialised.
    virtual void setInputDevice(const std::optional<AudioInputDevice>& device) = 0;
    virtual int initRecording() = 0;
    virtual int startRecording() = 0;
    // Stopping also ends the initialised state.
    virtual int stopRecording() = 0;
};

}  // namespace voicedock::audio
