/*
 * Owns both descriptors of a close-on-exec pipe, so a test can write bytes into one end and hand
 * the other to the code under test. Either end can be closed early, and the destructor closes
 * whatever is still open.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace voicedock::testing {

// Both ends of a pipe, closed when the fixture goes.
class Pipe {
  public:
    Pipe() {
        int fds[2];
        // If pipe2 fails, both descriptors stay -1, and write then returns on its first attempt.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            readFd_ = fds[0];
            writeFd_ = fds[1];
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        closeRead();
        closeWrite();
    }

    int readFd() const { return readFd_; }
    int writeFd() const { return writeFd_; }

    // Loops because one write may take fewer bytes than asked. It stops quietly on an error or a
    // zero-byte write, leaving the rest unwritten.
    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t written = ::write(writeFd_, bytes.data(), bytes.size());
            if (written <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void closeRead() { closeFd(readFd_); }
    void closeWrite() { closeFd(writeFd_); }

  private:
    // Setting the descriptor to -1 turns a second close, whether explicit or from the destructor,
    // into a no-op.
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace voicedock::testing
