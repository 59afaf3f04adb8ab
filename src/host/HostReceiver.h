#pragma once

#include "host/DockRect.h"
#include "turns/CanonicalTurnResult.h"

namespace voicedock {

// Where the host's later lines go, on the main thread and in the order they were read.
class HostReceiver {
  public:
    virtual ~HostReceiver() = default;

    virtual void receiveCanonicalTurnResult(const CanonicalTurnResult& result) = 0;
    virtual void updateDock(const DockRect& dock) = 0;
    // The host closed its end of standard input.
    virtual void quit() = 0;
};

}  // namespace voicedock
