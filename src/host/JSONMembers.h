#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Typed reads of one member of a JSON object, with the host link's presence rules: a
// required member is present and not null; an optional one reads absent for null. Each
// returns nothing (or sets `ok` false) when the member has the wrong JSON type.
namespace voicedock::json_members {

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
