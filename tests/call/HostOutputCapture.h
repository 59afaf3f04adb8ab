#pragma once

#include "host/HostWriter.h"

#include <string>
#include <vector>

namespace voicedock::testing {

// The helper's standard output as the host reads it: a pipe that a HostWriter writes to.
class HostOutputCapture {
  public:
    HostOutputCapture();
    ~HostOutputCapture();
    HostOutputCapture(const HostOutputCapture&) = delete;
    HostOutputCapture& operator=(const HostOutputCapture&) = delete;

    const HostWriter& writer() const { return writer_; }
    // Every complete line written so far, without its line feed.
    std::vector<std::string> lines();
    std::size_t count(const std::string& line);
    // Forgets what was written so far.
    void discard();

  private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    HostWriter writer_;
    std::string received_;
};

}  // namespace voicedock::testing
