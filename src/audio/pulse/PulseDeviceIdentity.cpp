/*
 * Answers device identity questions with one or more sound server queries each, mapping source and
 * sink names to indexes and back. Any failed query yields nothing rather than a partial answer.
 */
#include "audio/pulse/PulseDeviceIdentity.h"

namespace voicedock::audio {
namespace {

std::optional<std::string> nameOrNothing(std::string name) {
    // An empty server default name means no default is set, so it becomes absent.
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

}  // namespace

PulseDeviceIdentity::PulseDeviceIdentity(std::shared_ptr<PulseConnection> connection)
    : server_(std::move(connection)) {}

std::optional<std::uint32_t> PulseDeviceIdentity::deviceID(std::string_view uid) {
    // Only sources are searched, so a sink name yields nothing.
    const auto info = server_.device(AudioDeviceKind::source, std::string(uid));
    if (!info) {
        return std::nullopt;
    }
    return info->device.index;
}

std::optional<std::string> PulseDeviceIdentity::deviceUID(AudioDeviceRef device) {
    auto info = server_.device(device);
    if (!info || info->name.empty()) {
        return std::nullopt;
    }
    return std::move(info->name);
}

std::optional<std::uint32_t> PulseDeviceIdentity::defaultInputDevice() {
    const auto info = server_.server();
    if (!info || info->defaultSourceName.empty()) {
        return std::nullopt;
    }
    // Two round trips: the server info for the default source's name, then that source's lookup
    // for its index.
    return deviceID(info->defaultSourceName);
}

std::optional<std::uint32_t> PulseDeviceIdentity::defaultOutputDevice() {
    const auto sink = server_.defaultSink();
    if (!sink) {
        return std::nullopt;
    }
    return sink->device.index;
}

std::optional<DefaultDeviceUIDs> PulseDeviceIdentity::defaultDeviceUIDs() {
    auto info = server_.server();
    if (!info) {
        return std::nullopt;
    }
    return DefaultDeviceUIDs{nameOrNothing(std::move(info->defaultSourceName)),
                             nameOrNothing(std::move(info->defaultSinkName))};
}

std::optional<AudioTransport> PulseDeviceIdentity::transport(AudioDeviceRef device) {
    const auto info = server_.device(device);
    if (!info) {
        return std::nullopt;
    }
    // Any bus other than exactly "bluetooth" counts as other.
    return info->bus == "bluetooth" ? AudioTransport::bluetooth : AudioTransport::other;
}

std::optional<std::vector<AudioDeviceRef>> PulseDeviceIdentity::relatedDevices(
    AudioDeviceRef device) {
    const auto info = server_.device(device);
    if (!info) {
        return std::nullopt;
    }
    if (!info->card) {
        // A device on no card is related only to itself.
        return std::vector<AudioDeviceRef>{device};
    }
    std::vector<AudioDeviceRef> related;
    // Sources then sinks of the same card, so the result includes the device itself; one failed
    // list discards everything gathered so far.
    for (const AudioDeviceKind kind : {AudioDeviceKind::source, AudioDeviceKind::sink}) {
        const auto all = server_.devices(kind);
        if (!all) {
            return std::nullopt;
        }
        for (const auto& entry : *all) {
            if (entry.card == info->card) {
                related.push_back(entry.device);
            }
        }
    }
    return related;
}

std::optional<double> PulseDeviceIdentity::sampleRate(AudioDeviceRef device) {
    const auto info = server_.device(device);
    if (!info) {
        return std::nullopt;
    }
    return static_cast<double>(info->rate);
}

}  // namespace voicedock::audio
