#pragma once

#include "audio/AudioDeviceIdentity.h"
#include "audio/pulse/PulseConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::audio {

// What the server tells about one source or sink.
struct PulseDeviceInfo {
    AudioDeviceRef device;
    std::string name;                            // stable across reconnections: the device UID
    std::string description;                     // the name shown to people
    std::optional<std::uint32_t> monitorOfSink;  // sources that only mirror a sink
    std::optional<std::uint32_t> card;
    std::uint32_t rate = 0;
    std::string bus;  // "bluetooth", "usb", "pci", ... (the "device.bus" property)

    friend bool operator==(const PulseDeviceInfo&, const PulseDeviceInfo&) = default;
};

struct PulseServerInfo {
    std::string defaultSourceName;
    std::string defaultSinkName;

    friend bool operator==(const PulseServerInfo&, const PulseServerInfo&) = default;
};

// The sources that are microphones rather than monitors of sinks: the server's default source
// first when it is one of them, then the others by index.
struct PulseMicrophones {
    std::vector<PulseDeviceInfo> sources;
    bool firstIsDefault = false;
};

// Synchronous reads of the server's state. Every read waits for the answer and gives nothing
// when there is no server or the read fails. Not from the connection's event thread.
class PulseServerQueries {
  public:
    explicit PulseServerQueries(std::shared_ptr<PulseConnection> connection);

    std::optional<PulseServerInfo> server();
    std::optional<std::vector<PulseDeviceInfo>> devices(AudioDeviceKind kind);
    std::optional<PulseDeviceInfo> device(AudioDeviceRef device);
    // Matches the name exactly; names the server treats specially ("@DEFAULT_SOURCE@") are
    // plain names here.
    std::optional<PulseDeviceInfo> device(AudioDeviceKind kind, const std::string& name);
    std::optional<PulseMicrophones> microphones();
    // The sink the server plays to by default.
    std::optional<PulseDeviceInfo> defaultSink();

    PulseConnection& connection() { return *connection_; }
    const std::shared_ptr<PulseConnection>& sharedConnection() const { return connection_; }

  private:
    // One device request and its answer: every device of `kind`, or only the one at `index`.
    std::optional<std::vector<PulseDeviceInfo>> requestDevices(AudioDeviceKind kind,
                                                               std::optional<std::uint32_t> index);

    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace voicedock::audio
