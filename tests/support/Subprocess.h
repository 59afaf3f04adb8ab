#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Child processes for tests. Programs run without a shell, so that no argument is ever read as
// shell syntax.
namespace voicedock::testing {

// Where a program's standard error goes while its standard output is read.
enum class ErrorOutput { withOutput, inherited, discarded };

// How a finished child ended and what it wrote.
struct ProgramResult {
    // The exit status; -1 when it could not start or did not exit normally.
    int status = -1;
    std::string output;
};

// Runs a program and waits for it, reading its standard output.
ProgramResult runProgram(const std::vector<std::string>& command,
                         ErrorOutput errors = ErrorOutput::withOutput);

// Runs `body` in a forked child and waits for it: the status is what `body` returns, the output
// what it wrote to the descriptor it is given. For steps the test process must not take itself
// (unsharing a namespace, say). Only the child's own state may be touched in `body`.
ProgramResult runInChild(const std::function<int(int outputFd)>& body);

// Starts a program as the leader of a process group of its own (wrapper scripts and their
// children stay in it) that is killed when the test process dies; its pid, or 0.
pid_t startProgram(const std::vector<std::string>& command);
// Ends a started program's process group by the program's pid: SIGTERM, then SIGKILL after
// `graceMs`; reaps the program.
void stopProgram(pid_t pid, int graceMs = 3000);

// A child process with its standard input, output and error on pipes, the way a host runs its
// helper. Killed by the destructor if it is still running.
class Subprocess {
  public:
    // `environment` is the child's whole environment, "NAME=value" each.
    Subprocess(std::string program, std::vector<std::string> environment);
    // `command` is the program and its arguments.
    Subprocess(std::vector<std::string> command, std::vector<std::string> environment);
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess();

    // This process's environment with `name` set to `value`.
    static std::vector<std::string> environmentWith(std::string_view name, std::string_view value);
    // This process's environment changed: a value sets the variable, nothing removes it.
    using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
    static std::vector<std::string> environmentChanged(const EnvironmentChanges& changes);

    // Writes all of `bytes`; false when the child closed its end.
    bool write(std::string_view bytes);
    void closeInput();
    pid_t pid() const { return pid_; }
    void signal(int number);

    // Reads output and errors for `duration`.
    void readFor(std::chrono::milliseconds duration);
    // Reads until `output()` (or `errors()`) holds `text` or `limit` has passed; whether it does.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit);
    bool waitForErrors(std::string_view text, std::chrono::milliseconds limit);

    // Waits for the exit status, reading output meanwhile; nothing if it is still running
    // after `limit` (it keeps running; the destructor kills it).
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

  private:
    void drain(int timeoutMs);

    pid_t pid_ = -1;
    int input_ = -1;
    int outputFd_ = -1;
    int errorFd_ = -1;
    std::string output_;
    std::string errors_;
};

}  // namespace voicedock::testing
