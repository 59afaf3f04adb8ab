#pragma once

#include "async/Clock.h"
#include "peer/RtcStack.h"
#include "peer/RtcStatsEntry.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace voicedock {

// The connection state a browser would report, for a stack that never reports "disconnected".
//
// webrtcbin 1.22 maps libnice's states, and libnice 0.1.21 as webrtcbin sets it up (no RFC 7675
// consent freshness) checks a silent far side only with a binding request every 25 s and gives
// the connection up after 50 s without an answer: until then the connection stays "connected"
// over silence. Browsers say "disconnected" within about 5 s of hearing nothing and "connected"
// again when packets resume. webrtcbin's statistics carry no transport or candidate-pair
// counters and libnice's consent answers are not observable, so what is heard is the inbound
// RTP: a far side that streams audio sends a packet every 20 ms, in silence too.
//
// The mapping, in one place: while the stack says "connected", an "inbound-rtp" entry whose
// "packetsReceived" differs from the last value seen under its id (or a new id with packets)
// means the far side was heard; `kSilenceLimit` without hearing it means "disconnected"; hearing
// it again means "connected". Silence counts only once the far side has been heard at all: a
// far side that never sends media cannot be told from one that vanished, and is left to the
// stack. Every other state of the stack passes through unchanged, and a new "connected" from
// the stack starts the silence count afresh.
class ConnectionLiveness {
  public:
    static constexpr auto kSilenceLimit = std::chrono::seconds(5);

    // The stack's own state at `now`; gives the state to report.
    RtcConnectionState reported(RtcConnectionState stack, async::Instant now);
    // A statistics report taken at `now`; gives the state to report.
    RtcConnectionState sampled(const std::vector<RtcStatsEntry>& report, async::Instant now);

    // The state to report while the stack says `stack`.
    RtcConnectionState over(RtcConnectionState stack) const;
    RtcConnectionState state() const { return over(stack_); }

  private:
    RtcConnectionState stack_ = RtcConnectionState::initial;
    async::Instant lastHeard_{};
    bool heardOnce_ = false;
    bool silent_ = false;
    std::map<std::string, double> packets_;
};

}  // namespace voicedock
