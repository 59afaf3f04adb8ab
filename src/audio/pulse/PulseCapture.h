#pragma once

#include <string>

namespace voicedock::audio {

// The recorder behind PulseAudioDeviceModule: whatever actually captures the call's
// microphone (a record stream of our own, or a media pipeline's source element). The module
// decides which source; the capture records from it. Statuses are 0 on success.
class PulseCapture {
  public:
    // How the source was picked. Both PulseAudio and PipeWire move a recording that sits on the
    // default source when the default changes (and off a source that goes away): right while
    // the capture follows the system default, wrong for a microphone the user chose, which must
    // stay put and end with its device.
    enum class Source { chosen, systemDefault };

    virtual ~PulseCapture() = default;

    // Prepares recording from the named source without delivering audio yet.
    virtual int initialize(const std::string& sourceName, Source source) = 0;
    virtual int start() = 0;
    // Stops and releases the source; afterwards the capture is neither initialised nor
    // recording.
    virtual int stop() = 0;
    virtual bool isInitialized() = 0;
    virtual bool isRecording() = 0;
};

}  // namespace voicedock::audio
