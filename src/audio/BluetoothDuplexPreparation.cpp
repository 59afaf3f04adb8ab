#include "audio/BluetoothDuplexPreparation.h"

#include "async/Job.h"
#include "audio/BluetoothDeviceIdentity.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace voicedock::audio {
namespace {

bool isBluetooth(AudioDeviceIdentity& identity, AudioDeviceRef device) {
    return identity.transport(device) == AudioTransport::bluetooth;
}

// Six decimals, as printf's %f writes them, but with a point whatever the process locale.
std::string readyMessage(double rate) {
    char number[64];
    const auto written =
        std::to_chars(number, number + sizeof number, rate, std::chars_format::fixed, 6);
    return "Bluetooth duplex output ready at " + std::string(number, written.ptr) + " Hz";
}

}  // namespace

std::shared_ptr<BluetoothDuplexPreparation> BluetoothDuplexPreparation::startIfNeeded(
    const std::optional<std::string>& inputUID,
    const Services& services) {
    AudioDeviceIdentity& identity = *services.identity;

    // A chosen microphone that no longer resolves is not an error: the default input is used.
    std::optional<std::uint32_t> input;
    if (inputUID) {
        input = identity.deviceID(*inputUID);
    }
    if (!input) {
        input = identity.defaultInputDevice();
    }
    if (!input) {
        return nullptr;
    }
    const auto output = identity.defaultOutputDevice();
    if (!output) {
        return nullptr;
    }
    const auto microphone = AudioDeviceRef::source(*input);
    const auto speaker = AudioDeviceRef::sink(*output);
    if (!isBluetooth(identity, microphone) || !isBluetooth(identity, speaker)) {
        return nullptr;
    }
    // Read for the split-name test and for watching the defaults cheaply; two halves of one
    // card are one headset whether or not their names can be read.
    auto inputName = identity.deviceUID(microphone);
    auto outputName = identity.deviceUID(speaker);

    // A source and a sink are never the same device: one headset shows up as two devices of
    // one card, or as two split devices named after one Bluetooth address.
    if (!related(identity, microphone, speaker) && !related(identity, speaker, microphone) &&
        !(inputName && outputName &&
          BluetoothDeviceIdentity::matchesSplitUID(*inputName, *outputName))) {
        return nullptr;
    }
    return make({*input, *output, std::move(inputName), std::move(outputName)},
                !inputUID.has_value(), services);
}

BluetoothDuplexPreparation::BluetoothDuplexPreparation(PassKey<BluetoothDuplexPreparation>,
                                                       Route route,
                                                       bool followsDefaultInput,
                                                       const Services& services)
    : inputDevice_(route.input),
      outputDevice_(route.output),
      inputUID_(std::move(route.inputUID)),
      outputUID_(std::move(route.outputUID)),
      followsDefaultInput_(followsDefaultInput),
      scheduler_(services.scheduler),
      identity_(services.identity),
      log_(services.log) {}

BluetoothDuplexPreparation::~BluetoothDuplexPreparation() {
    // An owner that forgets to close must not leave a capture stream holding the headset open.
    close();
}

std::shared_ptr<BluetoothDuplexPreparation>
BluetoothDuplexPreparation::make(Route route, bool followsDefaultInput, const Services& services) {
    const std::uint32_t input = route.input;
    auto preparation = std::make_shared<BluetoothDuplexPreparation>(
        PassKey<BluetoothDuplexPreparation>(), std::move(route), followsDefaultInput, services);
    auto unit = services.inputs->create();
    if (!unit) {
        return nullptr;
    }
    preparation->input_ = std::move(unit);
    if (!preparation->input_->start(input)) {
        preparation->close();
        services.log->info("Could not prepare the Bluetooth duplex route");
        return nullptr;
    }
    return preparation;
}

void BluetoothDuplexPreparation::close() {
    if (auto unit = std::move(input_)) {
        unit->close();
    }
}

bool BluetoothDuplexPreparation::related(AudioDeviceIdentity& identity,
                                         AudioDeviceRef device,
                                         AudioDeviceRef to) {
    const auto devices = identity.relatedDevices(device);
    return devices && std::find(devices->begin(), devices->end(), to) != devices->end();
}

// Watched by UID where the names are known: a default device that comes back under a new number
// still counts as the same route; its rate reads by the old number fail, so the wait then runs
// until it gives up. Without a name, by number.
bool BluetoothDuplexPreparation::routeChanged() {
    if (!outputUID_ || (followsDefaultInput_ && !inputUID_)) {
        if (followsDefaultInput_ && identity_->defaultInputDevice() != inputDevice_) {
            return true;
        }
        return identity_->defaultOutputDevice() != outputDevice_;
    }
    const auto defaults = identity_->defaultDeviceUIDs();
    if (!defaults) {
        return true;
    }
    if (followsDefaultInput_ && defaults->input != inputUID_) {
        return true;
    }
    return defaults->output != outputUID_;
}

async::Task<BluetoothDuplexPreparation::RouteWait> BluetoothDuplexPreparation::awaitStableRoute() {
    // The owner may let go of this object while the wait is suspended.
    const auto self = shared_from_this();
    const async::Instant start = scheduler_.now();
    BluetoothDuplexStability stability;
    while (true) {
        const bool cancelled = co_await async::isCancelled();
        if (cancelled) {
            co_return RouteWait::cancelled;
        }
        if (routeChanged()) {
            close();
        }
        const auto inputRate = identity_->sampleRate(AudioDeviceRef::source(inputDevice_));
        const auto outputRate = identity_->sampleRate(AudioDeviceRef::sink(outputDevice_));
        const auto result =
            stability.observe(running(), inputRate, outputRate, scheduler_.now() - start);
        switch (result.state) {
            case BluetoothDuplexStability::Result::State::stopped:
                co_return RouteWait::stopped;
            case BluetoothDuplexStability::Result::State::timedOut:
                log_->info("Bluetooth duplex route did not converge within the startup wait");
                co_return RouteWait::timedOut;
            case BluetoothDuplexStability::Result::State::ready:
                log_->info(readyMessage(result.rate));
                co_return RouteWait::ready;
            case BluetoothDuplexStability::Result::State::waiting:
                break;
        }
        const bool slept = co_await async::sleep(kPollInterval);
        if (!slept) {
            co_return RouteWait::cancelled;
        }
    }
}

}  // namespace voicedock::audio
