/*
 * Tracks the stack's last state, when the far side was last heard, whether it was ever heard, and
 * the last packetsReceived under each inbound-rtp id. reported() records the stack's state and
 * sampled() updates hearing from a statistics report. Both return over(), which turns "connected"
 * into "disconnected" only while the silent flag is set.
 */
#include "peer/ConnectionLiveness.h"

namespace voicedock {

RtcConnectionState ConnectionLiveness::reported(RtcConnectionState stack, async::Instant now) {
    // Only a change into connected restarts the silence count; a repeated connected leaves it as
    // it was.
    if (stack == RtcConnectionState::connected && stack_ != RtcConnectionState::connected) {
        lastHeard_ = now;
        silent_ = false;
    }
    stack_ = stack;
    return state();
}

RtcConnectionState ConnectionLiveness::sampled(const std::vector<RtcStatsEntry>& report,
                                               async::Instant now) {
    // Reports taken while not connected update no counts, so they never become the baseline.
    if (stack_ != RtcConnectionState::connected) {
        return state();
    }
    bool heard = false;
    for (const auto& entry : report) {
        const auto member = entry.members.find("packetsReceived");
        if (entry.type != "inbound-rtp" || member == entry.members.end() || !member->is_number()) {
            continue;
        }
        const double count = member->get<double>();
        // An entry that went away is no sign of life: its id keeps its last count.
        const auto [previous, added] = packets_.try_emplace(entry.id, count);
        // An id first seen at 0 packets is not heard and one first seen at 12 is; later, 12
        // followed by 12 is silence and 12 followed by 15 is heard.
        heard |= added ? count > 0 : previous->second != count;
        previous->second = count;
    }
    if (heard) {
        lastHeard_ = now;
        heardOnce_ = true;
        silent_ = false;
    } else if (heardOnce_ && now - lastHeard_ >= kSilenceLimit) {
        silent_ = true;
    }
    return state();
}

RtcConnectionState ConnectionLiveness::over(RtcConnectionState stack) const {
    if (stack == RtcConnectionState::connected && stack_ == RtcConnectionState::connected &&
        silent_) {
        return RtcConnectionState::disconnected;
    }
    return stack;
}

}  // namespace voicedock
