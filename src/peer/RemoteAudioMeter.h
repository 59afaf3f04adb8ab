#pragma once

#include "peer/RtcStatsEntry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// Turns the statistics of the incoming audio into one speech level between 0 and 1. Copes
// with stacks that report an instantaneous level and with those that only accumulate energy,
// and reports silence when no packet arrived since the previous poll.
class RemoteAudioMeter {
  public:
    struct Sample {
        std::string id;
        std::optional<double> level;     // "audioLevel"
        std::optional<double> energy;    // "totalAudioEnergy"
        std::optional<double> duration;  // "totalSamplesDuration"
        std::optional<double> packets;   // "packetsReceived"

        friend bool operator==(const Sample&, const Sample&) = default;
    };

    // The "inbound-rtp" entries of kind "audio", in report order.
    static std::vector<Sample> inboundAudioSamples(const std::vector<RtcStatsEntry>& report);

    // The loudest of the samples; they become the reference for the next poll.
    double level(const std::vector<Sample>& samples);

  private:
    double valueOf(const Sample& sample) const;

    std::map<std::string, Sample> previous_;
};

}  // namespace voicedock
