#pragma once

#include "async/ThreadAffinity.h"
#include "audio/AudioDeviceIdentity.h"
#include "audio/AudioDeviceModule.h"
#include "peer/VoicePeer.h"

#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// The peer's microphone bookkeeping: keeps the audio device module on the user's choice (or
// the system default), notices devices coming and going, and reports the menu's state. The
// choice and the report callback outlive a connection; the rest is forgotten by `reset`.
// Main thread only.
class MicrophoneSelection {
  public:
    // Whether a look at the module puts it on the chosen microphone (once while connecting) or
    // only follows what changed (the periodic poll).
    enum class Preference { apply, follow };

    void observe(std::optional<std::string> preferred, VoicePeer::MicrophoneChanges changes);

    // One look at the module. `ready`: the call is up, so a switch restarts recording that was
    // running. A module that gives no answer leaves everything as it was, unreported.
    void update(audio::AudioDeviceModule& module,
                audio::AudioDeviceIdentity& identity,
                Preference preference,
                bool ready);

    // The user's pick (absent: the system default). True when it is in use now.
    bool select(audio::AudioDeviceModule& module,
                audio::AudioDeviceIdentity& identity,
                const std::optional<std::string>& id,
                bool ready);

    // Forgets what belongs to one connection; the choice and the callback stay.
    void reset();

    const std::optional<std::string>& selectedID() const { return selectedID_; }
    bool routeFailed() const { return routeFailed_; }

  private:
    void report(const std::vector<audio::MicrophoneDevice>& devices) const;

    async::ThreadAffinity affinity_;
    VoicePeer::MicrophoneChanges changes_;
    std::optional<std::string> selectedID_;
    bool routeFailed_ = false;
    std::optional<std::string> defaultID_;
    std::vector<std::string> inputDeviceIDs_;
    bool wasRecording_ = false;
};

}  // namespace voicedock
