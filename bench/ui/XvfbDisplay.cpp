/*
 * Starts Xvfb as a child that writes its display number through a pipe on descriptor 3; the
 * constructor reads it up to a newline into name_, and the destructor terminates and reaps the
 * child.
 */
#include "ui/XvfbDisplay.h"

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace voicedock::bench {

XvfbDisplay::XvfbDisplay() {
    int pipeFds[2];
    // On failure pid_ stays -1, so the destructor does nothing and name() stays empty.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read returns end of file if Xvfb exits without a number.
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    close(pipeFds[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace voicedock::bench
