/*
 * Derives the compact flag and the portrait diameter from the panel's size.
 */
#include "ui/CallPanelSize.h"

#include <algorithm>

namespace voicedock::ui {

CallPanelSize CallPanelSize::of(double width, double height, bool microphoneSelectionFailed) {
    const double reserved =
        microphoneSelectionFailed ? kReservedHeightWithFailure : kReservedHeight;
    // At 400 × 600 without a failure the terms are 330, 232, 216 and 210, giving 210; at a height
    // of 100 the 0.36 term gives 36, below the 56 minimum.
    const double diameter = std::min({std::max(height - reserved, kMinimumDiameter), width * 0.58,
                                      height * 0.36, kMaximumDiameter});
    return {.compact = height < kCompactBelowHeight, .portraitDiameter = diameter};
}

}  // namespace voicedock::ui
