#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// The host's colours and corner radii around the dock.
struct VoiceDockChrome {
    std::string canvas;
    std::string ink;
    // Top-left, top-right, bottom-right, bottom-left; fewer or more are allowed.
    std::vector<double> radii;

    // An opaque sRGB colour, each component from 0 to 1.
    struct Color {
        double red = 0;
        double green = 0;
        double blue = 0;

        friend bool operator==(const Color&, const Color&) = default;
    };

    // All three members are required; colour texts are not checked here.
    static std::optional<VoiceDockChrome> fromJSON(const nlohmann::json& json);

    // Reads "rgb(r, g, b)" with each number from 0 to 255 (fractions and exponents allowed).
    // Comma-separated pieces that are empty or not numbers are skipped; exactly three numbers
    // must remain. Anything else gives no colour.
    static std::optional<Color> color(std::string_view text);

    friend bool operator==(const VoiceDockChrome&, const VoiceDockChrome&) = default;
};

}  // namespace voicedock
