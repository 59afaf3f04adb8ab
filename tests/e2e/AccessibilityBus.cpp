/*
 * Runs a private D-Bus session daemon on a socket in a fresh temporary directory, plus the at-spi
 * bus launcher against it. It hands the helper the variables that point at them, and reads an
 * application's accessible elements by running a Python script on that bus and parsing its JSON
 * output. start fills the directory, address and pids that environment, elementsOf and the
 * destructor rely on. The destructor stops both programs, then any other process whose command
 * line names the directory, and finally removes the directory.
 */
#include "AccessibilityBus.h"

#include "support/ProcessTable.h"
#include "support/Subprocess.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace voicedock::testing {
namespace {

// Returns the first installed launcher of two known locations, or empty when neither exists, which
// makes start fail.
std::string launcherPath() {
    for (const char* path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

// The processes whose command line names `directory`: what the buses started there.
std::vector<pid_t> processesNaming(const std::filesystem::path& directory) {
    std::vector<pid_t> found;
    for (const ProcessStat& process : runningProcesses()) {
        const std::string path = "/proc/" + std::to_string(process.pid) + "/cmdline";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Only the first 4096 bytes of a command line are searched; its arguments are
        // NUL-separated, which the substring search does not mind.
        std::string command(4096, '\0');
        const ssize_t length = ::read(fd, command.data(), command.size());
        ::close(fd);
        command.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        if (command.find(directory.string()) != std::string::npos) {
            found.push_back(process.pid);
        }
    }
    return found;
}

}  // namespace

AccessibilityBus::~AccessibilityBus() {
    if (launcher_ > 0) {
        stopProgram(launcher_);
    }
    if (bus_ > 0) {
        stopProgram(bus_);
    }
    // The launcher's own bus leaves its process group: it is found by the directory it serves.
    if (!directory_.empty()) {
        for (const pid_t pid : processesNaming(directory_)) {
            ::kill(pid, SIGTERM);
        }
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool AccessibilityBus::start() {
    char pattern[] = "/tmp/voicedock-e2e-a11y-XXXXXX";
    // mkdtemp rewrites the X's in place, so `pattern` then holds the created path.
    if (!::mkdtemp(pattern)) {
        return false;
    }
    // Set before any later failure, so the destructor removes the directory whatever start
    // returns.
    directory_ = pattern;
    const std::filesystem::path socket = directory_ / "bus";
    address_ = "unix:path=" + socket.string();
    const std::string launcher = launcherPath();
    if (launcher.empty()) {
        return false;
    }
    bus_ = startProgram(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
    // The daemon creates the socket once it listens; this waits up to 500 × 10 ms, 5 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (bus_ <= 0 || !std::filesystem::exists(socket)) {
        return false;
    }
    // env sets the bus address and runtime directory for the launcher only, leaving this process's
    // environment as it is.
    launcher_ =
        startProgram({"env", "DBUS_SESSION_BUS_ADDRESS=" + address_,
                      "XDG_RUNTIME_DIR=" + directory_.string(), launcher, "--launch-immediately"});
    return launcher_ > 0;
}

HelperProcess::Environment AccessibilityBus::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"XDG_RUNTIME_DIR", directory_.string()},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
            {"NO_AT_BRIDGE", "0"}};
}

std::vector<AccessibleElement> AccessibilityBus::elementsOf(const std::string& application) const {
    const ProgramResult read = runProgram(
        // Debian's python3, where python3-pyatspi installs.
        {"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR=" + directory_.string(),
         "/usr/bin/python3", VOICEDOCK_PANEL_ELEMENTS, application},
        ErrorOutput::discarded);
    // With exceptions off, invalid or empty output parses to a discarded value, which is not an
    // array, so the result is empty.
    const nlohmann::json list = nlohmann::json::parse(read.output, nullptr, false);
    std::vector<AccessibleElement> elements;
    if (!list.is_array()) {
        return elements;
    }
    for (const nlohmann::json& element : list) {
        // Entries that are not three-element arrays are skipped; a field that is not a string
        // becomes empty, so ["push button", null, ""] yields role "push button" and an empty name
        // and description.
        if (element.is_array() && element.size() == 3) {
            elements.push_back({element[0].is_string() ? element[0].get<std::string>() : "",
                                element[1].is_string() ? element[1].get<std::string>() : "",
                                element[2].is_string() ? element[2].get<std::string>() : ""});
        }
    }
    return elements;
}

}  // namespace voicedock::testing
