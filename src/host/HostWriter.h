#pragma once

#include "async/Clock.h"
#include "host/OutgoingLines.h"
#include "turns/CanonicalTurnRequest.h"

#include <memory>

namespace voicedock {

// Writes the helper's lines to the host, each whole and in order, without blocking the main
// thread; write failures are ignored (a host that stopped reading must not take the helper
// down). Copies share one outgoing queue, so the callbacks that each hold one keep the
// lines' order.
//
// Main thread only.
class HostWriter {
  public:
    explicit HostWriter(int fd) : lines_(std::make_shared<OutgoingLines>(fd)) {}

    void writeTurnRequest(const CanonicalTurnRequest& request) const;
    void writeRingbackStop() const;

    // At exit: gives the lines still queued until `deadline` to go out.
    void flushUntil(async::Instant deadline) const { lines_->flushUntil(deadline); }
    std::size_t queuedBytes() const { return lines_->queuedBytes(); }

  private:
    std::shared_ptr<OutgoingLines> lines_;
};

}  // namespace voicedock
