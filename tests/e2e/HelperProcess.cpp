#include "HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace voicedock::testing {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

HelperProcess::HelperProcess() : HelperProcess(Environment{{"QT_QPA_PLATFORM", "offscreen"}}) {}

HelperProcess::HelperProcess(const Environment& changes) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
            return variable.starts_with(change.first + "=");
        });
        if (!changed) {
            environment.emplace_back(variable);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char program[] = VOICEDOCK_BINARY;
    char* argv[] = {program, nullptr};
    const int spawned = posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    outputFd_ = out[0];
    errorFd_ = err[0];
    if (spawned != 0) {
        throw std::runtime_error("cannot start " VOICEDOCK_BINARY);
    }
}

HelperProcess::~HelperProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(input_);
    closeFd(outputFd_);
    closeFd(errorFd_);
}

bool HelperProcess::write(std::string_view bytes) {
    // The test itself must survive a helper that has already gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    bool ok = true;
    while (!bytes.empty()) {
        const ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

void HelperProcess::closeInput() {
    closeFd(input_);
}

void HelperProcess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

void HelperProcess::readFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        drain(10);
    }
}

bool HelperProcess::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline || (outputFd_ < 0 && errorFd_ < 0)) {
            return false;
        }
        drain(10);
    }
    return true;
}

bool HelperProcess::waitForErrors(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (errors_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline || (outputFd_ < 0 && errorFd_ < 0)) {
            return false;
        }
        drain(10);
    }
    return true;
}

void HelperProcess::drain(int timeoutMs) {
    pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) {
        return;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                closeFd(i == 0 ? outputFd_ : errorFd_);
            }
        }
    }
}

std::optional<int> HelperProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            while (outputFd_ >= 0 || errorFd_ >= 0) {
                drain(100);
                if (outputFd_ >= 0 || errorFd_ >= 0) {
                    // Read until both pipes report their end.
                    pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
                    if (::poll(fds, 2, 100) == 0) {
                        break;
                    }
                }
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        drain(10);
    }
    return std::nullopt;
}

}  // namespace voicedock::testing
