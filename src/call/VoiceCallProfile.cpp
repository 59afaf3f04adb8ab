/*
 * Builds a call's fixed settings from its grant, the user's preferred languages and the string
 * tables. Each setting falls back in a fixed order when the grant omits it. The brand picks the
 * storage key for the preferred microphone. The greeting's language and agent name follow the
 * grant's preferred language before the panel's locale.
 */
#include "call/VoiceCallProfile.h"

#include "base/GraphemeClusters.h"
#include "copy/LanguageDisplayName.h"
#include "copy/VoiceCopy.h"

namespace voicedock {

VoiceCallProfile VoiceCallProfile::from(const VoiceGrant& grant,
                                        std::span<const std::string> preferredLanguages,
                                        const ResourceBundle& bundle) {
    VoiceCallProfile profile;

    // The grant's locale wins, then the user's most preferred language, then "en"; e.g. no grant
    // locale and languages {"fr-CA", "en"} give "fr-CA".
    if (grant.locale) {
        profile.locale = *grant.locale;
    } else if (!preferredLanguages.empty()) {
        profile.locale = preferredLanguages.front();
    } else {
        profile.locale = "en";
    }

    profile.brand = brandOf(grant.brand);
    profile.microphonePreferenceKey = microphonePreferenceKeyFor(profile.brand);
    profile.appearance = grant.appearance.value_or("system");

    std::optional<std::string> language;
    if (grant.preferredLanguage) {
        language = englishLanguageName(*grant.preferredLanguage);
    }
    // Also covers a preferred language that englishLanguageName could not name; "English" is used
    // only when neither code is recognized.
    if (!language) {
        language = englishLanguageName(profile.locale);
    }
    profile.greetingLanguage = language.value_or("English");

    // An empty name counts as absent; trimming by grapheme clusters keeps a multi-code-point
    // character whole.
    if (grant.agentName && !grant.agentName->empty()) {
        profile.namedAgent =
            std::string(leadingGraphemeClusters(*grant.agentName, kAgentNameLimit));
        profile.greetingAgentName = *profile.namedAgent;
    } else {
        // The greeting speaks the preferred language, so it names the agent in that language
        // even when the panel shows another.
        const std::string_view greetingLocale = grant.preferredLanguage
                                                    ? std::string_view(*grant.preferredLanguage)
                                                    : std::string_view(profile.locale);
        profile.greetingAgentName =
            VoiceCopy(greetingLocale, bundle, {}).text(VoiceCopy::Key::agent);
    }

    // An oversized portrait is dropped entirely, never truncated.
    if (grant.portraitJPEG && grant.portraitJPEG->size() <= kPortraitLimit) {
        profile.portraitJPEG = grant.portraitJPEG;
    }
    profile.usesCanonicalDMTurns = grant.usesCanonicalDMTurns();
    return profile;
}

std::string VoiceCallProfile::brandOf(const std::optional<std::string>& grantBrand) {
    // Only the exact string "tiravo" is kept; an absent brand or any other value, including
    // another capitalization, becomes "orvane".
    return grantBrand == "tiravo" ? "tiravo" : "orvane";
}

std::string VoiceCallProfile::microphonePreferenceKeyFor(std::string_view brand) {
    // E.g. "tiravo" gives "privateVoice.tiravo.preferredMicrophoneUID", so each brand remembers
    // its own microphone.
    return "privateVoice." + std::string(brand) + ".preferredMicrophoneUID";
}

}  // namespace voicedock
