#pragma once

#include "call/VoiceCallModel.h"
#include "copy/VoiceCopy.h"

#include <string_view>

namespace voicedock::ui {

// Which palette colour a status line takes.
enum class StatusTone { secondary, signal, errorInk };

// The status line of a phase: its text, the symbol before it and its colour.
struct CallStatus {
    VoiceCopy::Key key = VoiceCopy::Key::ready;
    // A system symbol name; see SymbolIcon for the icon it shows.
    std::string_view symbol;
    StatusTone tone = StatusTone::secondary;

    static CallStatus of(VoiceCallPhase phase, bool muted);

    friend bool operator==(const CallStatus&, const CallStatus&) = default;
};

}  // namespace voicedock::ui
