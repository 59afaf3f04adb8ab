#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

// Vetting of provider event members before the turn engine uses them. Each reader takes one
// member's value (nullptr when the member is missing) and answers a usable value or nothing;
// nothing means the same as a missing member. The answers view text inside the given JSON.
namespace voicedock::turn_fields {

inline constexpr std::size_t kIdentifierMaxBytes = 128;
inline constexpr std::size_t kTranscriptMaxBytes = 4096;
inline constexpr std::size_t kArgumentsMaxBytes = 64;
// The model asks for a turn by calling this function with an empty argument object; we never
// declare it, only recognise calls of it.
inline constexpr std::string_view kFunctionName = "ask_called_de";

// Item, response and call IDs: 1 to 128 bytes, each printable ASCII other than space.
std::optional<std::string_view> identifier(const nlohmann::json* value);

// The user's transcript, exactly as received, unless it is empty or blank, longer than
// 4096 bytes, holds a control or format character inside, or reads as a slash command.
std::optional<std::string_view> transcript(const nlohmann::json* value);

// The call ID of the one completed, argument-less turn call among a finished response's
// output items.
std::optional<std::string_view> functionCall(const nlohmann::json& outputItems);

}  // namespace voicedock::turn_fields
