#pragma once

#include <chrono>
#include <optional>

namespace voicedock::sim {

// Tells speech from silence in the level of the audio the provider receives: the user starts
// speaking when the level stays above the threshold for a moment, and stops after a pause.
// Pure: fed one level measurement at a time with the time it covers.
class VoiceActivity {
  public:
    enum class Change { started, stopped };

    static constexpr double kThresholdDBFS = -42.0;
    static constexpr std::chrono::milliseconds kOnset{100};
    static constexpr std::chrono::milliseconds kPause{700};

    // One RMS measurement in dBFS over `span`; the change it makes, if any.
    std::optional<Change> measure(double rmsDBFS, std::chrono::milliseconds span);
    bool speaking() const { return speaking_; }

  private:
    bool speaking_ = false;
    std::chrono::milliseconds loud_{0};
    std::chrono::milliseconds quiet_{0};
};

}  // namespace voicedock::sim
