#pragma once

#include <sys/types.h>

#include <cstddef>

namespace voicedock {

// Writes to an inherited descriptor without blocking, and without putting the descriptor
// itself into non-blocking mode: O_NONBLOCK belongs to the open file description, which the
// host and often our own standard error share (a terminal, `2>&1`), and they would see their
// writes fail with EAGAIN. A pipe is reopened through /proc as a description of our own; a
// socket is sent to with MSG_DONTWAIT; a regular file or a terminal is written as it is.
class NonBlockingOutput {
  public:
    explicit NonBlockingOutput(int fd);
    NonBlockingOutput(const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;
    ~NonBlockingOutput();

    // As write(2); EAGAIN when the pipe or socket is full.
    ssize_t write(const char* data, std::size_t size) const;
    // The descriptor to watch for writability.
    int fd() const { return fd_; }

  private:
    enum class Kind { ownPipe, socket, asGiven };

    int fd_;
    Kind kind_ = Kind::asGiven;
};

}  // namespace voicedock
