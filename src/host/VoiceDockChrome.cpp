/*
 * Reads the dock's chrome from a JSON object and parses "rgb(...)" colour texts into components
 * from 0 to 1. fromJSON checks types only: two strings and an array of numbers, with the radii
 * kept as written. color() removes the "rgb(" prefix and the ")" suffix, splits the rest at commas
 * and trims each piece. It keeps only the pieces that read entirely as decimals, then requires
 * exactly three of them, each within range.
 */
#include "host/VoiceDockChrome.h"

#include "base/JSONMembers.h"

#include <charconv>
#include <vector>

namespace voicedock {

namespace {

constexpr std::string_view kColorPrefix = "rgb(";

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text made only of spaces and tabs gives an empty view.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole piece as a decimal number; from_chars does not take the sign "+", which the
// reading of colour texts allows.
std::optional<double> decimalNumber(std::string_view piece) {
    if (piece.starts_with('+')) {
        piece.remove_prefix(1);
        // With one "+" removed, "+-5" must be refused here, because from_chars alone would accept
        // the "-5".
        if (piece.empty() || piece.front() == '-' || piece.front() == '+') {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* end = piece.data() + piece.size();
    const auto [stop, error] = std::from_chars(piece.data(), end, value);
    // A partial read such as "12px" fails, because stop must reach the end of the piece.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<VoiceDockChrome> VoiceDockChrome::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    json_members::Reader reader{json};
    VoiceDockChrome chrome;
    chrome.canvas = reader.requiredString("canvas");
    chrome.ink = reader.requiredString("ink");
    const nlohmann::json* radii = reader.requiredMember("radii");
    // radii is dereferenced only once reader.ok holds, through short-circuit evaluation.
    if (!reader.ok || !radii->is_array()) {
        return std::nullopt;
    }
    chrome.radii.reserve(radii->size());
    for (const auto& radius : *radii) {
        if (!radius.is_number()) {
            return std::nullopt;
        }
        chrome.radii.push_back(radius.get<double>());
    }
    return chrome;
}

std::optional<VoiceDockChrome::Color> VoiceDockChrome::color(std::string_view text) {
    // "rgb()" passes this check and gives an empty list, which then fails the count below.
    if (!text.starts_with(kColorPrefix) || !text.ends_with(')') ||
        text.size() < kColorPrefix.size() + 1) {
        return std::nullopt;
    }
    std::string_view list = text.substr(kColorPrefix.size(), text.size() - kColorPrefix.size() - 1);
    std::vector<double> numbers;
    while (true) {
        const auto comma = list.find(',');
        // When no comma is left, substr(0, npos) takes the whole rest as the last piece.
        const std::string_view piece = list.substr(0, comma);
        if (!piece.empty()) {
            if (const auto number = decimalNumber(trimSpacesAndTabs(piece))) {
                numbers.push_back(*number);
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    // "rgb(10, x, 20,,30)" keeps 10, 20 and 30 and succeeds, while "rgb(1,2,3,4)" fails.
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    for (const double number : numbers) {
        // Written as a negated range, so that a NaN read by from_chars fails too.
        if (!(number >= 0 && number <= 255)) {
            return std::nullopt;
        }
    }
    // rgb(255, 128, 0) gives 1, about 0.502 and 0.
    return Color{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255};
}

}  // namespace voicedock
