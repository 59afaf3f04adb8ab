#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voicedock::testing {

// The real helper binary as a child process, with its standard input, output and error on
// pipes, the way a host runs it.
class HelperProcess {
  public:
    // Environment changes for the helper: a value sets the variable, nothing removes it.
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    // On Qt's offscreen platform, with no display to follow windows on.
    HelperProcess();
    // With exactly the process's environment changed by `environment`.
    explicit HelperProcess(const Environment& environment);
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess();

    // Writes all of `bytes`; false when the helper closed its end.
    bool write(std::string_view bytes);
    void closeInput();
    void signal(int number);
    pid_t pid() const { return pid_; }

    // Reads output and errors for `duration`.
    void readFor(std::chrono::milliseconds duration);
    // Reads output until `output()` holds `text` or `limit` has passed; whether it does.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit);
    // The same for standard error.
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
