/*
 * Returns each call phase's enumerator name as text, for logs and other textual uses of the phase.
 */
#include "call/VoiceCallModel.h"

namespace voicedock {

std::string_view toString(VoiceCallPhase phase) {
    switch (phase) {
        case VoiceCallPhase::ready:
            return "ready";
        case VoiceCallPhase::connecting:
            return "connecting";
        case VoiceCallPhase::listening:
            return "listening";
        case VoiceCallPhase::thinking:
            return "thinking";
        case VoiceCallPhase::speaking:
            return "speaking";
        case VoiceCallPhase::reconnecting:
            return "reconnecting";
        case VoiceCallPhase::microphoneUnavailable:
            return "microphoneUnavailable";
        case VoiceCallPhase::disconnected:
            return "disconnected";
        case VoiceCallPhase::ended:
            return "ended";
    }
    // Reached only for a value outside the listed enumerators, such as a cast integer; it yields
    // an empty view.
    return "";
}

}  // namespace voicedock
