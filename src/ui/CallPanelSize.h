#pragma once

namespace voicedock::ui {

// How big the panel's pieces are for the panel's size: a compact layout for short panels, and
// the portrait's diameter.
struct CallPanelSize {
    bool compact = false;
    double portraitDiameter = 0;

    static constexpr double kCompactBelowHeight = 460;
    static constexpr double kMinimumDiameter = 56;
    static constexpr double kMaximumDiameter = 210;
    // Height kept free for everything but the portrait; more while the microphone failure
    // line takes a row of its own.
    static constexpr double kReservedHeight = 270;
    static constexpr double kReservedHeightWithFailure = 310;

    static CallPanelSize of(double width, double height, bool microphoneSelectionFailed);

    friend bool operator==(const CallPanelSize&, const CallPanelSize&) = default;
};

}  // namespace voicedock::ui
