#pragma once

#include <QImage>

#include <cstdint>
#include <span>

namespace voicedock::ui {

// The agent's portrait from the grant's bytes. Read as JPEG and nothing else (no other image
// format's decoder ever sees bytes from the launch line), refused when its header declares more
// than a portrait needs, and decoded straight to the size it is shown at: at least `side`
// pixels both ways with its aspect kept, never enlarged. A null image when refused or broken.
QImage decodePortraitJPEG(std::span<const std::uint8_t> bytes, int side);

inline constexpr int kPortraitMaximumSide = 4096;
inline constexpr qint64 kPortraitMaximumPixels = 4096LL * 3072;

}  // namespace voicedock::ui
