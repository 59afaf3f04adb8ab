/*
 * Builds the helper subprocess from VOICEDOCK_BINARY: the default constructor only sets
 * QT_QPA_PLATFORM to offscreen, and the other applies the caller's environment changes.
 */
#include "HelperProcess.h"

namespace voicedock::testing {

HelperProcess::HelperProcess()
    : Subprocess(VOICEDOCK_BINARY, Subprocess::environmentWith("QT_QPA_PLATFORM", "offscreen")) {}

HelperProcess::HelperProcess(const Environment& environment)
    : Subprocess(VOICEDOCK_BINARY, Subprocess::environmentChanged(environment)) {}

const char* HelperProcess::binary() {
    return VOICEDOCK_BINARY;
}

}  // namespace voicedock::testing
