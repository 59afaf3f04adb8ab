/*
 * Frames text on a stream descriptor as a four-byte length in host byte order, then the bytes.
 * Both directions loop until every byte has moved and retry calls interrupted by a signal.
 * readText rejects any frame announced above 1 MiB.
 */
#include "FramedSocket.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace voicedock::peer::testing {
namespace {

bool readExactly(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = read(fd, buffer + got, size - got);
        // Interrupted by a signal before moving any data: try again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the other end closed; a partly filled buffer still counts as failure.
        if (count <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool writeText(int fd, const std::string& text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += text;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t count = write(fd, frame.data() + sent, frame.size() - sent);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::string> readText(int fd) {
    std::uint32_t size = 0;
    // A length above 1u << 20 (1,048,576 bytes) is refused before any buffer is allocated.
    if (!readExactly(fd, reinterpret_cast<char*>(&size), sizeof size) || size > (1u << 20)) {
        return std::nullopt;
    }
    std::string text(size, '\0');
    if (!readExactly(fd, text.data(), size)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace voicedock::peer::testing
