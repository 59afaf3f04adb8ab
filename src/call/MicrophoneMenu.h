#pragma once

#include "audio/MicrophoneDevice.h"
#include "call/Observable.h"
#include "call/UserDefaults.h"
#include "call/VoiceCallModel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// The microphone menu the panel shows: the peer's device list, the microphone in use and
// whether the user's pick failed, as observable properties on the call's observer list; and
// the user's preferred microphone, kept in the user defaults across calls.
class MicrophoneMenu {
  public:
    using Devices = std::vector<audio::MicrophoneDevice>;

    MicrophoneMenu(const ObserverList<VoiceCallProperty>& observers,
                   std::unique_ptr<UserDefaults> defaults,
                   std::string preferenceKey);

    const Devices& microphones() const { return microphones_.get(); }
    // Absent: the system default input.
    const std::optional<std::string>& selectedID() const { return selectedID_.get(); }
    bool selectionFailed() const { return selectionFailed_.get(); }
    // The microphone a new connection starts on; absent for the system default.
    const std::optional<std::string>& preferredID() const { return preferredID_; }

    bool offers(const std::string& id) const;

    // The peer's report: the list, the microphone in use and whether its route failed. Assigns
    // only what changed; a new selection clears a failed pick.
    void report(Devices devices, std::optional<std::string> selectedID, bool routeFailed);
    // The peer took the user's pick: it is shown, and kept as the preference.
    void picked(std::optional<std::string> id);
    // The peer could not switch to the user's pick.
    void pickFailed();
    // A connection ends: nothing is offered until the next peer reports.
    void clear();

  private:
    std::unique_ptr<UserDefaults> defaults_;
    std::string preferenceKey_;
    std::optional<std::string> preferredID_;
    // The user's last pick failed; stays until a pick succeeds or the selection changes.
    bool pickFailed_ = false;

    Observable<Devices, VoiceCallProperty> microphones_;
    Observable<std::optional<std::string>, VoiceCallProperty> selectedID_;
    Observable<bool, VoiceCallProperty> selectionFailed_;
};

}  // namespace voicedock
