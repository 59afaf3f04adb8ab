#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace voicedock::peer::testing {

// Drives Debian's Chromium, headless with fake media devices, as the far side of a call: it
// serves the answerer page on 127.0.0.1 of the current network namespace, hands the page the
// offer, takes its answer, and collects what the page reports. Chromium runs with a fresh
// profile and is ended by its pid.
class BrowserAnswerer {
  public:
    // Where the page's microphone and speaker are: Chromium's fake devices (a beep, nothing
    // played), or the sound server's defaults, heard and played for real.
    enum class Devices { fake, soundServer };

    explicit BrowserAnswerer(Devices devices = Devices::fake);
    BrowserAnswerer(const BrowserAnswerer&) = delete;
    BrowserAnswerer& operator=(const BrowserAnswerer&) = delete;
    ~BrowserAnswerer();

    bool start(std::string* error);

    // Hands the page an offer; its answer can then be taken once the page posted it.
    void offer(const std::string& sdp);
    std::optional<std::string> takeAnswer();

    // The page's reports so far, in order: {"kind": ..., "data": ...}.
    std::vector<nlohmann::json> reports() const;
    // Chromium's own process; its helpers are its descendants.
    pid_t browserProcess() const { return browser_; }

  private:
    Devices devices_;
    std::unique_ptr<httplib::Server> server_;
    std::thread serverThread_;
    int port_ = 0;
    pid_t browser_ = 0;
    std::filesystem::path profile_;

    mutable std::mutex mutex_;
    std::optional<std::string> offer_;
    std::optional<std::string> answer_;
    std::vector<nlohmann::json> reports_;
};

}  // namespace voicedock::peer::testing
