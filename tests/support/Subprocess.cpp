/*
 * Starts child processes with posix_spawn or fork and carries their output back through pipes.
 * runProgram and runInChild read the pipe to its end and then reap the child, so they block until
 * every writer has closed it. startProgram and stopProgram run a long-lived program as a process
 * group of its own. Subprocess keeps three pipes and collects output in output_ and errors_
 * through drain, which each waiting method calls in short polls. wait reaps the child and then
 * drains until both pipes close.
 */
#include "support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace voicedock::testing {
namespace {

// The pointers borrow the strings in `command`, so it must outlive the result; the final null ends
// the list as exec expects.
std::vector<char*> argvOf(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Setting fd to -1 makes a second call do nothing, as when the destructor follows closeInput.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads `fd` to its end.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    // Stops at end of file (0) or on any error other than EINTR; an interrupted read is retried.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    return text;
}

int exitStatusOf(pid_t child) {
    int status = 0;
    // Retries on EINTR; a child that did not exit normally, for example one killed by a signal,
    // gives -1.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& command, ErrorOutput errors) {
    ProgramResult result;
    int pipeFds[2];
    // If no pipe can be made, the result keeps status -1 and empty output.
    if (::pipe(pipeFds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    switch (errors) {
        case ErrorOutput::withOutput:
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
            break;
        case ErrorOutput::inherited:
            break;
        case ErrorOutput::discarded:
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            break;
    }
    // After the dup2 copies, the child closes both original pipe ends. The read end then sees end
    // of file once the child and anything it started close their copies.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    auto argv = argvOf(command);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // When spawning fails nothing is read or waited for, and status stays -1.
    if (spawned == 0) {
        result.output = readAll(pipeFds[0]);
        result.status = exitStatusOf(child);
    }
    ::close(pipeFds[0]);
    return result;
}

ProgramResult runInChild(const std::function<int(int outputFd)>& body) {
    ProgramResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return result;
    }
    const pid_t child = ::fork();
    // The child closes the read end, runs body and leaves with _exit, which skips atexit handlers
    // and static destructors inherited from the parent.
    if (child == 0) {
        ::close(pipeFds[0]);
        ::_exit(body(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    // A failed fork (-1) leaves status -1; the write end was closed above either way.
    if (child > 0) {
        result.output = readAll(pipeFds[0]);
        result.status = exitStatusOf(child);
    }
    ::close(pipeFds[0]);
    return result;
}

pid_t startProgram(const std::vector<std::string>& command) {
    // argv is built before the fork so the child allocates nothing.
    auto argv = argvOf(command);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The program dies with the test
        // even when the test itself is killed.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // A failed fork gives 0 rather than -1, and stopProgram ignores pids of 0 or below.
    return child > 0 ? child : 0;
}

// A negative pid passed to kill targets the whole group led by pid, which startProgram made with
// setpgid. The loop returns early only once the leader has been reaped without blocking and no
// member of the group is left. Otherwise it polls every 10 ms until the grace period ends.
void stopProgram(pid_t pid, int graceMs) {
    if (pid <= 0) {
        return;
    }
    ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!reaped && ::waitpid(pid, nullptr, WNOHANG) == pid) {
            reaped = true;
        }
        if (reaped && ::kill(-pid, 0) != 0) {
            return;  // the whole group is gone
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    // After SIGKILL, a blocking wait reaps the leader if the loop did not.
    if (!reaped) {
        ::waitpid(pid, nullptr, 0);
    }
}

Subprocess::Subprocess(std::string program, std::vector<std::string> environment)
    : Subprocess(std::vector<std::string>{std::move(program)}, std::move(environment)) {}

Subprocess::Subprocess(std::vector<std::string> command, std::vector<std::string> environment) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps every pipe end out of the child except the three copies made by dup2, which
    // do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // envp and argv point into the by-value parameters, which live until posix_spawn returns.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // posix_spawn, unlike posix_spawnp, does not search PATH, so command[0] must be a path to the
    // program.
    const int spawned =
        posix_spawn(&pid_, command[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps the write end of the child's input and the read ends of its output and
    // error.
    input_ = in[1];
    outputFd_ = out[0];
    errorFd_ = err[0];
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
}

Subprocess::~Subprocess() {
    // wait sets pid_ to -1 once it has reaped the child, so only a child not yet reaped is killed
    // and reaped here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(input_);
    closeFd(outputFd_);
    closeFd(errorFd_);
}

std::vector<std::string> Subprocess::environmentWith(std::string_view name,
                                                     std::string_view value) {
    // Matching "NAME=" rather than "NAME" keeps longer names: with name "LANG", "LANG=C" is
    // dropped but "LANGUAGE=en" stays.
    const std::string prefix = std::string(name) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).starts_with(prefix)) {
            continue;
        }
        environment.emplace_back(*entry);
    }
    environment.push_back(prefix + std::string(value));
    return environment;
}

std::vector<std::string> Subprocess::environmentChanged(const EnvironmentChanges& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        bool changed = false;
        for (const auto& change : changes) {
            // Every variable named in changes is dropped, whether it is set or removed. Set ones
            // are appended after, so a name listed twice with values is appended twice.
            changed = changed || variable.starts_with(change.first + "=");
        }
        if (!changed) {
            environment.emplace_back(variable);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    return environment;
}

void Subprocess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Once both pipes have closed, poll skips their negative descriptors and each turn just waits 10
// ms.
void Subprocess::readFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        drain(10);
    }
}

bool Subprocess::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        // Gives up early when both pipes have closed, since no more text can come; the search
        // covers everything read so far, not only new text.
        if (std::chrono::steady_clock::now() >= deadline || (outputFd_ < 0 && errorFd_ < 0)) {
            return false;
        }
        drain(10);
    }
    return true;
}

bool Subprocess::waitForErrors(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (errors_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline || (outputFd_ < 0 && errorFd_ < 0)) {
            return false;
        }
        drain(10);
    }
    return true;
}

bool Subprocess::write(std::string_view bytes) {
    // The test itself must survive a child that has already gone.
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
        // With SIGPIPE ignored, a closed read end makes write fail with EPIPE instead of killing
        // the test. That, or a zero-byte write, ends with false.
        if (written <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

void Subprocess::closeInput() {
    closeFd(input_);
}

void Subprocess::drain(int timeoutMs) {
    // A closed descriptor is -1 here, which poll skips.
    pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) {
        return;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP counts too, so a pipe whose writer has closed is read once more to get the 0
        // that closes this end. Each call reads at most 4096 bytes per pipe.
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

std::optional<int> Subprocess::wait(std::chrono::milliseconds limit) {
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
                    // A zero from poll means neither pipe had data for 100 ms, for example while a
                    // process the child started still holds a write end. The status is returned
                    // anyway.
                    if (::poll(fds, 2, 100) == 0) {
                        break;
                    }
                }
            }
            // A child killed by SIGKILL (9) gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        drain(10);
    }
    return std::nullopt;
}

}  // namespace voicedock::testing
