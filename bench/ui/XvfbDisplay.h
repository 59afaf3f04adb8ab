#pragma once

#include <sys/types.h>
#include <string>

namespace voicedock::bench {

// A private X server for as long as this object lives; the display number is chosen by Xvfb
// itself (-displayfd), since other Xvfb servers may run on the machine.
class XvfbDisplay {
  public:
    XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay();

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace voicedock::bench
