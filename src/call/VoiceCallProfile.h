#pragma once

#include "copy/ResourceBundle.h"
#include "host/VoiceGrant.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// What the grant fixes for the whole call: names, languages, brand and the portrait.
struct VoiceCallProfile {
    static constexpr std::size_t kPortraitLimit = 262144;  // bytes
    static constexpr std::size_t kAgentNameLimit = 100;    // grapheme clusters

    // The grant's portrait when it is small enough; decoding is left to the panel.
    std::optional<std::vector<std::uint8_t>> portraitJPEG;
    // "tiravo" or "orvane".
    std::string brand;
    // The grant's agent name, cut to its first 100 characters; absent when none or empty.
    std::optional<std::string> namedAgent;
    // Whom the greeting introduces and the English name of the language it is spoken in.
    std::string greetingAgentName;
    std::string greetingLanguage;
    // Where the preferred microphone is kept for this brand.
    std::string microphonePreferenceKey;
    // The grant's locale, else the first preferred language, else "en": the panel's copy
    // is built from it.
    std::string locale;
    std::string appearance;
    bool usesCanonicalDMTurns = false;

    static VoiceCallProfile from(const VoiceGrant& grant,
                                 std::span<const std::string> preferredLanguages,
                                 const ResourceBundle& bundle);

    static std::string brandOf(const std::optional<std::string>& grantBrand);
    static std::string microphonePreferenceKeyFor(std::string_view brand);

    friend bool operator==(const VoiceCallProfile&, const VoiceCallProfile&) = default;
};

}  // namespace voicedock
