#pragma once

#include <string>

namespace voicedock::audio {

// The recorder behind PulseAudioDeviceModule: whatever actually captures the call's
// microphone (a record stream of our own, or a media pipeline's source element). The module
// decides which source; the capture records from it. Statuses are 0 on success.
class PulseCapture {
  public:
    virtual ~PulseCapture() = default;

    // Prepares recording from the named source without delivering audio yet.
    virtual int initialize(const std::string& sourceName) = 0;
    virtual int start() = 0;
    // Stops and releases the source; afterwards the capture is neither initialised nor
    // recording.
    virtual int stop() = 0;
    virtual bool isInitialized() = 0;
    virtual bool isRecording() = 0;
};

}  // namespace voicedock::audio
