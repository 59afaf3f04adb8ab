#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock::audio {

// Sources (inputs) and sinks (outputs) are numbered separately by the sound server.
enum class AudioDeviceKind { source, sink };

// A device of the sound server by number. Numbers change when a device is reconnected.
struct AudioDeviceRef {
    AudioDeviceKind kind = AudioDeviceKind::source;
    std::uint32_t index = 0;

    static AudioDeviceRef source(std::uint32_t index) { return {AudioDeviceKind::source, index}; }
    static AudioDeviceRef sink(std::uint32_t index) { return {AudioDeviceKind::sink, index}; }

    friend bool operator==(const AudioDeviceRef&, const AudioDeviceRef&) = default;
};

enum class AudioTransport { bluetooth, other };

// The UIDs of the system default input and output; each absent when there is none.
struct DefaultDeviceUIDs {
    std::optional<std::string> input;
    std::optional<std::string> output;

    friend bool operator==(const DefaultDeviceUIDs&, const DefaultDeviceUIDs&) = default;
};

// Translates between the stable device UIDs (names) and the device numbers, and reads the
// device properties the microphone routing and the Bluetooth preparation decide on. Every
// read gives nothing when it fails. Main thread only.
class AudioDeviceIdentity {
  public:
    virtual ~AudioDeviceIdentity() = default;

    // The number of the input (source) whose UID is `uid`.
    virtual std::optional<std::uint32_t> deviceID(std::string_view uid) = 0;
    virtual std::optional<std::string> deviceUID(AudioDeviceRef device) = 0;
    // Source index of the system default input.
    virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
    // Sink index of the system default output.
    virtual std::optional<std::uint32_t> defaultOutputDevice() = 0;
    // Both defaults by UID in one read of the server: cheaper than the two numbers, for
    // watching whether the defaults changed.
    virtual std::optional<DefaultDeviceUIDs> defaultDeviceUIDs() = 0;
    virtual std::optional<AudioTransport> transport(AudioDeviceRef device) = 0;
    // The devices that belong to the same hardware as `device`, itself included.
    virtual std::optional<std::vector<AudioDeviceRef>> relatedDevices(AudioDeviceRef device) = 0;
    // The device's stream sample rate in Hz.
    virtual std::optional<double> sampleRate(AudioDeviceRef device) = 0;
};

}  // namespace voicedock::audio
