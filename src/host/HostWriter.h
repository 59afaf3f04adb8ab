#pragma once

#include "turns/CanonicalTurnRequest.h"

namespace voicedock {

// Writes the helper's lines to the host: each line in one write(2), unbuffered, with write
// failures ignored (a host that stopped reading must not take the helper down).
class HostWriter {
  public:
    explicit HostWriter(int fd) : fd_(fd) {}

    void writeTurnRequest(const CanonicalTurnRequest& request) const;
    void writeRingbackStop() const;

  private:
    void writeLine(const std::string& line) const;

    int fd_;
};

}  // namespace voicedock
