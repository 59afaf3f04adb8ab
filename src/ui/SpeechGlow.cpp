/*
 * Maps a linear speech level onto a decibel scale as a 0 to 1 glow level and turns that level into
 * the ring's width.
 */
#include "ui/SpeechGlow.h"

#include <algorithm>
#include <cmath>

namespace voicedock::ui {

namespace {

constexpr double kSilenceDecibels = -55;
constexpr double kDecibelRange = 47;

}  // namespace

double SpeechGlow::level(double speechLevel) {
    // Written as `!(x > 0)` so that NaN, zero and negatives all return 0 before log10.
    if (!(speechLevel > 0) || !std::isfinite(speechLevel)) {
        return 0;
    }
    const double decibels = 20 * std::log10(speechLevel);
    // Example: level 0.1 is -20 dB, giving (-20 + 55) / 47 ≈ 0.74.
    return std::clamp((decibels - kSilenceDecibels) / kDecibelRange, 0.0, 1.0);
}

double SpeechGlow::ringWidth(double level, bool reduceMotion) {
    // The width runs from 8 at level 0 to 22 at level 1; reduced motion fixes it at 16.
    return reduceMotion ? kSteadyRingWidth : kRingGrowth * level + kRingBaseWidth;
}

}  // namespace voicedock::ui
