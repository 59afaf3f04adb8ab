#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Reads of one member of a JSON object. Two sets of presence rules:
//  - `member` and `textMember` are lenient: anything that is not an object has no members, and
//    a member of the wrong type reads as absent (provider and stream events).
//  - `Reader` is strict, for the host's launch line: a required member is present and not
//    null, an optional one reads absent for null, and a member of the wrong JSON type makes
//    the whole read fail (`ok` false).
namespace voicedock::json_members {

// The member itself; nullptr when `object` is not an object or has no such member.
const nlohmann::json* member(const nlohmann::json& object, std::string_view name);

// The member's text; nullptr when it is missing or not a JSON string.
const std::string* textMember(const nlohmann::json& object, std::string_view name);

// `value`'s text; nullptr for nullptr or a value that is not a JSON string.
const std::string* text(const nlohmann::json* value);

// The member's value when it is a JSON number (integer or not).
std::optional<double> numberMember(const nlohmann::json& object, std::string_view name);

struct Reader {
    const nlohmann::json& object;
    bool ok = true;

    std::string requiredString(const char* name);
    std::optional<std::string> optionalString(const char* name);
    double requiredNumber(const char* name);
    bool requiredBool(const char* name);
    std::optional<bool> optionalBool(const char* name);
    // The member itself when present and not null.
    const nlohmann::json* optionalMember(const char* name);
    const nlohmann::json* requiredMember(const char* name);
};

}  // namespace voicedock::json_members
