/*
 * Maps each call phase to its status key, symbol name and tone; the muted flag matters only while
 * listening.
 */
#include "ui/CallStatus.h"

namespace voicedock::ui {

CallStatus CallStatus::of(VoiceCallPhase phase, bool muted) {
    using Key = VoiceCopy::Key;
    switch (phase) {
        case VoiceCallPhase::ready:
            return {Key::ready, "mic.slash", StatusTone::secondary};
        case VoiceCallPhase::connecting:
            return {Key::connecting, "arrow.triangle.2.circlepath", StatusTone::secondary};
        case VoiceCallPhase::listening:
            // A muted call that is listening shows the muted text with the crossed microphone in
            // place of the plain microphone.
            return muted ? CallStatus{Key::muted, "mic.slash", StatusTone::secondary}
                         : CallStatus{Key::listening, "mic", StatusTone::secondary};
        case VoiceCallPhase::thinking:
            return {Key::thinking, "ellipsis", StatusTone::secondary};
        case VoiceCallPhase::speaking:
            return {Key::speaking, "waveform", StatusTone::signal};
        case VoiceCallPhase::reconnecting:
            return {Key::reconnecting, "arrow.triangle.2.circlepath", StatusTone::secondary};
        case VoiceCallPhase::microphoneUnavailable:
            return {Key::microphoneUnavailable, "mic.slash", StatusTone::errorInk};
        case VoiceCallPhase::disconnected:
            return {Key::disconnected, "exclamationmark.circle", StatusTone::errorInk};
        case VoiceCallPhase::ended:
            return {Key::ended, "phone.down", StatusTone::secondary};
    }
    // Reached only for a value outside the enumerators; it yields the ready key with an empty
    // symbol and the secondary tone.
    return {};
}

}  // namespace voicedock::ui
