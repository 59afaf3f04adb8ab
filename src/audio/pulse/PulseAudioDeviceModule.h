#pragma once

#include "async/ThreadAffinity.h"
#include "audio/AudioDeviceModule.h"
#include "audio/pulse/PulseCapture.h"
#include "audio/pulse/PulseServerQueries.h"

#include <memory>
#include <optional>
#include <string>

namespace voicedock::audio {

// The audio device module's capture side on PulseAudio. Inputs are the sources that are not
// monitors of sinks; the device id is the decimal source index. The list starts with the
// server's default source (flagged as default) and goes on by index. Following the system
// default means recording from the first entry of that list, where the server may move the
// recording to a new default; a chosen input is never moved away. Main thread only.
class PulseAudioDeviceModule final : public AudioDeviceModule {
  public:
    PulseAudioDeviceModule(std::shared_ptr<PulseConnection> connection,
                           std::unique_ptr<PulseCapture> capture);
    ~PulseAudioDeviceModule() override;

    std::optional<std::vector<AudioInputDevice>> inputDevices() override;
    std::optional<AudioInputDevice> currentInputDevice() override;
    bool isRecording() override;
    bool isRecordingInitialized() override;
    void setInputDevice(const std::optional<AudioInputDevice>& device) override;
    int initRecording() override;
    int startRecording() override;
    int stopRecording() override;

    PulseCapture& capture() { return *capture_; }

  private:
    async::ThreadAffinity affinity_;
    PulseServerQueries server_;
    std::unique_ptr<PulseCapture> capture_;
    std::optional<std::string> chosenDeviceID_;  // absent: follow the system default
};

}  // namespace voicedock::audio
