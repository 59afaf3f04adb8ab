#pragma once

#include <sys/types.h>

#include <string>

namespace voicedock::dock::testing {

// A private X server for one test, on a display number it picks itself (-displayfd), with
// an optional openbox window manager. Both are stopped by their pids.
class XvfbDisplay {
  public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay();

    // Starts Xvfb with one screen of that size; on failure `error()` says why.
    bool start(int width = 1280, int height = 1024);
    // Starts openbox and waits until it has announced itself on the root window.
    bool startWindowManager();
    void stop();

    // The display name, ":N".
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }
    pid_t serverPID() const { return server_; }

  private:
    pid_t server_ = 0;
    pid_t windowManager_ = 0;
    std::string name_;
    std::string error_;
};

}  // namespace voicedock::dock::testing
