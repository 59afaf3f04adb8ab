/*
 * Queues outgoing lines in a deque and writes them through NonBlockingOutput, keeping a count of
 * unwritten bytes and how much of the front line is already out. write() appends a line and drains
 * at once only when the queue was empty before. drain() stops on a full pipe and enables a Qt
 * write notifier whose activation calls drain() again, and it disables that notifier once the
 * queue is empty. flushUntil() leaves the notifier off and polls the descriptor itself until the
 * queue empties or the deadline passes.
 */
#include "host/OutgoingLines.h"

#include <QSocketNotifier>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>

namespace voicedock {

OutgoingLines::OutgoingLines(int fd) : output_(fd) {}

OutgoingLines::~OutgoingLines() = default;

void OutgoingLines::write(std::string line) {
    // The bound counts only unwritten bytes, including the unwritten rest of the front line: with
    // 1,048,000 queued, a 600-byte line is dropped while a 576-byte one fits exactly.
    if (queuedBytes_ + line.size() > kMaxQueuedBytes) {
        return;
    }
    queuedBytes_ += line.size();
    queue_.push_back(std::move(line));
    // Behind a waiting line this one waits too, so that lines keep their order.
    if (queue_.size() == 1) {
        drain();
    }
}

void OutgoingLines::drain() {
    while (!queue_.empty()) {
        const std::string& front = queue_.front();
        const ssize_t written =
            output_.write(front.data() + frontWritten_, front.size() - frontWritten_);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The front line keeps its written prefix in frontWritten_, so the drain started by
            // the notifier resumes in the middle of that line.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                watchWritable(true);
                return;
            }
            // Any other error empties the queue, and the notifier is switched off after the loop.
            dropQueue();
            break;
        }
        frontWritten_ += static_cast<std::size_t>(written);
        queuedBytes_ -= static_cast<std::size_t>(written);
        if (frontWritten_ == front.size()) {
            queue_.pop_front();
            frontWritten_ = 0;
        }
    }
    watchWritable(false);
}

void OutgoingLines::dropQueue() {
    queue_.clear();
    frontWritten_ = 0;
    queuedBytes_ = 0;
}

void OutgoingLines::watchWritable(bool watch) {
    if (!watch) {
        if (writable_) {
            writable_->setEnabled(false);
        }
        return;
    }
    if (!writable_) {
        // The notifier is created on first need and reused after that; its activation calls
        // drain(), which switches it off again once nothing is left.
        writable_ = std::make_unique<QSocketNotifier>(output_.fd(), QSocketNotifier::Write);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(),
                         [this] { drain(); });
    }
    writable_->setEnabled(true);
}

void OutgoingLines::flushUntil(async::Instant deadline) {
    // What the pipe takes at once goes out even when the deadline has passed.
    drain();
    // From here this loop polls the descriptor itself, so the notifier stays off.
    watchWritable(false);
    while (!queue_.empty()) {
        // Rounded up, so that 0.3 ms left still polls for 1 ms rather than ending the loop; the
        // value is capped to fit poll's int timeout.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - async::BootClock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd writable{output_.fd(), POLLOUT, 0};
        const int ready = ::poll(&writable, 1,
                                 static_cast<int>(std::min<std::int64_t>(
                                     left.count(), std::numeric_limits<int>::max())));
        // EINTR or a timeout (ready is 0) goes round again and recomputes what is left; any other
        // poll failure gives up and keeps the queue.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            dropQueue();
            break;
        }
        if (ready > 0) {
            drain();
            watchWritable(false);
        }
    }
}

}  // namespace voicedock
