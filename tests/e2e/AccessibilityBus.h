#pragma once

#include "HelperProcess.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace voicedock::testing {

// One element of an application as a screen reader finds it.
struct AccessibleElement {
    std::string role;
    std::string name;
    std::string description;

    bool operator==(const AccessibleElement&) const = default;
};

// A private D-Bus session with the accessibility bus on it, for reading the helper's panel as
// a screen reader does: the helper joins it through `environment()`, and `elementsOf` reads the
// tree (through pyatspi, as the panel's own accessibility test does).
class AccessibilityBus {
  public:
    AccessibilityBus() = default;
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;
    ~AccessibilityBus();

    bool start();
    // What the helper's environment needs to be read.
    HelperProcess::Environment environment() const;
    // The elements of the application named `application`, in tree order; empty when it is
    // not on the bus.
    std::vector<AccessibleElement> elementsOf(const std::string& application) const;

  private:
    std::filesystem::path directory_;
    std::string address_;
    pid_t bus_ = 0;
    pid_t launcher_ = 0;
};

}  // namespace voicedock::testing
