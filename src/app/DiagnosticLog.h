#pragma once

#include "async/Clock.h"
#include "host/NonBlockingOutput.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace voicedock {

// Where the diagnostics go: lines on standard error, each stamped with the seconds since the
// helper started (a monotonic clock, millisecond resolution) so that a log shows how long
// things took, and written whole without ever waiting: a host that never reads standard error
// must not stop the helper. What the pipe cannot take waits in a bounded queue that the next
// line, or `flush`, writes on; a line that does not fit is dropped, and the next one that fits
// says how many were.
//
// Any thread.
class DiagnosticLog {
  public:
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024;

    // The log on standard error; its clock starts at the first call.
    static DiagnosticLog& standardError();

    explicit DiagnosticLog(int fd);
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // One line: "<seconds> <source>: <message>".
    void write(std::string_view source, std::string_view message);
    // Writes what is queued, as far as the pipe takes it now.
    void flush();

    std::size_t dropped() const;

  private:
    // With `mutex_` held.
    void drain();

    const async::Instant start_;
    NonBlockingOutput output_;
    mutable std::mutex mutex_;
    std::string queued_;
    std::size_t dropped_ = 0;
    std::size_t droppedSaid_ = 0;
};

}  // namespace voicedock
