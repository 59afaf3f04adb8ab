#include "peer/gst/RemoteAudioLevel.h"

#include <algorithm>
#include <cmath>

namespace voicedock::gst {
namespace {

double linear(double decibels) {
    if (!std::isfinite(decibels)) {
        return 0;  // -inf dB: digital silence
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
