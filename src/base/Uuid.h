#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// A 128-bit identifier. Written as 36 characters of hyphenated upper-case hexadecimal and
// read in either case; identifiers compare by value, never by text.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A version 4 (random) identifier.
    static Uuid random();
    // Accepts exactly the 8-4-4-4-12 hyphenated form.
    static std::optional<Uuid> parse(std::string_view text);
    std::string toString() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace voicedock
