#pragma once

#include "HelperProcess.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace voicedock::testing {

// The helper's environment for whole-process tests: its settings in a private directory, no
// sound server but the one a test names (never the machine's own), and the given Qt platform
// (offscreen, or X11 on the display in DISPLAY when nothing).
inline HelperProcess::Environment helperEnvironment(
    const std::optional<std::string>& platform = "offscreen",
    const std::optional<std::string>& logging = std::nullopt) {
    static const std::filesystem::path settings = [] {
        char pattern[] = "/tmp/voicedock-e2e-settings-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    HelperProcess::Environment environment{
        {"XDG_CONFIG_HOME", settings.string()},
        {"QT_QPA_PLATFORM", platform},
        {"QT_LOGGING_RULES", logging},
    };
    if (!platform) {
        // libxkbcommon-x11 strndup()s counted atom names that are not NUL-terminated; the
        // sanitizer build's strict string checks read past them as Qt's X11 platform starts.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            environment.push_back({"ASAN_OPTIONS", std::string(asan) + ":strict_string_checks=0"});
        }
    }
    if (!std::getenv("PULSE_SERVER")) {
        environment.push_back({"PULSE_SERVER", "unix:/nonexistent/voicedock-e2e/native"});
    }
    return environment;
}

}  // namespace voicedock::testing
