/*
 * Tracks the microphone menu's observable state and the persisted preferred microphone. report
 * mirrors the peer's view, assigning only what changed. picked and pickFailed record the outcome
 * of the user's own selection, and clear empties the menu between connections. selectionFailed
 * shows a route failure or a failed pick, and pickFailed_ remembers the latter across reports.
 */
#include "call/MicrophoneMenu.h"

#include <algorithm>
#include <utility>

namespace voicedock {

MicrophoneMenu::MicrophoneMenu(const ObserverList<VoiceCallProperty>& observers,
                               std::unique_ptr<UserDefaults> defaults,
                               std::string preferenceKey)
    : defaults_(std::move(defaults)),
      preferenceKey_(std::move(preferenceKey)),
      preferredID_(defaults_->string(preferenceKey_)),
      microphones_(observers, VoiceCallProperty::microphones, {}),
      selectedID_(observers, VoiceCallProperty::selectedMicrophoneID, std::nullopt),
      selectionFailed_(observers, VoiceCallProperty::microphoneSelectionFailed, false) {}

bool MicrophoneMenu::offers(const std::string& id) const {
    const Devices& offered = microphones_.get();
    return std::any_of(offered.begin(), offered.end(),
                       [&](const audio::MicrophoneDevice& device) { return device.id == id; });
}

void MicrophoneMenu::report(Devices devices,
                            std::optional<std::string> selectedID,
                            bool routeFailed) {
    if (microphones_.get() != devices) {
        microphones_.set(std::move(devices));
    }
    if (selectedID_.get() != selectedID) {
        selectedID_.set(std::move(selectedID));
        // A different selection means the peer has moved on, so an older failed pick no longer
        // counts.
        pickFailed_ = false;
    }
    // Example: a report with routeFailed false after a failed pick and an unchanged selection
    // still shows failed.
    const bool failed = routeFailed || pickFailed_;
    if (selectionFailed_.get() != failed) {
        selectionFailed_.set(failed);
    }
}

void MicrophoneMenu::picked(std::optional<std::string> id) {
    selectedID_.set(id);
    preferredID_ = id;
    // An absent ID removes the key, so the next menu reads nothing and starts on the system
    // default.
    if (id) {
        defaults_->setString(preferenceKey_, *id);
    } else {
        defaults_->remove(preferenceKey_);
    }
    pickFailed_ = false;
    selectionFailed_.set(false);
}

void MicrophoneMenu::pickFailed() {
    pickFailed_ = true;
    selectionFailed_.set(true);
}

void MicrophoneMenu::clear() {
    microphones_.set({});
    selectedID_.set(std::nullopt);
    pickFailed_ = false;
    selectionFailed_.set(false);
}

}  // namespace voicedock
