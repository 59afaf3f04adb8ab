// voicedock-sim: a voice service to call on this machine, for trying the helper and for tests.
// See `voicedock-sim --help`.
#include "sim/Simulator.h"

#include <gst/gst.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage = R"(Usage: voicedock-sim [OPTIONS]

A voice service for voicedock on this machine: an HTTPS front on a loopback address with a
certificate authority made at start, and a realtime provider that answers over WebRTC with a
synthetic voice (libespeak-ng).

Options:
  --port N          the front's port; 0 (the default) picks a free one
  --host ADDRESS    the front's loopback address: 127.0.0.1 (the default) or ::1
  --ca-file PATH    where to write the authority's certificate (PEM); by default
                    voicedock-sim-ca.pem in $XDG_RUNTIME_DIR, or in /tmp
  --scenario FILE   a scenario (JSON): timed events, speech and faults; without one the
                    service answers the helper's requests and speaks a greeting
  --mode MODE       scripted (the default): only what the scenario says happens;
                    live: the user is heard in the helper's audio (speech from its level,
                    words from the pocketsphinx recogniser); with canonical turns each
                    utterance becomes one call of the turn function, so the agent says what
                    the host answers; without them a small rule-based agent answers
  --grammar FILE    live mode: a JSGF grammar of the phrases to expect, compiled with
                    sphinx_jsgf2fsg (recognises a scripted synthetic voice exactly); without
                    one, the general English model (for a person speaking freely)
  --session ID      the voice session's identifier (overrides the scenario's)
  --token TOKEN     the bearer token the service accepts (overrides the scenario's)
  --help            this text

Once listening it writes one JSON line to standard output with the grant members a launch
line needs ("base_url", "voice_session_id", "app_access_token", "ca_pem") and "ca_file",
then serves until it is interrupted (SIGINT or SIGTERM).

Scenario files: see sim/Scenario.h in the source tree.
)";

// An unset or empty XDG_RUNTIME_DIR falls back to /tmp.
std::filesystem::path defaultCAFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path directory = runtime && *runtime ? runtime : "/tmp";
    return directory / "voicedock-sim-ca.pem";
}

// Exit status 2 marks a usage error; a failed start exits with 1.
int refuse(const std::string& message) {
    std::cerr << "voicedock-sim: " << message << "\nTry voicedock-sim --help.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using voicedock::sim::Scenario;
    voicedock::sim::SimulatorOptions options;
    options.caFile = defaultCAFile();
    std::optional<std::string> session;
    std::optional<std::string> token;
    // Every option but --help takes exactly one value, so an option in last place is refused even
    // when it is unknown, which the message covers.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) {
            return refuse("unknown option or missing value: " + std::string(option));
        }
        const std::string value = argv[++i];
        if (option == "--port") {
            char* end = nullptr;
            // The end pointer must reach the NUL: "80x" is refused. Empty text is refused
            // separately because strtol would read it as 0.
            const long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                return refuse("--port takes a number from 0 to 65535");
            }
            options.port = static_cast<int>(port);
        } else if (option == "--host") {
            if (value != "127.0.0.1" && value != "::1") {
                return refuse("--host takes a loopback address: 127.0.0.1 or ::1");
            }
            options.host = value;
        } else if (option == "--ca-file") {
            options.caFile = value;
        } else if (option == "--scenario") {
            std::string error;
            const std::optional<Scenario> scenario = Scenario::load(value, &error);
            if (!scenario) {
                return refuse("the scenario cannot be used: " + error);
            }
            // A later --scenario replaces an earlier one whole, including any session and token it
            // names.
            options.scenario = *scenario;
        } else if (option == "--mode") {
            if (value == "scripted") {
                options.mode = voicedock::sim::Mode::scripted;
            } else if (value == "live") {
                options.mode = voicedock::sim::Mode::live;
            } else {
                return refuse("--mode takes scripted or live");
            }
        } else if (option == "--grammar") {
            options.grammar = value;
        } else if (option == "--session") {
            session = value;
        } else if (option == "--token") {
            token = value;
        } else {
            return refuse("unknown option " + std::string(option));
        }
    }
    // Applied after the loop, so --session and --token win over the scenario whatever order the
    // options came in.
    if (session) {
        options.scenario.sessionID = *session;
    }
    if (token) {
        options.scenario.token = *token;
    }
    // Checked after the loop for the same reason: --grammar may come before or after --mode.
    if (options.grammar && options.mode != voicedock::sim::Mode::live) {
        return refuse("--grammar is for --mode live");
    }
    // Covers both an empty override and a scenario that leaves either value empty.
    if (options.scenario.sessionID.empty() || options.scenario.token.empty()) {
        return refuse("the session and the token cannot be empty");
    }

    // Signals are taken by sigwait below, on this thread; every thread started later inherits
    // the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Comes after the mask, so the threads GStreamer and the simulator start have the stop signals
    // blocked as well, and sigwait below is where they arrive.
    gst_init(&argc, &argv);
    // Copied before options is moved into the simulator, for the JSON line and the message below.
    const std::filesystem::path caFile = *options.caFile;
    voicedock::sim::Simulator simulator(std::move(options));
    std::string error;
    if (!simulator.start(&error)) {
        std::cerr << "voicedock-sim: " << error << "\n";
        return 1;
    }
    nlohmann::json grant = simulator.grant();
    grant["ca_file"] = caFile.string();
    // std::endl flushes, so a process reading the pipe gets the line as soon as the front listens.
    std::cout << grant.dump() << std::endl;
    std::cerr << "voicedock-sim: listening at " << simulator.baseURL()
              << ", certificate authority in " << caFile.string() << "\n";

    int received = 0;
    // Returns on SIGINT or SIGTERM; leaving main then destroys the simulator, which stops the
    // front and the calls.
    sigwait(&stopSignals, &received);
    return 0;
}
