/*
 * Keeps a 64 KiB window of unread bytes in [begin_, end_). readLine() consumes bytes up to the
 * next LF and refills through fill(), which waits in waitForInput() on the input and on an
 * optional watched descriptor. An overlong line is discarded as it streams in, so memory stays
 * bounded by maxBytes + 1 plus the window.
 */
#include "host/LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace voicedock {

void LineReader::watch(int fd, std::function<bool()> giveUp) {
    // Without a giveUp function, fd is ignored and nothing is watched.
    watchedFd_ = giveUp ? fd : -1;
    giveUp_ = std::move(giveUp);
}

void LineReader::forgetReadLines() {
    // Only the consumed bytes in [0, begin_) are cleared; unread bytes stay for the next line.
    explicit_bzero(buffer_.data(), begin_);
    // Past the bytes of the last read, an earlier read may have left some of a long line.
    explicit_bzero(buffer_.data() + end_, buffer_.size() - end_);
}

bool LineReader::waitForInput() {
    if (watchedFd_ < 0) {
        return true;
    }
    for (;;) {
        pollfd fds[] = {{fd_, POLLIN, 0}, {watchedFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // For any other poll failure the read itself goes ahead and reports the error.
            return true;
        }
        // If giveUp says to go on and the input is not ready yet, the loop polls again.
        if ((fds[1].revents & POLLIN) != 0 && giveUp_()) {
            return false;
        }
        // Any event, hang-up or error included, lets read() report the end of input or the
        // failure.
        if (fds[0].revents != 0) {
            return true;
        }
    }
}

bool LineReader::fill() {
    if (atEnd_) {
        return false;
    }
    // fill() runs only when the window is empty, so resetting it loses no bytes.
    begin_ = 0;
    for (;;) {
        if (!waitForInput()) {
            end_ = 0;
            atEnd_ = true;
            return false;
        }
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{fd_, POLLIN, 0};
            ::poll(&readable, 1, -1);
            continue;
        }
        // End of input and read errors both end input for good; atEnd_ makes later calls return
        // false without reading.
        end_ = 0;
        atEnd_ = true;
        return false;
    }
}

std::optional<LineReader::Line> LineReader::readLine(std::size_t maxBytes, Overlong overlong) {
    Line line;
    // One byte more than the limit may be a CR that belongs to the line end.
    const std::size_t keep = maxBytes + 1;
    bool sawAny = false;
    bool endedByLF = false;
    for (;;) {
        if (begin_ == end_ && !fill()) {
            break;
        }
        sawAny = true;
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t take =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                    : available;
        // Once a line is too long, its remaining bytes are passed over until the LF.
        if (!line.tooLong) {
            if (line.text.size() + take > keep) {
                if (overlong == Overlong::stop) {
                    // The rest of the overlong line stays unread in the descriptor and the buffer.
                    return Line{{}, true};
                }
                line.tooLong = true;
                line.text.clear();
                line.text.shrink_to_fit();
            } else {
                line.text.append(start, take);
            }
        }
        begin_ += take;
        if (newline) {
            ++begin_;
            endedByLF = true;
            break;
        }
    }
    // Only reading nothing at all yields no line; a last line without an LF is still returned.
    if (!sawAny) {
        return std::nullopt;
    }
    // Only CR LF ends a line: a CR at the end of input is text.
    if (endedByLF && !line.tooLong && !line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
    }
    if (line.text.size() > maxBytes) {
        line.tooLong = true;
        line.text.clear();
    }
    return line;
}

}  // namespace voicedock
