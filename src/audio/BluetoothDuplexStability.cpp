/*
 * Turns each poll's two rate readings into a verdict, remembering the agreeing output rate and
 * when it was first seen, so that the settle time counts from that moment.
 */
#include "audio/BluetoothDuplexStability.h"

#include <cmath>

namespace voicedock::audio {

BluetoothDuplexStability::Result BluetoothDuplexStability::observe(bool running,
                                                                   std::optional<double> inputRate,
                                                                   std::optional<double> outputRate,
                                                                   Duration elapsed) {
    if (!running) {
        return Result::stopped();
    }
    if (elapsed >= kWaitLimit) {
        return Result::timedOut();
    }
    // Rates within 1 Hz agree; a missing or non-positive input rate, or disagreement, clears the
    // remembered rate below.
    if (inputRate && outputRate && *inputRate > 0 && std::fabs(*inputRate - *outputRate) < 1.0) {
        if (!rate_ || *rate_ != *outputRate) {
            rate_ = *outputRate;
            since_ = elapsed;
        }
        // For example, 48000 Hz first seen at 100 ms is ready from 400 ms unless the rate changes
        // first.
        if (elapsed - *since_ < kSettleTime) {
            return Result::waiting();
        }
        return Result::ready(*outputRate);
    }
    rate_.reset();
    since_.reset();
    return Result::waiting();
}

}  // namespace voicedock::audio
