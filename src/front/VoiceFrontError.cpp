/*
 * Chooses one of two fixed messages by code: unauthorized has its own, and every other code gets
 * the invalid-answer text.
 */
#include "front/VoiceFrontError.h"

namespace voicedock {

VoiceFrontError::VoiceFrontError(Code code)
    : std::runtime_error(code == Code::unauthorized ? "The voice service refused the grant."
                                                    : "The voice service's answer was not valid."),
      code_(code) {}

}  // namespace voicedock
