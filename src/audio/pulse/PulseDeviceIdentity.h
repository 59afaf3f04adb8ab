#pragma once

#include "audio/AudioDeviceIdentity.h"
#include "audio/pulse/PulseServerQueries.h"

#include <memory>

namespace voicedock::audio {

// Device identity on PulseAudio (and PipeWire's PulseAudio server): the UID is the source or
// sink name, the device number its index, the default devices the server's defaults, Bluetooth
// the device's bus (PipeWire: its "api.bluez5" address), and devices are related when they
// belong to the same card.
class PulseDeviceIdentity final : public AudioDeviceIdentity {
  public:
    explicit PulseDeviceIdentity(std::shared_ptr<PulseConnection> connection);

    std::optional<std::uint32_t> deviceID(std::string_view uid) override;
    std::optional<std::string> deviceUID(AudioDeviceRef device) override;
    std::optional<std::uint32_t> defaultInputDevice() override;
    std::optional<std::uint32_t> defaultOutputDevice() override;
    std::optional<DefaultDeviceUIDs> defaultDeviceUIDs() override;
    std::optional<AudioTransport> transport(AudioDeviceRef device) override;
    std::optional<std::vector<AudioDeviceRef>> relatedDevices(AudioDeviceRef device) override;
    std::optional<double> sampleRate(AudioDeviceRef device) override;

  private:
    PulseServerQueries server_;
};

}  // namespace voicedock::audio
