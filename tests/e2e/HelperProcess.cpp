#include "HelperProcess.h"

namespace voicedock::testing {

HelperProcess::HelperProcess()
    : Subprocess(VOICEDOCK_BINARY, Subprocess::environmentWith("QT_QPA_PLATFORM", "offscreen")) {}

}  // namespace voicedock::testing
