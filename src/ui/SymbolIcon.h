#pragma once

#include <string_view>

namespace voicedock::ui {

// The icon of the freedesktop icon naming specification (symbolic variant, as the Adwaita theme
// ships it) that stands for a system symbol name used by the panel. Empty for a name the panel
// does not use.
std::string_view symbolIconName(std::string_view symbol);

}  // namespace voicedock::ui
