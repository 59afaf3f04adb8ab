/*
 * Answers synchronous questions about the sound server's default devices, its sources and its
 * sinks. Each read takes the connection's lock, makes sure the connection is up, and starts one
 * asynchronous introspection request. The request's callback fills an object on the caller's stack
 * (ServerAnswer or DeviceList) and signals the connection, and the read waits on that operation; a
 * failed wait gives nullopt. The name lookup filters the full device list. microphones() and
 * defaultSink() combine the server's default names with a device read, so they make two separate
 * locked requests.
 */
#include "audio/pulse/PulseServerQueries.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <algorithm>

namespace voicedock::audio {
namespace {

// PA_INVALID_INDEX marks a field with no value, such as a source that mirrors no sink or a device
// with no card; it becomes nullopt.
std::optional<std::uint32_t> validIndex(std::uint32_t index) {
    if (index == PA_INVALID_INDEX) {
        return std::nullopt;
    }
    return index;
}

std::string property(const pa_proplist* properties, const char* key) {
    // A null property list and an unset key both read as the empty string.
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

std::string text(const char* value) {
    return value ? value : "";
}

// PulseAudio puts the bus on every device. PipeWire keeps it on the card; its Bluetooth sources
// and sinks carry the headset's address instead.
std::string busOf(const pa_proplist* properties) {
    auto bus = property(properties, PA_PROP_DEVICE_BUS);
    // Falls back to "bluetooth" only when no bus is set and the bluez address is non-empty; a bus
    // that is set is never replaced.
    if (bus.empty() && !property(properties, "api.bluez5.address").empty()) {
        bus = "bluetooth";
    }
    return bus;
}

PulseDeviceInfo convert(const pa_source_info& info) {
    return {AudioDeviceRef::source(info.index),
            text(info.name),
            text(info.description),
            validIndex(info.monitor_of_sink),
            validIndex(info.card),
            info.sample_spec.rate,
            busOf(info.proplist)};
}

// Sinks never mirror a sink, so monitorOfSink is always empty here.
PulseDeviceInfo convert(const pa_sink_info& info) {
    return {AudioDeviceRef::sink(info.index),
            text(info.name),
            text(info.description),
            std::nullopt,
            validIndex(info.card),
            info.sample_spec.rate,
            busOf(info.proplist)};
}

// Gathers the entries of one list answer; woken per entry and at the end.
struct DeviceList {
    PulseConnection* connection;
    std::vector<PulseDeviceInfo> entries;
    bool failed = false;

    template <typename Info>
    static void collect(pa_context*, const Info* info, int eol, void* userdata) {
        auto* list = static_cast<DeviceList*>(userdata);
        // A negative eol marks a failed request and a positive one the end of the list. Only eol 0
        // with an entry adds to entries.
        if (eol < 0) {
            list->failed = true;
        } else if (eol == 0 && info) {
            list->entries.push_back(convert(*info));
        }
        list->connection->signal();
    }

    // Every device of `kind`, or only the one at `index`.
    pa_operation* request(pa_context* context,
                          AudioDeviceKind kind,
                          std::optional<std::uint32_t> index) {
        // Both kinds share the collect template, chosen by the info type, and pass this as
        // userdata. requestDevices keeps the DeviceList on its stack across the wait.
        if (kind == AudioDeviceKind::source) {
            return index ? pa_context_get_source_info_by_index(context, *index,
                                                               collect<pa_source_info>, this)
                         : pa_context_get_source_info_list(context, collect<pa_source_info>, this);
        }
        return index
                   ? pa_context_get_sink_info_by_index(context, *index, collect<pa_sink_info>, this)
                   : pa_context_get_sink_info_list(context, collect<pa_sink_info>, this);
    }
};

struct ServerAnswer {
    PulseConnection* connection;
    std::optional<PulseServerInfo> info;

    static void collect(pa_context*, const pa_server_info* info, void* userdata) {
        auto* answer = static_cast<ServerAnswer*>(userdata);
        // A null info leaves the answer empty, and server() then returns nullopt.
        if (info) {
            answer->info =
                PulseServerInfo{text(info->default_source_name), text(info->default_sink_name)};
        }
        answer->connection->signal();
    }
};

}  // namespace

PulseServerQueries::PulseServerQueries(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::optional<PulseServerInfo> PulseServerQueries::server() {
    // The lock covers connecting, issuing the request and waiting for its answer.
    PulseConnection::Lock lock(*connection_);
    if (!connection_->ensureConnected()) {
        return std::nullopt;
    }
    ServerAnswer answer{connection_.get(), std::nullopt};
    if (!connection_->wait(
            pa_context_get_server_info(connection_->context(), ServerAnswer::collect, &answer))) {
        return std::nullopt;
    }
    return answer.info;
}

std::optional<std::vector<PulseDeviceInfo>> PulseServerQueries::devices(AudioDeviceKind kind) {
    return requestDevices(kind, std::nullopt);
}

std::optional<PulseDeviceInfo> PulseServerQueries::device(AudioDeviceRef device) {
    auto entries = requestDevices(device.kind, device.index);
    // A failed request and an index with no device both give nullopt.
    if (!entries || entries->empty()) {
        return std::nullopt;
    }
    return std::move(entries->front());
}

std::optional<std::vector<PulseDeviceInfo>> PulseServerQueries::requestDevices(
    AudioDeviceKind kind,
    std::optional<std::uint32_t> index) {
    PulseConnection::Lock lock(*connection_);
    if (!connection_->ensureConnected()) {
        return std::nullopt;
    }
    DeviceList list{connection_.get(), {}};
    // The callback can report eol < 0 even when wait succeeds, so a failure flagged there also
    // gives nullopt.
    if (!connection_->wait(list.request(connection_->context(), kind, index)) || list.failed) {
        return std::nullopt;
    }
    return std::move(list.entries);
}

std::optional<PulseDeviceInfo> PulseServerQueries::device(AudioDeviceKind kind,
                                                          const std::string& name) {
    // The server's by-name lookup also resolves special names and index numbers; a UID must
    // only ever match the device that carries it.
    auto all = devices(kind);
    if (!all) {
        return std::nullopt;
    }
    // Compares exact names across the whole list; when names repeat, the first one listed wins.
    const auto found = std::find_if(all->begin(), all->end(),
                                    [&name](const auto& entry) { return entry.name == name; });
    if (found == all->end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

std::optional<PulseMicrophones> PulseServerQueries::microphones() {
    const auto info = server();
    auto sources = devices(AudioDeviceKind::source);
    // Both reads must succeed; a failed server read gives nullopt even when the sources were read.
    if (!info || !sources) {
        return std::nullopt;
    }
    PulseMicrophones result{std::move(*sources), false};
    auto& list = result.sources;
    // Monitors of sinks are dropped first, so the default is looked for only among real
    // microphones.
    std::erase_if(list, [](const auto& entry) { return entry.monitorOfSink.has_value(); });
    // Sorts by index, so indices 7, 3, 5 become 3, 5, 7, and equal indices keep their server
    // order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.device.index < b.device.index; });
    const auto byDefault = std::find_if(list.begin(), list.end(), [&info](const auto& entry) {
        return entry.name == info->defaultSourceName;
    });
    if (byDefault != list.end()) {
        // Moves the default to the front and keeps the rest in index order: 3, 5, 7 with default 7
        // becomes 7, 3, 5.
        std::rotate(list.begin(), byDefault, byDefault + 1);
        result.firstIsDefault = true;
    }
    return result;
}

std::optional<PulseDeviceInfo> PulseServerQueries::defaultSink() {
    const auto info = server();
    if (!info) {
        return std::nullopt;
    }
    // Looks the default sink up by exact name in the full sink list, so an empty or unmatched name
    // gives nullopt.
    return device(AudioDeviceKind::sink, info->defaultSinkName);
}

}  // namespace voicedock::audio
