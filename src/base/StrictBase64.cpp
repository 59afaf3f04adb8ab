/*
 * Decodes standard base64 with required padding into bytes and rejects any character outside the
 * 64-letter alphabet. A compile-time table maps each byte value to its six-bit value or to
 * kInvalid. The decoder packs four characters into 24 bits, giving three bytes for each full group
 * and one or two for a padded final group.
 */
#include "base/StrictBase64.h"

#include <array>

namespace voicedock {

namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // Two trailing '=' leave one byte in the last group and one '=' leaves two. The size is a
        // nonzero multiple of 4 here, so the index is in range.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    const std::size_t dataLength = text.size() - padding;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const std::uint8_t value = kTable[static_cast<unsigned char>(text[i])];
        if (value == kInvalid) {
            return std::nullopt;
        }
        group = (group << 6) | value;
        if (i % 4 == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    if (padding == 2) {
        // Two pads leave 12 bits, and dropping the low 4 gives the one byte.
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (padding == 1) {
        // One pad leaves 18 bits; shifting by 10 and by 2 gives the two bytes and drops the 2
        // padding bits.
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

}  // namespace voicedock
