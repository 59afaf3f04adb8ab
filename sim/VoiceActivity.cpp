#include "VoiceActivity.h"

namespace voicedock::sim {

std::optional<VoiceActivity::Change> VoiceActivity::measure(double rmsDBFS,
                                                            std::chrono::milliseconds span) {
    // A level that is not a number (no audio yet) counts as silence.
    if (rmsDBFS > kThresholdDBFS) {
        loud_ += span;
        quiet_ = {};
    } else {
        quiet_ += span;
        loud_ = {};
    }
    if (!speaking_ && loud_ >= kOnset) {
        speaking_ = true;
        return Change::started;
    }
    if (speaking_ && quiet_ >= kPause) {
        speaking_ = false;
        return Change::stopped;
    }
    return std::nullopt;
}

}  // namespace voicedock::sim
