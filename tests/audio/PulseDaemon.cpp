#include "audio/PulseDaemon.h"

#include "support/Subprocess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace voicedock::audio::testing {
namespace {

// pactl's and the daemon's messages go to the test's own standard error.
voicedock::testing::ProgramResult run(const std::vector<std::string>& command) {
    return voicedock::testing::runProgram(command, voicedock::testing::ErrorOutput::inherited);
}

std::optional<std::uint32_t> parseIndex(const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        if (used == 0) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A daemon that was reparented is reaped by someone else; until then it shows as a zombie.
bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> columns;
    std::stringstream stream(line);
    std::string column;
    while (std::getline(stream, column, '\t')) {
        columns.push_back(column);
    }
    return columns;
}

}  // namespace

PulseDaemon::PulseDaemon() {
    char pattern[] = "/tmp/voicedock-pulse-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
        directory_ = made;  // mkdtemp makes it 0700
    }
}

PulseDaemon::~PulseDaemon() {
    stop();
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool PulseDaemon::start() {
    if (directory_.empty()) {
        error_ = "no private runtime directory";
        return false;
    }
    const std::string runtime = directory_.string();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", runtime.c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_RUNTIME_PATH");
    unsetenv("PULSE_STATE_PATH");
    unsetenv("PULSE_COOKIE");

    const auto result =
        run({"pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit", "-n",
             "--log-target=file:" + runtime + "/daemon.log", "--load=module-native-protocol-unix"});
    std::ifstream pidFile(directory_ / "pulse" / "pid");
    pid_t pid = 0;
    if (result.status != 0 || !(pidFile >> pid) || pid <= 0) {
        std::ifstream log(directory_ / "daemon.log");
        std::stringstream text;
        text << log.rdbuf();
        error_ = "pulseaudio did not start (status " + std::to_string(result.status) +
                 "): " + text.str();
        return false;
    }
    pid_ = pid;
    const std::string server = "unix:" + (directory_ / "pulse" / "native").string();
    setenv("PULSE_SERVER", server.c_str(), 1);
    return true;
}

void PulseDaemon::stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!processGone(pid_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!processGone(pid_)) {
        kill(pid_, SIGKILL);
    }
    pid_ = 0;
}

std::optional<std::string> PulseDaemon::pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = run(command);
    if (result.status != 0) {
        return std::nullopt;
    }
    return std::move(result.output);
}

std::optional<std::uint32_t> PulseDaemon::loadModule(const std::string& name,
                                                     const std::string& arguments) {
    const auto output = pactl({"load-module", name, arguments});
    return output ? parseIndex(*output) : std::nullopt;
}

bool PulseDaemon::unloadModule(std::uint32_t module) {
    return pactl({"unload-module", std::to_string(module)}).has_value();
}

std::optional<PulseDaemon::Microphone> PulseDaemon::addMicrophone(const std::string& sourceName,
                                                                  const std::string& description,
                                                                  std::uint32_t rate,
                                                                  bool bluetooth) {
    const std::string feed = "feed_" + sourceName;
    const auto feedModule = loadModule(
        "module-null-sink", "sink_name=" + feed + " rate=" + std::to_string(rate) + " channels=1");
    if (!feedModule) {
        return std::nullopt;
    }
    std::string properties = "device.description='" + description + "'";
    if (bluetooth) {
        properties += " device.bus=bluetooth";
    }
    const auto sourceModule = loadModule(
        "module-remap-source", "master=" + feed + ".monitor source_name=" + sourceName +
                                   " rate=" + std::to_string(rate) +
                                   " channels=1 source_properties=\"" + properties + "\"");
    if (!sourceModule) {
        unloadModule(*feedModule);
        return std::nullopt;
    }
    return Microphone{sourceName, *feedModule, *sourceModule};
}

bool PulseDaemon::removeMicrophone(const Microphone& microphone) {
    const bool source = unloadModule(microphone.sourceModule);
    const bool feed = unloadModule(microphone.feedModule);
    return source && feed;
}

std::optional<std::uint32_t> PulseDaemon::addSpeaker(const std::string& sinkName,
                                                     std::uint32_t rate,
                                                     bool bluetooth) {
    std::string arguments = "sink_name=" + sinkName + " rate=" + std::to_string(rate);
    if (bluetooth) {
        arguments += " sink_properties=device.bus=bluetooth";
    }
    return loadModule("module-null-sink", arguments);
}

std::optional<std::uint32_t> PulseDaemon::indexIn(const std::string& listKind,
                                                  const std::string& name) {
    const auto output = pactl({"list", "short", listKind});
    if (!output) {
        return std::nullopt;
    }
    std::stringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto columns = columnsOf(line);
        if (columns.size() > 1 && columns[1] == name) {
            return parseIndex(columns[0]);
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> PulseDaemon::sourceIndex(const std::string& name) {
    return indexIn("sources", name);
}

std::optional<std::uint32_t> PulseDaemon::sinkIndex(const std::string& name) {
    return indexIn("sinks", name);
}

std::vector<std::uint32_t> PulseDaemon::recordingSources() {
    std::vector<std::uint32_t> sources;
    const auto output = pactl({"list", "short", "source-outputs"});
    if (!output) {
        return sources;
    }
    std::stringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        // Filter modules record from their masters too; only client streams count here.
        const auto columns = columnsOf(line);
        if (columns.size() > 3 && columns[3] == "protocol-native.c") {
            if (const auto index = parseIndex(columns[1])) {
                sources.push_back(*index);
            }
        }
    }
    return sources;
}

}  // namespace voicedock::audio::testing
