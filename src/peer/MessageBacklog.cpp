/*
 * Counts admitted messages and their bytes under one mutex, as admit and release run on different
 * threads.
 */
#include "peer/MessageBacklog.h"

namespace voicedock {

bool MessageBacklog::admit(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    // Comparing against the limit minus bytes_ keeps bytes_ + bytes from overflowing.
    if (messages_ >= kMessageLimit || bytes > kByteLimit - bytes_) {
        return false;
    }
    ++messages_;
    bytes_ += bytes;
    return true;
}

void MessageBacklog::release(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    --messages_;
    bytes_ -= bytes;
}

}  // namespace voicedock
