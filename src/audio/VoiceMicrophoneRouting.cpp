/*
 * Builds the microphone menu from the audio device module's input list and switches the module's
 * recording input, falling back to a previous input when the switch does not take. The module
 * names inputs by the decimal text of a source number, the menu by stable UID; `device` turns a
 * UID into a number through the identity service and finds the listed entry with that text.
 * `select` looks up both the requested and the restoring input this way, and carries recording
 * across the switch: stopped before the device changes, then initialised and started again.
 */
#include "audio/VoiceMicrophoneRouting.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>

namespace voicedock::audio {
namespace {

// Decimal unsigned 32-bit text with an optional leading plus sign, nothing else.
std::optional<std::uint32_t> parseDeviceNumber(std::string_view text) {
    // from_chars takes no plus sign, so one is dropped first; the digit check then rejects any
    // sign left over, so "+12" gives 12 and "++1" nothing.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Trailing text or a value above 4294967295 gives nothing, for example "12a" or "4294967296".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The order a file browser uses: current locale, letter case ignored, digit runs by value.
std::unique_ptr<icu::Collator> makeNameCollator() {
    icu::Locale locale = icu::Locale::getDefault();
    // The C locale's collation is code point order, capitals before small letters: without a
    // language of its own, the user gets the root order instead.
    if (std::string_view(locale.getVariant()) == "POSIX") {
        locale = icu::Locale::getRoot();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    // Secondary strength ignores letter case but not accents; numeric collation puts "Mic 2"
    // before "Mic 10".
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return collator;
}

void sortByName(std::vector<MicrophoneDevice>& devices) {
    const auto collator = makeNameCollator();
    // Stable, so names the collator ranks equal keep the module's listing order.
    std::stable_sort(devices.begin(), devices.end(),
                     [&collator](const MicrophoneDevice& a, const MicrophoneDevice& b) {
                         if (!collator) {
                             return a.name < b.name;
                         }
                         UErrorCode status = U_ZERO_ERROR;
                         return collator->compareUTF8(a.name, b.name, status) == UCOL_LESS;
                     });
}

bool isCurrent(AudioDeviceModule& module, const AudioInputDevice& entry) {
    const auto current = module.currentInputDevice();
    // Compared by number text alone; no current device counts as not current.
    return current && current->deviceID == entry.deviceID;
}

}  // namespace

std::vector<MicrophoneDevice> VoiceMicrophoneRouting::devices(
    const std::vector<AudioInputDevice>& from,
    AudioDeviceIdentity& identity) {
    std::vector<MicrophoneDevice> result;
    for (const auto& entry : from) {
        // Entries whose number does not parse, whose UID cannot be read or whose name is empty
        // stay out of the menu, which keeps every menu name non-empty.
        const auto number = parseDeviceNumber(entry.deviceID);
        if (!number) {
            continue;
        }
        auto uid = identity.deviceUID(AudioDeviceRef::source(*number));
        if (!uid || entry.name.empty()) {
            continue;
        }
        result.push_back({std::move(*uid), entry.name});
    }
    sortByName(result);
    return result;
}

std::optional<std::string> VoiceMicrophoneRouting::defaultDeviceID(
    const std::vector<AudioInputDevice>& from,
    AudioDeviceIdentity& identity) {
    if (from.empty()) {
        return std::nullopt;
    }
    // A first entry not flagged as default gives its own number text; a flagged one sends the
    // answer to the identity service's default input instead.
    if (!from.front().isDefault) {
        return from.front().deviceID;
    }
    const auto number = identity.defaultInputDevice();
    if (!number) {
        return std::nullopt;
    }
    // As decimal text, to match `AudioInputDevice::deviceID`.
    return std::to_string(*number);
}

std::optional<AudioInputDevice> VoiceMicrophoneRouting::device(
    const std::optional<std::string>& uid,
    AudioDeviceModule& module,
    AudioDeviceIdentity& identity) {
    auto answer = module.inputDevices();
    if (!answer) {
        return std::nullopt;
    }
    auto& inputs = *answer;
    // No UID means the first listed input; a server with no answer gives nothing even then.
    if (!uid) {
        if (inputs.empty()) {
            return std::nullopt;
        }
        return std::move(inputs.front());
    }
    const auto number = identity.deviceID(*uid);
    if (!number) {
        return std::nullopt;
    }
    // Matched as decimal text: source 42 matches "42" but not "042".
    const std::string wanted = std::to_string(*number);
    const auto found = std::find_if(inputs.begin(), inputs.end(), [&wanted](const auto& entry) {
        return entry.deviceID == wanted;
    });
    if (found == inputs.end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

VoiceMicrophoneRouting::Result VoiceMicrophoneRouting::select(
    const std::optional<std::string>& id,
    const std::optional<std::string>& restoring,
    bool resumeRecording,
    AudioDeviceModule& module,
    AudioDeviceIdentity& identity) {
    const auto target = device(id, module, identity);
    if (!target) {
        // The requested input is missing, so the module is left untouched; the result only tells
        // whether the restoring input is still listed.
        return device(restoring, module, identity) ? Result::restored : Result::unavailable;
    }

    // The module ignores a new device while initialised, so it is stopped first and must be
    // initialised again afterwards; recording resumes if it was running or the caller asks.
    const bool keepRecording = module.isRecording() || resumeRecording;
    bool reinitialize = keepRecording;
    if (module.isRecordingInitialized()) {
        if (module.stopRecording() != 0) {
            // A failed stop leaves the old input in place, which is reported as restored.
            return Result::restored;
        }
        reinitialize = true;
    }

    // No id passes no device, so the module follows the system default input.
    module.setInputDevice(id ? target : std::nullopt);
    // The switch counts only when the module now reports the target's number.
    if (isCurrent(module, *target)) {
        // Initialisation is skipped when the module was neither initialised nor recording.
        const bool initialized = !reinitialize || module.initRecording() == 0;
        if (initialized) {
            if (!keepRecording) {
                return Result::selected;
            }
            // Start must both return 0 and leave the module recording.
            if (module.startRecording() == 0 && module.isRecording()) {
                return Result::selected;
            }
        }
    }

    // The requested input did not come up: go back to the previous one.
    if (module.isRecordingInitialized()) {
        // Stopped so that the restoring device is not ignored.
        module.stopRecording();
    }
    const auto previous = device(restoring, module, identity);
    if (!previous) {
        return Result::unavailable;
    }
    // The same rule as for `id`: no restoring UID means following the default.
    module.setInputDevice(restoring ? previous : std::nullopt);
    if (!isCurrent(module, *previous)) {
        return Result::unavailable;
    }
    // From here any failed step gives unavailable, with the module left at that step.
    if (reinitialize && module.initRecording() != 0) {
        return Result::unavailable;
    }
    if (!keepRecording) {
        return Result::restored;
    }
    if (module.startRecording() != 0) {
        return Result::unavailable;
    }
    // Restored only when recording actually came back.
    return module.isRecording() ? Result::restored : Result::unavailable;
}

}  // namespace voicedock::audio
