/*
 * Checks whether an input UID and an output UID name the two halves of one split Bluetooth
 * headset: each must end in its own suffix, the stems left after removing the suffixes must be
 * equal, and the stem must read as six two-digit hexadecimal groups.
 */
#include "audio/BluetoothDeviceIdentity.h"

#include <cctype>
#include <cstddef>

namespace voicedock::audio {
namespace {

constexpr std::string_view inputSuffix = ":input";
constexpr std::string_view outputSuffix = ":output";

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Six groups of exactly two hexadecimal digits, joined by "-".
bool isBluetoothAddress(std::string_view text) {
    std::size_t groups = 0;
    while (true) {
        const std::size_t dash = text.find('-');
        const std::string_view group = text.substr(0, dash);
        // An empty or one-digit group fails here, so a leading, trailing or doubled dash rejects
        // the text.
        if (group.size() != 2 || !isHexDigit(group[0]) || !isHexDigit(group[1])) {
            return false;
        }
        ++groups;
        if (dash == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dash + 1);
    }
    // Five dashes make six groups: "01-23-45-67-89-ab" passes, while "01-23" or a seventh group
    // fails.
    return groups == 6;
}

}  // namespace

bool BluetoothDeviceIdentity::matchesSplitUID(std::string_view input, std::string_view output) {
    if (!input.ends_with(inputSuffix) || !output.ends_with(outputSuffix)) {
        return false;
    }
    input.remove_suffix(inputSuffix.size());
    output.remove_suffix(outputSuffix.size());
    return input == output && isBluetoothAddress(input);
}

}  // namespace voicedock::audio
