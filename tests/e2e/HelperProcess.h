#pragma once

#include "support/Subprocess.h"

namespace voicedock::testing {

// The real helper binary as a child process, with its standard input, output and error on
// pipes, the way a host runs it; drawn offscreen unless told otherwise.
class HelperProcess : public Subprocess {
  public:
    using Environment = EnvironmentChanges;

    HelperProcess();
    // With this process's environment changed by `environment`.
    explicit HelperProcess(const Environment& environment);

    // The helper binary.
    static const char* binary();
};

}  // namespace voicedock::testing
