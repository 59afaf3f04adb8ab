#include "peer/gst/RemoteAudioLevel.h"

#include <algorithm>
#include <cmath>

namespace voicedock::gst {
namespace {

// The received audio is 16-bit: anything below its least significant bit (-90.3 dBFS) is
// digital silence, which the level element reports as a very low but finite figure.
constexpr double kSilenceFloorDecibels = -100;

double linear(double decibels) {
    if (!std::isfinite(decibels) || decibels < kSilenceFloorDecibels) {
        return 0;
    }
    return std::clamp(std::pow(10.0, decibels / 20.0), 0.0, 1.0);
}

}  // namespace

void RemoteAudioLevel::add(double peakDecibels, double rmsDecibels, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return;
    }
    const double rms = linear(rmsDecibels);
    std::lock_guard lock(mutex_);
    Reading reading = reading_.value_or(Reading{});
    reading.audioLevel = linear(peakDecibels);
    reading.totalAudioEnergy += rms * rms * seconds;
    reading.totalSamplesDuration += seconds;
    reading_ = reading;
}

std::optional<RemoteAudioLevel::Reading> RemoteAudioLevel::reading() const {
    std::lock_guard lock(mutex_);
    return reading_;
}

}  // namespace voicedock::gst
