/*
 * Keeps user defaults in a shared in-memory map, so tests can seed values and inspect what the
 * code under test wrote. Every instance built from the same shared pointer reads and writes the
 * one map.
 */
#pragma once

#include "call/UserDefaults.h"

#include <map>
#include <memory>
#include <string>

namespace voicedock::testing {

// User defaults in memory; copies share one store, as two processes share the real one.
class MemoryUserDefaults final : public UserDefaults {
  public:
    using Values = std::map<std::string, std::string, std::less<>>;

    // With no argument each instance gets its own empty map; passing an existing pointer shares it
    // with the test or with another instance.
    explicit MemoryUserDefaults(std::shared_ptr<Values> values = std::make_shared<Values>())
        : values_(std::move(values)) {}

    std::optional<std::string> string(std::string_view key) const override {
        const auto found = values_->find(key);
        // Hands back a copy of the stored text. A missing key yields nullopt, and the transparent
        // comparator lets the string_view key be looked up directly.
        return found == values_->end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void setString(std::string_view key, std::string_view value) override {
        (*values_)[std::string(key)] = std::string(value);
    }
    void remove(std::string_view key) override {
        if (const auto found = values_->find(key); found != values_->end()) {
            values_->erase(found);
        }
    }

    const std::shared_ptr<Values>& values() const { return values_; }

  private:
    std::shared_ptr<Values> values_;
};

}  // namespace voicedock::testing
