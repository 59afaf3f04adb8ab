#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// The English name of the language of a locale identifier ("de" gives "German", "pt_BR"
// and "pt-BR" give "Portuguese"), from ICU's locale data. Nothing when the identifier has
// no language or ICU knows no name for it.
std::optional<std::string> englishLanguageName(std::string_view identifier);

}  // namespace voicedock
