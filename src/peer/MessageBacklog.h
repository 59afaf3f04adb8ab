#pragma once

#include <cstddef>
#include <mutex>

namespace voicedock {

// Data-channel messages the stack's thread has handed to the main thread and the main thread
// has not yet taken. Bounded, so that a far side that sends faster than the main thread keeps
// up (or a main thread held up for a while) cannot grow the queue without end: a message that
// would pass either bound is dropped on arrival, as an undecodable one would be.
//
// `admit` runs on the stack's thread, `release` on the main thread.
class MessageBacklog {
  public:
    static constexpr std::size_t kMessageLimit = 1024;
    static constexpr std::size_t kByteLimit = 4 * 1024 * 1024;

    // True when a message of `bytes` fits; it then counts until released.
    bool admit(std::size_t bytes);
    // The message admitted with `bytes` was taken (handled or dropped).
    void release(std::size_t bytes);

  private:
    std::mutex mutex_;
    std::size_t messages_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace voicedock
