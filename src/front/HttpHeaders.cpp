/*
 * Looks up and replaces header fields by name, with both find and set comparing names through
 * sameName, which ignores ASCII case. The fields vector keeps insertion order, and set moves a
 * replaced name to the end of it.
 */
#include "front/HttpHeaders.h"

#include <algorithm>

namespace voicedock {

namespace {

// Only A to Z are folded, so bytes outside ASCII compare exactly and the result does not depend on
// the C locale.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

}  // namespace

const std::string* HttpHeaders::find(std::string_view name) const {
    const auto found = std::find_if(fields.begin(), fields.end(), [name](const HttpHeader& field) {
        return sameName(field.name, name);
    });
    return found == fields.end() ? nullptr : &found->value;
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
    // Erasing before appending means set("accept", v) on [Accept, Host] leaves [Host, accept]: the
    // new field takes the given spelling and the last place.
    std::erase_if(fields, [name](const HttpHeader& field) { return sameName(field.name, name); });
    fields.push_back(HttpHeader{std::string(name), std::string(value)});
}

}  // namespace voicedock
