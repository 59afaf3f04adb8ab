#include "audio/PulseDaemon.h"

#include "support/ProcessTable.h"
#include "support/Subprocess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numbers>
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

std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> columns;
    std::stringstream stream(line);
    std::string column;
    while (std::getline(stream, column, '\t')) {
        columns.push_back(column);
    }
    return columns;
}

// Whether a process of the group still runs; zombies count as gone.
bool groupAlive(pid_t group) {
    const auto processes = voicedock::testing::runningProcesses();
    return std::any_of(processes.begin(), processes.end(), [group](const auto& process) {
        return process.group == group && process.state != 'Z';
    });
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool writeFile(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file);
}

// The daemon: the native protocol and what the session manager and pipewire-pulse build on,
// one driver for the graph, and no realtime, portal, X11 bell or device modules.
constexpr std::string_view kPipeWireConfiguration = R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.min-quantum = 16
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
      args = {
          factory.name = support.node.driver
          node.name = Dummy-Driver
          node.group = pipewire.dummy
          priority.driver = 20000
      }
    }
]
)";

// pipewire-pulse on <runtime>/pulse/native, without the stand-in sink it loads when there is
// none: like the bare PulseAudio daemon, the server has exactly the devices a test makes.
constexpr std::string_view kPipeWirePulseConfiguration = R"(context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
      args = { server.address = [ "unix:native" ] }
    }
]
)";

// WirePlumber's default policy (defaults, linking, stream targets) without the Bluetooth part,
// which would ask the system bus for BlueZ and logind.
constexpr std::string_view kWirePlumberConfiguration = R"(context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
)";

// Read after the packaged "50-*-config.lua" files and before "90-enable-all.lua" enables what
// they configured.
constexpr std::string_view kWirePlumberHeadless =
    R"(-- No hardware in a test's private server, and nothing kept across its runs.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
device_defaults.properties["use-persistent-storage"] = false
)";

// Runs inside the D-Bus session: the daemon first, then its clients once its socket is there.
// Each one dies with the shell, and the shell with dbus-run-session, so a test that is killed
// leaves no server behind.
constexpr std::string_view kPipeWireSession = R"(
setpriv --pdeathsig KILL pipewire &
tries=0
while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ] && [ "$tries" -lt 500 ]; do
    sleep 0.01
    tries=$((tries + 1))
done
setpriv --pdeathsig KILL wireplumber &
setpriv --pdeathsig KILL pipewire-pulse &
wait
)";

// The servers' output goes to a log in the runtime directory; the session script comes as $1,
// the bus daemon (which would outlive a killed dbus-run-session) as $2.
constexpr std::string_view kPipeWireLauncher =
    R"(exec >"$XDG_RUNTIME_DIR/daemon.log" 2>&1 && )"
    R"(exec dbus-run-session --dbus-daemon="$2" -- setpriv --pdeathsig KILL sh -c "$1")";

// The session's bus daemon, bound to dbus-run-session's life like the servers.
constexpr std::string_view kBusDaemon = R"(#!/bin/sh
exec setpriv --pdeathsig KILL dbus-daemon "$@"
)";

// A Bluetooth device's keys as PipeWire's own Bluetooth nodes carry them (an address from the
// range reserved for documentation).
constexpr std::string_view kPipeWireBluetoothProperties =
    "api.bluez5.address=00:00:5E:00:53:01 api.bluez5.profile=headset-head-unit";

}  // namespace

SoundServer soundServerUnderTest() {
    const char* chosen = std::getenv("VOICEDOCK_TEST_SOUND_SERVER");
    return chosen && std::string_view(chosen) == "pipewire" ? SoundServer::pipeWire
                                                            : SoundServer::pulseAudio;
}

std::string_view nameOf(SoundServer server) {
    return server == SoundServer::pipeWire ? "pipewire" : "pulseaudio";
}

PulseDaemon::PulseDaemon(SoundServer server) : server_(server) {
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
    for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                             "PULSE_COOKIE", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"}) {
        unsetenv(name);
    }
    if (!(server_ == SoundServer::pipeWire ? startPipeWire() : startPulseAudio())) {
        return false;
    }
    const std::string server = "unix:" + (directory_ / "pulse" / "native").string();
    setenv("PULSE_SERVER", server.c_str(), 1);
    return true;
}

bool PulseDaemon::startPulseAudio() {
    // In the foreground, so that it dies with a test that is killed instead of living on.
    const std::string runtime = directory_.string();
    pid_ = voicedock::testing::startProgram(
        {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
         "--log-target=file:" + runtime + "/daemon.log", "--load=module-native-protocol-unix"});
    return awaitServer();
}

bool PulseDaemon::writePipeWireConfiguration() {
    const auto configuration = directory_ / "config";
    return writeFile(configuration / "pipewire" / "pipewire.conf", kPipeWireConfiguration) &&
           writeFile(configuration / "pipewire" / "pipewire-pulse.conf",
                     kPipeWirePulseConfiguration) &&
           writeFile(configuration / "wireplumber" / "wireplumber.conf",
                     kWirePlumberConfiguration) &&
           writeFile(configuration / "wireplumber" / "main.lua.d" / "51-voicedock-headless.lua",
                     kWirePlumberHeadless) &&
           writeFile(configuration / "dbus-daemon", kBusDaemon) &&
           chmod((configuration / "dbus-daemon").c_str(), 0700) == 0;
}

bool PulseDaemon::startPipeWire() {
    if (!writePipeWireConfiguration()) {
        error_ = "cannot write the PipeWire configuration";
        return false;
    }
    // What a server of an earlier start left behind.
    std::error_code ignored;
    for (const char* stale : {"pipewire-0", "pipewire-0.lock", "pulse"}) {
        std::filesystem::remove_all(directory_ / stale, ignored);
    }
    const std::string runtime = directory_.string();
    // Our configuration comes first in the servers' search paths; their state stays in here; the
    // session bus is the one dbus-run-session makes, and no system bus is reachable.
    pid_ = voicedock::testing::startProgram(
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS",
         "XDG_CONFIG_HOME=" + runtime + "/config", "XDG_STATE_HOME=" + runtime + "/state",
         "XDG_DATA_HOME=" + runtime + "/data",
         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + runtime + "/no-system-bus", "sh", "-c",
         std::string(kPipeWireLauncher), "sh", std::string(kPipeWireSession),
         runtime + "/config/dbus-daemon"});
    return awaitServer();
}

bool PulseDaemon::awaitServer() {
    const std::string name(nameOf(server_));
    if (pid_ <= 0) {
        pid_ = 0;
        error_ = "cannot start " + name;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answers()) {
        const bool exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (exited || std::chrono::steady_clock::now() > deadline) {
            error_ = name + " did not start" + (exited ? "" : " in time") + ": " +
                     contentsOf(directory_ / "daemon.log");
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The server takes clients, and on PipeWire WirePlumber has made the metadata where the
// defaults are kept.
bool PulseDaemon::answers() {
    using voicedock::testing::ErrorOutput;
    using voicedock::testing::runProgram;
    const auto socket = directory_ / "pulse" / "native";
    if (!std::filesystem::exists(socket)) {
        return false;
    }
    if (runProgram({"pactl", "--server=unix:" + socket.string(), "info"}, ErrorOutput::discarded)
            .status != 0) {
        return false;
    }
    if (server_ == SoundServer::pulseAudio) {
        return true;
    }
    const auto metadata = runProgram({"pw-metadata", "-n", "default"}, ErrorOutput::discarded);
    return metadata.status == 0 && metadata.output.find("\"default\"") != std::string::npos;
}

void PulseDaemon::stop() {
    if (pid_ <= 0) {
        return;
    }
    // The server's whole process group; children whose parent went first may stay zombies of an
    // init that does not reap, so only running members are waited for.
    const pid_t group = pid_;
    pid_ = 0;
    kill(-group, SIGTERM);
    kill(-group, SIGCONT);  // a frozen server ends too
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        reaped = reaped || waitpid(group, nullptr, WNOHANG) == group;
        if (reaped && !groupAlive(group)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-group, SIGKILL);
    if (!reaped) {
        waitpid(group, nullptr, 0);
    }
}

void PulseDaemon::crash() {
    if (pid_ <= 0) {
        return;
    }
    const pid_t group = pid_;
    pid_ = 0;
    kill(-group, SIGKILL);
    waitpid(group, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (groupAlive(group) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool PulseDaemon::freeze() {
    return pid_ > 0 && kill(-pid_, SIGSTOP) == 0;
}

bool PulseDaemon::thaw() {
    return pid_ > 0 && kill(-pid_, SIGCONT) == 0;
}

std::optional<std::string> PulseDaemon::pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = run(command);
    if (result.status != 0) {
        return std::nullopt;
    }
    // PipeWire applies a new default a moment after pactl returns (WirePlumber picks it up from
    // the metadata pipewire-pulse wrote); a test goes on once the server reports it, as PulseAudio
    // does at once.
    if (arguments.size() == 2 &&
        (arguments[0] == "set-default-source" || arguments[0] == "set-default-sink")) {
        const std::string query =
            arguments[0] == "set-default-source" ? "get-default-source" : "get-default-sink";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (run({"pactl", query}).output != arguments[1] + "\n") {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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
    if (const auto more = deviceProperties(rate, bluetooth); !more.empty()) {
        properties += " " + more;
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
    if (const auto properties = deviceProperties(rate, bluetooth); !properties.empty()) {
        arguments += " sink_properties=\"" + properties + "\"";
    }
    return loadModule("module-null-sink", arguments);
}

std::string PulseDaemon::deviceProperties(std::uint32_t rate, bool bluetooth) const {
    if (server_ == SoundServer::pulseAudio) {
        return bluetooth ? "device.bus=bluetooth" : "";
    }
    // A remapped source reports the graph's rate unless its node is given one.
    std::string properties = "audio.rate=" + std::to_string(rate);
    if (bluetooth) {
        properties += " " + std::string(kPipeWireBluetoothProperties);
    }
    return properties;
}

bool PulseDaemon::playTone(const std::string& sinkName,
                           std::chrono::milliseconds duration,
                           double frequency) {
    constexpr std::uint32_t kRate = 48000;
    const auto frames = static_cast<std::size_t>(duration.count()) * kRate / 1000;
    std::string samples;
    samples.reserve(frames * 2);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(frame) / kRate;
        const auto value = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(phase)));
        const auto bits = static_cast<std::uint16_t>(value);
        samples.push_back(static_cast<char>(bits & 0xff));
        samples.push_back(static_cast<char>(bits >> 8));
    }
    const auto file = directory_ / "tone.raw";
    if (!writeFile(file, samples)) {
        return false;
    }
    return run({"pacat", "--playback", "--device=" + sinkName, "--format=s16le",
                "--rate=" + std::to_string(kRate), "--channels=1", file.string()})
               .status == 0;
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
        // Filter modules record from their masters too; only client streams count here. Both
        // servers list a module's stream without a client ("-").
        const auto columns = columnsOf(line);
        if (columns.size() > 3 && columns[2] != "-") {
            if (const auto index = parseIndex(columns[1])) {
                sources.push_back(*index);
            }
        }
    }
    return sources;
}

}  // namespace voicedock::audio::testing
