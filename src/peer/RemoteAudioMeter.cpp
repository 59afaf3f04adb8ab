/*
 * Reduces a WebRTC statistics report to one speech level for the incoming audio.
 * inboundAudioSamples keeps only the audio "inbound-rtp" entries as Samples; level scores each
 * against the sample with the same id from the previous call and returns the loudest. Because
 * level replaces the stored references every time, it expects consecutive reports of the same
 * call, one per poll, and forgets ids that are missing from the latest report.
 */
#include "peer/RemoteAudioMeter.h"

#include "base/JSONMembers.h"

#include <algorithm>
#include <cmath>

namespace voicedock {
namespace {

using json_members::numberMember;

}  // namespace

std::vector<RemoteAudioMeter::Sample> RemoteAudioMeter::inboundAudioSamples(
    const std::vector<RtcStatsEntry>& report) {
    std::vector<Sample> samples;
    for (const auto& entry : report) {
        // Entries whose members are not an object cannot be read by name and are skipped.
        if (entry.type != "inbound-rtp" || !entry.members.is_object()) {
            continue;
        }
        const std::string* kind = json_members::textMember(entry.members, "kind");
        if (!kind || *kind != "audio") {
            continue;
        }
        samples.push_back({
            .id = entry.id,
            .level = numberMember(entry.members, "audioLevel"),
            .energy = numberMember(entry.members, "totalAudioEnergy"),
            .duration = numberMember(entry.members, "totalSamplesDuration"),
            .packets = numberMember(entry.members, "packetsReceived"),
        });
    }
    return samples;
}

double RemoteAudioMeter::level(const std::vector<Sample>& samples) {
    // Starting at 0 makes an empty report read as silence.
    double loudest = 0;
    for (const auto& sample : samples) {
        loudest = std::max(loudest, valueOf(sample));
    }
    // Clearing first drops streams that vanished, so they never serve as a stale reference.
    previous_.clear();
    for (const auto& sample : samples) {
        previous_.insert_or_assign(sample.id, sample);
    }
    return loudest;
}

double RemoteAudioMeter::valueOf(const Sample& sample) const {
    const auto found = previous_.find(sample.id);
    const Sample* before = found == previous_.end() ? nullptr : &found->second;

    // Without new packets any reported level is stale.
    if (sample.packets && before && before->packets && *sample.packets == *before->packets) {
        return 0;
    }
    // An in-range instantaneous level is preferred; an absent or out-of-range one falls through to
    // the energy difference.
    if (sample.level && *sample.level >= 0 && *sample.level <= 1) {
        return *sample.level;
    }
    if (sample.energy && sample.duration && before && before->energy && before->duration) {
        const double energy = *sample.energy;
        const double duration = *sample.duration;
        const double energyBefore = *before->energy;
        const double durationBefore = *before->duration;
        // The difference is used only when both readings are finite and time advanced. For
        // example, energy 0.50 to 0.52 over duration 10.0 to 10.2 gives sqrt(0.02 / 0.2), about
        // 0.316, capped at 1.
        if (std::isfinite(energy) && std::isfinite(duration) && std::isfinite(energyBefore) &&
            std::isfinite(durationBefore) && energy >= energyBefore && duration > durationBefore) {
            // The root-mean-square level of the audio received since the last poll.
            return std::min(1.0, std::sqrt((energy - energyBefore) / (duration - durationBefore)));
        }
    }
    return 0;
}

}  // namespace voicedock
