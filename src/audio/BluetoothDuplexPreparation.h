#pragma once

#include "async/Scheduler.h"
#include "async/Task.h"
#include "audio/AudioDeviceIdentity.h"
#include "audio/BluetoothDuplexStability.h"
#include "audio/CaptureOnlyInput.h"
#include "audio/LogChannel.h"
#include "base/PassKey.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace voicedock::audio {

// Brings up a Bluetooth headset's duplex route before the call's own capture starts, when the
// call's microphone and the default output are the two halves of one headset: it holds a
// capture-only input open on the microphone and waits until input and output rates agree and
// the output rate has settled. Shared so that asynchronous steps can tell whether the
// preparation they started with is still the current one. Main thread only.
class BluetoothDuplexPreparation : public std::enable_shared_from_this<BluetoothDuplexPreparation> {
  public:
    static constexpr std::chrono::milliseconds kPollInterval{50};
    static constexpr const char* kLogCategory = "BluetoothDuplex";

    // What the preparation stands on. The scheduler must outlive it.
    struct Services {
        async::Scheduler& scheduler;
        std::shared_ptr<AudioDeviceIdentity> identity;
        std::shared_ptr<CaptureOnlyInputFactory> inputs;
        std::shared_ptr<LogChannel> log;
    };

    // How `awaitStableRoute` ended. Only `cancelled` is a failure.
    enum class RouteWait { ready, timedOut, stopped, cancelled };

    // A running preparation for the microphone `inputUID` (absent: the system default input),
    // or nothing when this pair of devices needs none or the input cannot be opened.
    static std::shared_ptr<BluetoothDuplexPreparation> startIfNeeded(
        const std::optional<std::string>& inputUID,
        const Services& services);

    BluetoothDuplexPreparation(const BluetoothDuplexPreparation&) = delete;
    BluetoothDuplexPreparation& operator=(const BluetoothDuplexPreparation&) = delete;
    // Closes the input if the owner did not.
    ~BluetoothDuplexPreparation();

    // Polls every 50 ms until the route has settled, 2 s have passed or the route went away
    // (a changed default device closes the input). Must be awaited from a job.
    async::Task<RouteWait> awaitStableRoute();
    // Releases the input. Idempotent.
    void close();

    bool running() const { return input_ != nullptr; }
    std::uint32_t inputDevice() const { return inputDevice_; }
    std::uint32_t outputDevice() const { return outputDevice_; }
    bool followsDefaultInput() const { return followsDefaultInput_; }

  public:
    // The microphone and the output: by number for the rate reads, by UID for watching the
    // defaults, which the server names in a single read. A UID that could not be read leaves
    // the watch to the numbers.
    struct Route {
        std::uint32_t input = 0;
        std::uint32_t output = 0;
        std::optional<std::string> inputUID;
        std::optional<std::string> outputUID;
    };

    BluetoothDuplexPreparation(PassKey<BluetoothDuplexPreparation>,
                               Route route,
                               bool followsDefaultInput,
                               const Services& services);

  private:
    static std::shared_ptr<BluetoothDuplexPreparation> make(Route route,
                                                            bool followsDefaultInput,
                                                            const Services& services);
    static bool related(AudioDeviceIdentity& identity, AudioDeviceRef device, AudioDeviceRef to);
    bool routeChanged();

    const std::uint32_t inputDevice_;   // source index of the microphone
    const std::uint32_t outputDevice_;  // sink index of the default output at preparation time
    const std::optional<std::string> inputUID_;
    const std::optional<std::string> outputUID_;
    const bool followsDefaultInput_;
    std::unique_ptr<CaptureOnlyInput> input_;
    async::Scheduler& scheduler_;
    std::shared_ptr<AudioDeviceIdentity> identity_;
    std::shared_ptr<LogChannel> log_;
};

}  // namespace voicedock::audio
