#include "host/NonBlockingOutput.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace voicedock {

NonBlockingOutput::NonBlockingOutput(int fd) : fd_(fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        kind_ = Kind::socket;
        return;
    }
    if (!S_ISFIFO(status.st_mode)) {
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) {
        fd_ = own;
        kind_ = Kind::ownPipe;
        return;
    }
    // No /proc, or no reader left (ENXIO, where writes fail anyway): never blocking the main
    // thread matters more than the mode others see.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

NonBlockingOutput::~NonBlockingOutput() {
    if (kind_ == Kind::ownPipe) {
        ::close(fd_);
    }
}

ssize_t NonBlockingOutput::write(const char* data, std::size_t size) const {
    if (kind_ == Kind::socket) {
        return ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return ::write(fd_, data, size);
}

}  // namespace voicedock
