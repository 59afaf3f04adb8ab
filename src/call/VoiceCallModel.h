#pragma once

#include "base/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// Where a call stands. Nothing leaves `ended`.
enum class VoiceCallPhase {
    ready,
    connecting,
    listening,
    thinking,
    speaking,
    reconnecting,
    microphoneUnavailable,
    disconnected,
    ended,
};

std::string_view toString(VoiceCallPhase phase);

// One caption bubble. Identified by `id`, which stays for the caption's life.
struct VoiceCallCaption {
    Uuid id;
    std::string speaker;
    bool human = false;
    // The provider's conversation item; absent for pieces that came without one.
    std::optional<std::string> providerItemID;
    // Groups the pieces that have no item ID.
    std::int64_t anonymousTurn = 0;
    std::string text;
    // Earlier text was dropped to keep the caption within its size: `text` is the newest part.
    bool cut = false;
    // A final caption never changes again (its speaker label aside).
    bool final = false;

    friend bool operator==(const VoiceCallCaption&, const VoiceCallCaption&) = default;
};

// The call's observable properties, named to observers before each assignment.
enum class VoiceCallProperty {
    phase,
    muted,
    microphones,
    selectedMicrophoneID,
    microphoneSelectionFailed,
    speechLevel,
    captions,
    appearance,
    copy,
};

}  // namespace voicedock
