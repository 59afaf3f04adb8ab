#pragma once

#include "turns/CanonicalTurn.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// The provider's event protocol on the realtime channel: one JSON object per message.
namespace realtime {

// An incoming message as an event object; nothing for anything that is not one JSON object.
std::optional<nlohmann::json> parseEvent(std::string_view bytes);

// The event of type `kDataChannelDisconnectedEventType` the peer adds when its connection drops.
nlohmann::json dataChannelDisconnectedEvent();

// `name` between double quotes, with quotes, backslashes and control characters escaped so
// that the model can tell the name from the instructions around it.
std::string quotedLiteral(std::string_view name);

std::string greetingInstructions(std::string_view agentName, std::string_view language);

// The compact JSON text of the greeting request; nothing when it cannot be serialised.
std::optional<std::string> greetingEvent(std::string_view agentName, std::string_view language);

// The function-call output of a canonical turn; nothing when it cannot be serialised.
std::optional<std::string> turnOutputEvent(const CanonicalTurn::Output& output);

// The reply request sent after an accepted turn output.
std::string turnReplyEvent();

// The turn output's inner document: {"state":…,"text":…} in compact form with every "/"
// written as "\/".
std::optional<std::string> turnOutputDocument(const CanonicalTurn::Output& output);

}  // namespace realtime
}  // namespace voicedock
