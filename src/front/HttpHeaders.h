#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

struct HttpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Header fields in the order they were set or received. Names compare without regard to ASCII
// case, as HTTP defines them.
struct HttpHeaders {
    std::vector<HttpHeader> fields;

    // The value of the first field named `name`, or null.
    const std::string* find(std::string_view name) const;
    // Replaces every field named `name` with one field holding `value`.
    void set(std::string_view name, std::string_view value);

    friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;
};

}  // namespace voicedock
