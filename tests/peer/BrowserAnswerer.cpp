/*
 * start serves an HTML page and three endpoints over local HTTP on a background thread. It then
 * launches headless Chromium with a fresh profile pointed at that page. The page fetches /offer,
 * posts its SDP answer to /answer, and posts its reports to /report. offer, takeAnswer and reports
 * exchange the same fields with the test under one mutex. The destructor stops Chromium first,
 * then the server and its thread, and finally removes the profile directory.
 */
#include "peer/BrowserAnswerer.h"

#include "support/Subprocess.h"

#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace voicedock::peer::testing {
namespace {

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Checks each PATH entry for an executable named program. Empty entries are skipped rather than
// read as the current directory, and an unset PATH finds nothing.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (!directory.empty() && access((directory + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

BrowserAnswerer::BrowserAnswerer(Devices devices)
    : devices_(devices), server_(std::make_unique<httplib::Server>()) {}

BrowserAnswerer::~BrowserAnswerer() {
    voicedock::testing::stopProgram(browser_);
    server_->stop();
    // The thread exists only if start got as far as listening.
    if (serverThread_.joinable()) {
        serverThread_.join();
    }
    // profile_ stays empty unless mkdtemp succeeded. Failures to remove it are ignored.
    if (!profile_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }
}

// Returns false with a message in *error at the first step that fails, so error must not be null.
// Whatever was already set up is undone by the destructor.
bool BrowserAnswerer::start(std::string* error) {
    if (!onPath("chromium")) {
        *error = "chromium is not installed (Debian package \"chromium\")";
        return false;
    }
    const auto page = readFile(VOICEDOCK_BROWSER_PAGE);
    if (!page) {
        *error = "cannot read " + std::string(VOICEDOCK_BROWSER_PAGE);
        return false;
    }
    // The page text is captured by value, so the file is read once per start.
    server_->Get("/", [page = *page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html");
    });
    server_->Get("/offer", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        // A 204 with no body tells the page that no offer has been given yet.
        if (!offer_) {
            response.status = 204;
            return;
        }
        response.set_content(*offer_, "application/sdp");
    });
    // A later answer overwrites an earlier one that has not been taken.
    server_->Post("/answer", [this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        answer_ = request.body;
    });
    server_->Post("/report", [this](const httplib::Request& request, httplib::Response&) {
        // With exceptions off, a malformed body parses to a discarded JSON value that is still
        // stored, so reports keep their arrival order.
        auto report = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    });
    // One request per connection: an idle kept-alive connection would hold a worker thread.
    server_->set_keep_alive_max_count(1);
    // Binds a system-chosen port on loopback; the page URL below carries it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        *error = "cannot listen on 127.0.0.1";
        return false;
    }
    // Runs on its own thread because listen_after_bind blocks until stop.
    serverThread_ = std::thread([this] { server_->listen_after_bind(); });

    // mkdtemp rewrites the Xs in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/voicedock-chromium-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        *error = "no profile directory";
        return false;
    }
    profile_ = made;
    std::vector<std::string> command{
        "chromium",
        "--headless=new",
        "--no-sandbox",
        "--disable-gpu",
        "--use-fake-ui-for-media-stream",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--no-default-browser-check",
        "--autoplay-policy=no-user-gesture-required",
        "--disable-features=WebRtcHideLocalIpsWithMdns",
        "--user-data-dir=" + profile_.string(),
        "http://127.0.0.1:" + std::to_string(port_) + "/",
    };
    if (devices_ == Devices::fake) {
        // Inserted right after the program name, so the URL stays last.
        command.insert(command.begin() + 1, "--use-fake-device-for-media-stream");
    }
    browser_ = voicedock::testing::startProgram(command);
    if (browser_ <= 0) {
        *error = "cannot start chromium";
        return false;
    }
    return true;
}

void BrowserAnswerer::offer(const std::string& sdp) {
    std::lock_guard lock(mutex_);
    offer_ = sdp;
    // Drops any untaken answer to the previous offer.
    answer_.reset();
}

std::optional<std::string> BrowserAnswerer::takeAnswer() {
    std::lock_guard lock(mutex_);
    // Taking empties answer_, so each answer is returned once.
    return std::exchange(answer_, std::nullopt);
}

std::vector<nlohmann::json> BrowserAnswerer::reports() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller reads it without holding the lock.
    return reports_;
}

}  // namespace voicedock::peer::testing
