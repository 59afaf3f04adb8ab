#pragma once

namespace voicedock::ui {

// The glow around the portrait that follows the agent's speech level.
struct SpeechGlow {
    // The ring's width when motion is reduced: fixed, so that only the opacity follows speech.
    static constexpr double kSteadyRingWidth = 16;
    static constexpr double kRingBaseWidth = 8;
    static constexpr double kRingGrowth = 14;
    static constexpr double kPeakOpacity = 0.34;

    // 0 to 1 from a linear speech level: -55 dB and below give 0, -8 dB and above give 1; a
    // level that is not a positive finite number gives 0.
    static double level(double speechLevel);
    static double ringWidth(double level, bool reduceMotion);
};

}  // namespace voicedock::ui
