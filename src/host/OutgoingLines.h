#pragma once

#include "async/Clock.h"
#include "host/NonBlockingOutput.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class QSocketNotifier;

namespace voicedock {

// The helper's end of a pipe to the host, written without ever blocking the main thread:
// each line goes out whole and in order. What the pipe cannot take at once waits in a
// bounded queue that a writability notifier on the main loop drains; a line that would push
// the queue past its bound is dropped whole, so the host never sees part of a line. Write
// failures other than a full pipe drop what is queued and are otherwise ignored.
//
// Main thread only; the notifier needs the thread's Qt event loop.
class OutgoingLines {
  public:
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

    // Leaves `fd`'s own mode alone where it can (see NonBlockingOutput).
    explicit OutgoingLines(int fd);
    OutgoingLines(const OutgoingLines&) = delete;
    OutgoingLines& operator=(const OutgoingLines&) = delete;
    ~OutgoingLines();

    // `line` ends with its line feed.
    void write(std::string line);

    // Blocks until every queued line is out or `deadline` has passed: for the last moments
    // of the process, when no loop turns any more. What the pipe takes without waiting is
    // written in any case.
    void flushUntil(async::Instant deadline);

    std::size_t queuedBytes() const { return queuedBytes_; }

  private:
    // Writes from the front of the queue until it is empty or the pipe is full.
    void drain();
    void dropQueue();
    void watchWritable(bool watch);

    NonBlockingOutput output_;
    std::deque<std::string> queue_;
    // Bytes of the front line already written: that line must be finished before any other.
    std::size_t frontWritten_ = 0;
    std::size_t queuedBytes_ = 0;
    std::unique_ptr<QSocketNotifier> writable_;
};

}  // namespace voicedock
