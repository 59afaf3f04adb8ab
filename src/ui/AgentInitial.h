#pragma once

#include <string>
#include <string_view>

namespace voicedock::ui {

// The letter the portrait shows when there is no image: the first user-perceived character of
// the agent's name after trimming whitespace and line breaks, in upper case. Empty for a name
// with nothing else.
std::string agentInitial(std::string_view agentName);

}  // namespace voicedock::ui
