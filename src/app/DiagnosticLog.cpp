/*
 * Implements the stamped log that never blocks. write builds the whole line outside the lock, then
 * under the mutex appends it to the bounded queue and drains as much as the descriptor takes.
 * Lines from several threads therefore stay whole and in order.
 */
#include "app/DiagnosticLog.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace voicedock {

DiagnosticLog& DiagnosticLog::standardError() {
    static DiagnosticLog log(STDERR_FILENO);
    return log;
}

DiagnosticLog::DiagnosticLog(int fd) : start_(async::BootClock::now()), output_(fd) {}

void DiagnosticLog::write(std::string_view source, std::string_view message) {
    // An elapsed time of 12345 ms prints as "12.345 ": whole seconds, then milliseconds padded to
    // three digits.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(async::BootClock::now() - start_);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ",
                  static_cast<long long>(elapsed.count() / 1000),
                  static_cast<long long>(elapsed.count() % 1000));
    std::string line = stamp;
    line.append(source);
    line += ": ";
    line.append(message);
    line += '\n';

    const std::lock_guard lock(mutex_);
    // A drop count not yet reported goes out ahead of this line, but only when both the note and
    // the line fit. Otherwise the note waits for a later line, and the count keeps growing
    // meanwhile.
    if (dropped_ != droppedSaid_) {
        std::string note = stamp;
        note += "voicedock: " + std::to_string(dropped_ - droppedSaid_) +
                " lines dropped: standard error is not being read\n";
        if (queued_.size() + note.size() + line.size() <= kMaxQueuedBytes) {
            droppedSaid_ = dropped_;
            queued_ += note;
        }
    }
    if (queued_.size() + line.size() > kMaxQueuedBytes) {
        ++dropped_;
    } else {
        queued_ += line;
    }
    drain();
}

void DiagnosticLog::flush() {
    const std::lock_guard lock(mutex_);
    drain();
}

std::size_t DiagnosticLog::dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

void DiagnosticLog::drain() {
    std::size_t written = 0;
    while (written < queued_.size()) {
        const ssize_t got = output_.write(queued_.data() + written, queued_.size() - written);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A full pipe stops the drain; the unwritten tail stays queued for the next write or
        // flush.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (got <= 0) {
            // Nobody to write to: nothing queued will ever go out.
            written = queued_.size();
            break;
        }
        written += static_cast<std::size_t>(got);
    }
    queued_.erase(0, written);
}

}  // namespace voicedock
