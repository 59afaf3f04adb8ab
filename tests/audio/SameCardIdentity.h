#pragma once

#include "audio/AudioDeviceIdentity.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock::audio::testing {

// A test daemon has no sound cards, so no two of its devices are related; this identity relates
// two of them (a headset's halves) and reads everything else from the real identity.
class SameCardIdentity final : public AudioDeviceIdentity {
  public:
    SameCardIdentity(std::shared_ptr<AudioDeviceIdentity> real, AudioDeviceRef a, AudioDeviceRef b)
        : real_(std::move(real)), a_(a), b_(b) {}

    std::optional<std::uint32_t> deviceID(std::string_view uid) override {
        return real_->deviceID(uid);
    }
    std::optional<std::string> deviceUID(AudioDeviceRef device) override {
        return real_->deviceUID(device);
    }
    std::optional<std::uint32_t> defaultInputDevice() override {
        return real_->defaultInputDevice();
    }
    std::optional<std::uint32_t> defaultOutputDevice() override {
        return real_->defaultOutputDevice();
    }
    std::optional<DefaultDeviceUIDs> defaultDeviceUIDs() override {
        return real_->defaultDeviceUIDs();
    }
    std::optional<AudioTransport> transport(AudioDeviceRef device) override {
        return real_->transport(device);
    }
    std::optional<std::vector<AudioDeviceRef>> relatedDevices(AudioDeviceRef device) override {
        if (device == a_ || device == b_) {
            return std::vector{a_, b_};
        }
        return real_->relatedDevices(device);
    }
    std::optional<double> sampleRate(AudioDeviceRef device) override {
        return real_->sampleRate(device);
    }

  private:
    std::shared_ptr<AudioDeviceIdentity> real_;
    AudioDeviceRef a_, b_;
};

}  // namespace voicedock::audio::testing
