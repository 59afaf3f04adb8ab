/*
 * Translates the panel's symbol names into freedesktop symbolic icon names by a linear scan of a
 * fixed table of sixteen pairs. Several symbol names share one icon, and an unknown or empty name
 * gives an empty view.
 */
#include "ui/SymbolIcon.h"

#include <array>
#include <utility>

namespace voicedock::ui {

namespace {

// Filled and outlined variants map to one icon: the symbolic theme has one weight.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kIcons{{
    {"mic", "audio-input-microphone-symbolic"},
    {"mic.fill", "audio-input-microphone-symbolic"},
    {"mic.slash", "microphone-disabled-symbolic"},
    {"mic.slash.fill", "microphone-disabled-symbolic"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.down", "go-down-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"waveform", "audio-volume-high-symbolic"},
    {"exclamationmark.circle", "dialog-error-symbolic"},
    {"phone.down", "call-stop-symbolic"},
    {"phone.down.fill", "call-stop-symbolic"},
    {"person.fill", "avatar-default-symbolic"},
    {"captions.bubble", "media-view-subtitles-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"checkmark", "object-select-symbolic"},
}};

}  // namespace

// The returned view refers to a string literal in the table, so it stays valid for the whole run.
std::string_view symbolIconName(std::string_view symbol) {
    // Returns early for an empty name; the table has no empty name in any case.
    if (symbol.empty()) {
        return {};
    }
    // A linear scan is enough for sixteen entries. No name repeats, so the first match is the only
    // one.
    for (const auto& [name, icon] : kIcons) {
        if (name == symbol) {
            return icon;
        }
    }
    return {};
}

}  // namespace voicedock::ui
