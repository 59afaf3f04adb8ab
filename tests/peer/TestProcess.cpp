/*
 * Launches helper programs for the tests without a shell. runProgram spawns a child whose stdout
 * and stderr share one pipe, drains that pipe to end of file, then reaps the child for its exit
 * status. startProgram forks a child that leads its own process group and dies with the test
 * process. stopProgram signals that whole group through the negated pid, polls until the leader is
 * reaped and the group is empty, and kills the group once the grace period runs out.
 */
#include "peer/TestProcess.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

// Passed to posix_spawnp so the child inherits the test's own environment.
extern char** environ;

namespace voicedock::peer::testing {
namespace {

// The pointers alias the strings inside `command`, so the result is usable only while `command`
// lives unchanged.
std::vector<char*> argvOf(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // Exec-style calls need a null entry to mark the end of argv.
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

int runProgram(const std::vector<std::string>& command, std::string* output) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both of the child's output streams go to the one write end, so the captured text keeps them
    // interleaved in the order written.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The child closes both original pipe descriptors after the dup2s, so it holds no read end and
    // no extra copy of the write end.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    auto argv = argvOf(command);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading, or read would never see end of file
    // while that writer stays open.
    close(pipeFds[1]);
    int result = -1;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count = 0;
        // Loops until end of file or a real error, retrying reads interrupted by a signal. The
        // pipe is drained even when `output` is null, so a chatty child never blocks on a full
        // pipe.
        while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0 ||
               (count < 0 && errno == EINTR)) {
            if (count > 0 && output) {
                output->append(buffer, static_cast<std::size_t>(count));
            }
        }
        int status = 0;
        // Retries only when interrupted; the status is read once the child is reaped.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A normal exit gives its code, for example 2 for exit(2). Death by a signal gives -1, as
        // does a failed spawn.
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(pipeFds[0]);
    return result;
}

pid_t startProgram(const std::vector<std::string>& command) {
    // argv is built before fork because building it allocates, and only async-signal-safe calls
    // may run in the child.
    auto argv = argvOf(command);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The program dies with the test
        // even when the test itself is killed.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(argv[0], argv.data());
        // Reached only if exec fails, for example when the program is not found. The parent still
        // gets a pid and sees the failure only as exit status 127.
        _exit(127);
    }
    // A failed fork (-1) maps to 0, which stopProgram ignores.
    return child > 0 ? child : 0;
}

void stopProgram(pid_t pid, int graceMs) {
    if (pid <= 0) {
        return;
    }
    // A negative pid addresses the process group whose id equals the child's pid, as set by
    // setpgid(0, 0) in startProgram.
    kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG polls without blocking. `reaped` stops the loop from waiting again on a pid that
        // was already collected.
        if (!reaped && waitpid(pid, nullptr, WNOHANG) == pid) {
            reaped = true;
        }
        // Signal 0 only tests for existence; kill fails once no member of the group remains. With
        // the default 3000 ms and 10 ms sleeps, this runs about 300 times at most.
        if (reaped && kill(-pid, 0) != 0) {
            return;  // the whole group is gone
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout the whole group is killed, and the leader is reaped with a blocking wait if
    // polling had not collected it.
    kill(-pid, SIGKILL);
    if (!reaped) {
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace voicedock::peer::testing
