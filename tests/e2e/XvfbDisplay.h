#pragma once

#include <sys/types.h>

#include <string>

namespace voicedock::testing {

// A private X server for one test: Xvfb on a display number it picks itself (-displayfd, so
// tests running side by side never collide), optionally with openbox as the window manager.
// While it runs, DISPLAY in this process names it, so children reach it too.
class XvfbDisplay {
  public:
    enum class WindowManager { none, openbox };

    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay();

    // A 1920 × 1080 screen; on failure `error()` says why.
    bool start(WindowManager windowManager);
    void stop();

    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

  private:
    bool waitForWindowManager();

    pid_t server_ = 0;
    pid_t windowManager_ = 0;
    std::string name_;
    std::string error_;
};

}  // namespace voicedock::testing
