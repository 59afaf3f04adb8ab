/*
 * Keeps the audio module on the chosen microphone or on the default. update compares each look's
 * input list and default with the last look, and re-routes only on a change, an applied preference
 * or an earlier failed route. select routes to the user's pick at once, and both report through
 * the observed callback. routeFailed_ makes the next update try again, and wasRecording_ decides
 * whether a switch resumes capture.
 */
#include "peer/MicrophoneSelection.h"

#include "audio/VoiceMicrophoneRouting.h"

#include <algorithm>

namespace voicedock {

using audio::VoiceMicrophoneRouting;
using Result = VoiceMicrophoneRouting::Result;

void MicrophoneSelection::observe(std::optional<std::string> preferred,
                                  VoicePeer::MicrophoneChanges changes) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // This only replaces the choice and the callback; nothing is routed until the next update or
    // select.
    selectedID_ = std::move(preferred);
    changes_ = std::move(changes);
}

void MicrophoneSelection::update(audio::AudioDeviceModule& module,
                                 audio::AudioDeviceIdentity& identity,
                                 Preference preference,
                                 bool ready) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    const bool applyPreference = preference == Preference::apply;
    const auto answer = module.inputDevices();
    if (!answer) {
        // No answer this time (a server that hangs, say) is not a server without microphones:
        // nothing is switched, forgotten or reported until it answers.
        return;
    }
    const auto& inputs = *answer;
    const auto devices = VoiceMicrophoneRouting::devices(inputs, identity);
    const auto defaultID = VoiceMicrophoneRouting::defaultDeviceID(inputs, identity);
    std::vector<std::string> inputIDs;
    inputIDs.reserve(inputs.size());
    for (const auto& input : inputs) {
        inputIDs.push_back(input.deviceID);
    }
    // The same devices in another order also count as a change, since the vectors are compared
    // element by element.
    const bool changed = inputIDs != inputDeviceIDs_ || defaultID != defaultID_;

    // wasRecording_ latches: once the module was seen recording, later switches resume capture
    // when the call is ready, until reset.
    if (module.isRecording()) {
        wasRecording_ = true;
    }
    const bool resume = wasRecording_ && ready;

    if (selectedID_) {
        const bool present =
            std::any_of(devices.begin(), devices.end(),
                        [this](const auto& device) { return device.id == *selectedID_; });
        // The module is asked a second time only when the choice is missing, to tell a gone device
        // from a server that stopped answering midway.
        const bool stillAnswers = present || module.inputDevices().has_value();
        if (!stillAnswers) {
            // Not gone but unread: the server stopped answering during this look.
            return;
        }
        if (!present) {
            // The chosen microphone is gone: follow the system default.
            selectedID_.reset();
            const auto result = VoiceMicrophoneRouting::select(std::nullopt, std::nullopt, resume,
                                                               module, identity);
            // Any result but selected leaves routeFailed_ set, so the next look retries the
            // default.
            routeFailed_ = result != Result::selected;
        } else if (changed || applyPreference || routeFailed_) {
            const auto current = module.currentInputDevice();
            const auto currentID = current ? std::optional(current->deviceID) : std::nullopt;
            // The module names its current device by number as a string, so the chosen ID is
            // translated through identity the same way before comparing. An ID that identity
            // doesn't know compares as absent.
            const auto number = identity.deviceID(*selectedID_);
            const auto chosenID = number ? std::optional(std::to_string(*number)) : std::nullopt;
            if (applyPreference || routeFailed_ || currentID != chosenID) {
                const auto result = VoiceMicrophoneRouting::select(selectedID_, std::nullopt,
                                                                   resume, module, identity);
                // A pick that couldn't be selected is forgotten, so later looks take the branch
                // without a choice. Only unavailable sets routeFailed_ for a retry.
                if (result != Result::selected) {
                    selectedID_.reset();
                }
                routeFailed_ = result == Result::unavailable;
            }
        }
    } else if (routeFailed_ || (!applyPreference && defaultID != defaultID_)) {
        const auto result =
            VoiceMicrophoneRouting::select(std::nullopt, std::nullopt, resume, module, identity);
        routeFailed_ = result != Result::selected;
    }

    // These are stored after routing, so the next look compares against what this one saw.
    inputDeviceIDs_ = std::move(inputIDs);
    defaultID_ = defaultID;
    report(devices);
}

bool MicrophoneSelection::select(audio::AudioDeviceModule& module,
                                 audio::AudioDeviceIdentity& identity,
                                 const std::optional<std::string>& id,
                                 bool ready) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    const bool resume = wasRecording_ && ready;
    const auto result = VoiceMicrophoneRouting::select(id, selectedID_, resume, module, identity);
    // routeFailed_ is set only for unavailable; any other failure leaves it clear.
    routeFailed_ = result == Result::unavailable;
    // The choice changes only when the switch worked; otherwise the earlier choice stays.
    if (result == Result::selected) {
        selectedID_ = id;
    }
    // Nothing is reported when the module gives no device list.
    if (const auto inputs = module.inputDevices()) {
        report(VoiceMicrophoneRouting::devices(*inputs, identity));
    }
    return result == Result::selected;
}

// selectedID_ and changes_ are kept, so the next connection's applied look reapplies the choice.
void MicrophoneSelection::reset() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    wasRecording_ = false;
    routeFailed_ = false;
    defaultID_.reset();
    inputDeviceIDs_.clear();
}

void MicrophoneSelection::report(const std::vector<audio::MicrophoneDevice>& devices) const {
    if (changes_) {
        changes_(devices, selectedID_, routeFailed_);
    }
}

}  // namespace voicedock
