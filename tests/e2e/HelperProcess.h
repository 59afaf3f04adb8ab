#pragma once

#include "support/Subprocess.h"

namespace voicedock::testing {

// The real helper binary as a child process, with its standard input, output and error on
// pipes, the way a host runs it; drawn offscreen.
class HelperProcess : public Subprocess {
  public:
    HelperProcess();
};

}  // namespace voicedock::testing
