#pragma once

#include "async/Task.h"

namespace voicedock {

// Whether the call may use a microphone. Asked again on every start of the call, from the
// call's job on the main thread.
class MicrophonePermission {
  public:
    MicrophonePermission(const MicrophonePermission&) = delete;
    MicrophonePermission& operator=(const MicrophonePermission&) = delete;
    virtual ~MicrophonePermission() = default;

    // True when access is granted and an input exists. Answers later; never raises.
    virtual async::Task<bool> request() = 0;

  protected:
    MicrophonePermission() = default;
};

}  // namespace voicedock
