/*
 * Builds an ordered, duplicate-free list of language tags from the locale variables, read through
 * a caller-given lookup; the form with no arguments reads the process environment.
 */
#include "copy/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace voicedock {

namespace {

// "de_DE.UTF-8@euro" -> "de-DE"; nothing for the POSIX locale.
std::optional<std::string> languageTag(std::string_view entry) {
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (entry.empty() || entry == "C" || entry == "POSIX") {
        return std::nullopt;
    }
    std::string tag(entry);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

void addEntry(std::vector<std::string>& languages, std::string_view entry) {
    const auto tag = languageTag(entry);
    if (tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
        languages.push_back(*tag);
    }
}

}  // namespace

std::vector<std::string> preferredLanguages(const EnvironmentLookup& environment) {
    std::vector<std::string> languages;

    // The locale that messages are shown in: the first of these that is set and not empty.
    std::optional<std::string> messages;
    // An empty value does not stop the search: LANG still counts when LC_ALL is set but empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = environment(name);
        if (messages && !messages->empty()) {
            break;
        }
        messages.reset();
    }

    if (const auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        // Empty pieces from "::" or a trailing colon are dropped by languageTag. Example: LANGUAGE
        // "pt_BR:de" with LANG "de_DE.UTF-8" gives pt-BR, de, de-DE, since "de" and "de-DE" are
        // distinct.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            addEntry(languages, rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (messages) {
        addEntry(languages, *messages);
    }
    return languages;
}

std::vector<std::string> preferredLanguages() {
    return preferredLanguages([](std::string_view name) -> std::optional<std::string> {
        // Copied into a std::string because getenv needs a NUL-terminated name.
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

}  // namespace voicedock
