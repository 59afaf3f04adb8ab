/*
 * Turns a scenario's JSON into a Scenario, checking each member as it is read. Small readers fetch
 * a member with a default and throw Refusal on a wrong type or an unknown name. faultFrom,
 * actionFrom and cueFrom build on these readers, and parse turns the first refusal or JSON
 * exception into the error text. load reads and parses a file before handing the document to
 * parse.
 */
#include "Scenario.h"

#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

namespace voicedock::sim {
namespace {

using nlohmann::json;

// Thrown inside the parser only; `parse` turns it into its error text.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Looks a name up in one of the name tables. An unknown name, the empty one included, is refused
// with `what` in the message, as in unknown action "".
template <typename Value>
Value namedValue(const std::map<std::string, Value>& names,
                 const std::string& name,
                 const char* what) {
    const auto found = names.find(name);
    if (found == names.end()) {
        throw Refusal(std::string("unknown ") + what + " \"" + name + "\"");
    }
    return found->second;
}

// An absent key gives the fallback, but a key that is present with any non-string value, null
// included, is refused.
std::string text(const json& object, const char* key, const std::string& fallback = {}) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object[key].is_string()) {
        throw Refusal(std::string("\"") + key + "\" must be text");
    }
    return object[key].get<std::string>();
}

// Only JSON integers pass: 2.0 is refused even though it is whole.
int integer(const json& object, const char* key, int fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object[key].is_number_integer()) {
        throw Refusal(std::string("\"") + key + "\" must be an integer");
    }
    return object[key].get<int>();
}

// An absent key gives zero. Seconds are rounded to the nearest millisecond: 2.5 gives 2500 ms, and
// 0.0004 gives 0 ms.
std::chrono::milliseconds seconds(const json& object, const char* key) {
    if (!object.contains(key)) {
        return {};
    }
    if (!object[key].is_number() || object[key].get<double>() < 0) {
        throw Refusal(std::string("\"") + key + "\" must be a number of seconds, not negative");
    }
    return std::chrono::milliseconds(std::llround(object[key].get<double>() * 1000));
}

Fault faultFrom(const json& object) {
    if (!object.is_object()) {
        throw Refusal("a fault must be an object");
    }
    Fault fault;
    // A missing endpoint reads as the empty name and is refused as unknown, so every fault must
    // name one.
    const std::string endpoint = text(object, "endpoint");
    const auto named = endpointNamed(endpoint);
    if (!named) {
        throw Refusal("unknown endpoint \"" + endpoint + "\"");
    }
    fault.endpoint = *named;
    fault.status = integer(object, "status", 0);
    // A status of 0 means the answer is only delayed; any other status must lie between 100 and
    // 599.
    if (fault.status != 0 && (fault.status < 100 || fault.status > 599)) {
        throw Refusal("a fault's status must be an HTTP status or 0");
    }
    // Any integer is taken for times here; the default is one request.
    fault.times = integer(object, "times", 1);
    fault.delay = seconds(object, "delay");
    return fault;
}

Action actionFrom(const json& cue) {
    static const std::map<std::string, ActionKind> kinds{
        {"user_says", ActionKind::userSays},
        {"agent_says", ActionKind::agentSays},
        {"provider_event", ActionKind::providerEvent},
        {"server_event", ActionKind::serverEvent},
        {"drop_streams", ActionKind::dropStreams},
        {"close_channel", ActionKind::closeChannel},
        {"media", ActionKind::media},
        {"fault", ActionKind::fault},
        {"rotate_token", ActionKind::rotateToken},
        {"error", ActionKind::error},
    };
    static const std::map<std::string, MediaState> media{
        {"on", MediaState::on}, {"silent", MediaState::silent}, {"stopped", MediaState::stopped}};
    Action action;
    // A missing "do" reads as the empty name and is refused, so every cue must name its action.
    action.kind = namedValue(kinds, text(cue, "do"), "action");
    switch (action.kind) {
        case ActionKind::userSays:
        case ActionKind::agentSays:
        case ActionKind::error:
            // text and reply may both be absent and are then empty.
            action.text = text(cue, "text");
            action.reply = text(cue, "reply");
            break;
        case ActionKind::providerEvent:
            if (!cue.contains("event") || !cue["event"].is_object()) {
                throw Refusal("provider_event needs an \"event\" object");
            }
            action.event = cue["event"];
            break;
        case ActionKind::serverEvent:
            action.type = text(cue, "type");
            if (action.type.empty()) {
                throw Refusal("server_event needs a \"type\"");
            }
            // The payload may be any JSON value; without one it is an empty object.
            action.event = cue.contains("payload") ? cue["payload"] : json::object();
            break;
        case ActionKind::media:
            action.media = namedValue(media, text(cue, "state", "on"), "media state");
            break;
        case ActionKind::fault:
            // A fault's members are read from the cue object itself, beside on, after and do.
            action.fault = faultFrom(cue);
            break;
        case ActionKind::dropStreams:
        case ActionKind::closeChannel:
        case ActionKind::rotateToken:
            break;
    }
    return action;
}

Cue cueFrom(const json& object) {
    static const std::map<std::string, Trigger> triggers{
        {"start", Trigger::start},       {"events", Trigger::events},
        {"offer", Trigger::offer},       {"ready", Trigger::ready},
        {"greeting", Trigger::greeting}, {"function_output", Trigger::functionOutput},
        {"reply", Trigger::reply},       {"heartbeat", Trigger::heartbeat},
        {"spoken", Trigger::spoken},
    };
    if (!object.is_object()) {
        throw Refusal("a cue must be an object");
    }
    Cue cue;
    // A cue with no "on" runs on the start trigger.
    cue.on = namedValue(triggers, text(object, "on", "start"), "trigger");
    cue.occurrence = integer(object, "occurrence", 1);
    if (cue.occurrence < 1) {
        throw Refusal("\"occurrence\" counts from 1");
    }
    cue.after = seconds(object, "after");
    // The action's members come from the same object as the cue's.
    cue.action = actionFrom(object);
    return cue;
}

}  // namespace

// Names must match exactly, case included; nameOf gives the reverse mapping.
std::optional<Endpoint> endpointNamed(const std::string& name) {
    static const std::map<std::string, Endpoint> endpoints{{"realtime", Endpoint::realtime},
                                                           {"heartbeat", Endpoint::heartbeat},
                                                           {"end", Endpoint::end},
                                                           {"events", Endpoint::events}};
    const auto found = endpoints.find(name);
    return found == endpoints.end() ? std::nullopt : std::optional(found->second);
}

const char* nameOf(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::realtime:
            return "realtime";
        case Endpoint::heartbeat:
            return "heartbeat";
        case Endpoint::end:
            return "end";
        case Endpoint::events:
            return "events";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

std::optional<Scenario> Scenario::parse(const json& document, std::string* error) {
    // Any Refusal or nlohmann exception raised while reading ends the parse with nothing, and its
    // message is stored in *error, so error must point somewhere.
    try {
        if (!document.is_object()) {
            throw Refusal("a scenario is a JSON object");
        }
        Scenario scenario;
        // session_id and token fall back to the Scenario defaults when absent, but an explicit
        // empty string for either is refused.
        scenario.sessionID = text(document, "session_id", scenario.sessionID);
        scenario.token = text(document, "token", scenario.token);
        scenario.greeting = text(document, "greeting");
        if (scenario.sessionID.empty() || scenario.token.empty()) {
            throw Refusal("the session and the token cannot be empty");
        }
        // Both lists are type-checked before either is read, so a list that is not an array is
        // refused with its own message.
        for (const char* list : {"faults", "script"}) {
            if (document.contains(list) && !document[list].is_array()) {
                throw Refusal(std::string("\"") + list + "\" must be an array");
            }
        }
        // Faults and cues keep their document order, and the first bad entry refuses the whole
        // scenario.
        for (const json& fault : document.value("faults", json::array())) {
            scenario.faults.push_back(faultFrom(fault));
        }
        for (const json& cue : document.value("script", json::array())) {
            scenario.cues.push_back(cueFrom(cue));
        }
        return scenario;
    } catch (const Refusal& refusal) {
        *error = refusal.what();
    } catch (const json::exception& failure) {
        *error = failure.what();
    }
    return std::nullopt;
}

std::optional<Scenario> Scenario::load(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        *error = "cannot read " + file.string();
        return std::nullopt;
    }
    // Parsed without exceptions; a file that is not JSON, or an empty one, gives a discarded
    // value.
    const json document = json::parse(in, nullptr, false);
    if (document.is_discarded()) {
        *error = file.string() + " is not JSON";
        return std::nullopt;
    }
    return parse(document, error);
}

}  // namespace voicedock::sim
