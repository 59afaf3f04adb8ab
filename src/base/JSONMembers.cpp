/*
 * Reads members of JSON objects in two styles. The free functions return a pointer or an optional
 * and record nothing. Reader wraps one object and clears its ok flag on any missing required
 * member or wrongly typed member, so a caller can make several reads and check ok once. After a
 * failure, a read returns an empty value, zero or false.
 */
#include "base/JSONMembers.h"

namespace voicedock::json_members {

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    // The pointer refers into object and stays valid only while object is unchanged.
    return found == object.end() ? nullptr : &*found;
}

const std::string* text(const nlohmann::json* value) {
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

const std::string* textMember(const nlohmann::json& object, std::string_view name) {
    return text(member(object, name));
}

std::optional<double> numberMember(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = member(object, name);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // Integer members convert as well, so 3 reads as 3.0.
    return value->get<double>();
}

const nlohmann::json* Reader::optionalMember(const char* name) {
    const auto found = object.find(name);
    // A JSON null counts as absent: requiredMember fails on it, and the optional reads return
    // nullopt without clearing ok.
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const nlohmann::json* Reader::requiredMember(const char* name) {
    const nlohmann::json* member = optionalMember(name);
    if (!member) {
        ok = false;
    }
    return member;
}

std::string Reader::requiredString(const char* name) {
    const nlohmann::json* member = requiredMember(name);
    // requiredMember has already cleared ok for an absent member; here a wrong type clears it too.
    if (!member || !member->is_string()) {
        ok = false;
        return {};
    }
    return member->get<std::string>();
}

std::optional<std::string> Reader::optionalString(const char* name) {
    const nlohmann::json* member = optionalMember(name);
    if (!member) {
        return std::nullopt;
    }
    // A member that is present but not a string is an error, unlike one that is absent.
    if (!member->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return member->get<std::string>();
}

double Reader::requiredNumber(const char* name) {
    const nlohmann::json* member = requiredMember(name);
    if (!member || !member->is_number()) {
        ok = false;
        return 0;
    }
    return member->get<double>();
}

bool Reader::requiredBool(const char* name) {
    const nlohmann::json* member = requiredMember(name);
    if (!member || !member->is_boolean()) {
        ok = false;
        return false;
    }
    return member->get<bool>();
}

std::optional<bool> Reader::optionalBool(const char* name) {
    const nlohmann::json* member = optionalMember(name);
    if (!member) {
        return std::nullopt;
    }
    if (!member->is_boolean()) {
        ok = false;
        return std::nullopt;
    }
    return member->get<bool>();
}

}  // namespace voicedock::json_members
