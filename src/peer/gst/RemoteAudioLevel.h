#pragma once

#include <mutex>
#include <optional>

namespace voicedock::gst {

// What a level element measured on the received audio, kept the way WebRTC statistics report
// it: the latest peak as an instantaneous level, and energy and duration accumulated since the
// stream started. Written from a streaming thread, read from the main thread.
class RemoteAudioLevel {
  public:
    struct Reading {
        double audioLevel = 0;            // linear, 0 to 1
        double totalAudioEnergy = 0;      // sum of level² × seconds
        double totalSamplesDuration = 0;  // seconds
    };

    // One interval: its peak and root-mean-square levels in dB (full scale) and its length.
    void add(double peakDecibels, double rmsDecibels, double seconds);
    // Nothing until the first interval was measured.
    std::optional<Reading> reading() const;

  private:
    mutable std::mutex mutex_;
    std::optional<Reading> reading_;
};

}  // namespace voicedock::gst
