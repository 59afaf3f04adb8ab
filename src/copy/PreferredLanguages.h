#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The user's preferred languages, most preferred first, as a Linux desktop reports them:
// the colon-separated LANGUAGE list, then the message locale (the first set of LC_ALL,
// LC_MESSAGES, LANG). Entries read as language tags ("pt_BR.UTF-8@euro" gives "pt-BR");
// "C" and "POSIX" name no language and are left out, as are repeats.
std::vector<std::string> preferredLanguages(const EnvironmentLookup& environment);

// The same from the process environment.
std::vector<std::string> preferredLanguages();

}  // namespace voicedock
