/*
 * Gives tests a HostWriter that writes into a pipe, and reads back what was written as lines. The
 * read end is non-blocking, so lines() drains whatever is buffered without waiting. Received text
 * accumulates until discard() clears it, so each lines() or count() call sees everything since the
 * last discard.
 */
#include "call/HostOutputCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace voicedock::testing {

namespace {

std::array<int, 2> openPipe() {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return ends;
}

}  // namespace

HostOutputCapture::HostOutputCapture() : writer_(-1) {
    const auto ends = openPipe();
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    writer_ = HostWriter(writeEnd_);
}

HostOutputCapture::~HostOutputCapture() {
    ::close(readEnd_);
    ::close(writeEnd_);
}

std::vector<std::string> HostOutputCapture::lines() {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(readEnd_, buffer.data(), buffer.size());
        // Stops when the pipe is empty (read returns -1 with nothing available) as well as on end
        // of file or error.
        if (n <= 0) {
            break;
        }
        received_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    std::vector<std::string> result;
    std::size_t start = 0;
    // A trailing piece with no newline yet stays in received_ but is not returned.
    for (std::size_t end = received_.find('\n'); end != std::string::npos;
         end = received_.find('\n', start)) {
        result.push_back(received_.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

void HostOutputCapture::discard() {
    static_cast<void>(lines());
    received_.clear();
}

std::size_t HostOutputCapture::count(const std::string& line) {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
}

}  // namespace voicedock::testing
