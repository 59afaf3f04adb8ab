/*
 * Drives ConnectionLiveness with timed scripts that mix the stack's own connection states with
 * statistics reports of inbound packet counts. After every step it checks both the returned state
 * and state(). The scripts fix the rules. While the stack says connected, five seconds without any
 * inbound count changing reads as disconnected, and a change reads as connected again. Counts seen
 * before connected do not count. With no packet ever counted, the stack's state stands. Any other
 * state from the stack is shown as it is.
 */
#include "peer/ConnectionLiveness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace voicedock {
namespace {

using namespace std::chrono_literals;
using State = RtcConnectionState;

// What reaches the watcher at one moment: the stack's own state, or a statistics report with
// the packet counts of the inbound streams (id, packetsReceived).
using Counts = std::vector<std::pair<std::string, double>>;
// One scripted moment: its offset from the start, what arrives then, and the state that both the
// call and state() must show afterwards.
struct Step {
    std::chrono::milliseconds at;
    std::variant<State, Counts> input;
    State expected;
};

// Builds a report like the stack's: a transport entry, followed by one audio inbound-rtp entry per
// count.
std::vector<RtcStatsEntry> reportOf(const Counts& counts) {
    std::vector<RtcStatsEntry> report{{"transport-1", "transport", {}}};
    for (const auto& [id, packets] : counts) {
        report.push_back({id, "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", packets}}});
    }
    return report;
}

// Runs a script on a fresh watcher from one start instant, so steps are offsets. A state goes
// through reported and a count list through sampled. Failure messages name the script and the
// offset.
void run(const char* name, const std::vector<Step>& steps) {
    const async::Instant start = async::BootClock::now();
    ConnectionLiveness liveness;
    for (const auto& step : steps) {
        const async::Instant now = start + step.at;
        const State shown = std::holds_alternative<State>(step.input)
                                ? liveness.reported(std::get<State>(step.input), now)
                                : liveness.sampled(reportOf(std::get<Counts>(step.input)), now);
        EXPECT_EQ(shown, step.expected) << name << ", at " << step.at.count() << " ms";
        EXPECT_EQ(liveness.state(), step.expected) << name << ", at " << step.at.count() << " ms";
    }
}

// The last change is the first sample at 500 ms, so the limit runs out at 5500 ms: 5400 still
// shows connected, 5500 shows disconnected, and the state stays disconnected while the count
// stands.
TEST(ConnectionLiveness, FiveSecondsWithoutInboundPacketsWhileConnectedReadAsDisconnected) {
    run("silence after packets", {{0ms, State::connected, State::connected},
                                  {500ms, Counts{{"in-1", 20}}, State::connected},
                                  {5400ms, Counts{{"in-1", 20}}, State::connected},
                                  {5500ms, Counts{{"in-1", 20}}, State::disconnected},
                                  {9000ms, Counts{{"in-1", 20}}, State::disconnected}});
    // The entry vanishes at 1000 ms and comes back with the same 20, which is no change, so
    // silence is still read five seconds after 500 ms.
    run("a stream whose entry goes away is no sign of life",
        {{0ms, State::connected, State::connected},
         {500ms, Counts{{"in-1", 20}}, State::connected},
         {1000ms, Counts{}, State::connected},
         {5500ms, Counts{{"in-1", 20}}, State::disconnected}});
    // Count 3 was seen while connecting, so the rise to 4 at 9500 ms is the first that counts and
    // silence is read at 14500 ms.
    run("packets before the stack says connected do not count",
        {{0ms, State::connecting, State::connecting},
         {100ms, Counts{{"in-1", 3}}, State::connecting},  // before connected nothing counts
         {9000ms, State::connected, State::connected},
         {9500ms, Counts{{"in-1", 4}}, State::connected},
         {14400ms, Counts{{"in-1", 4}}, State::connected},
         {14500ms, Counts{{"in-1", 4}}, State::disconnected}});
    // Rises four seconds apart each restart the five-second wait before it runs out.
    run("packets that come slower than the limit keep it connected",
        {{0ms, State::connected, State::connected},
         {4000ms, Counts{{"in-1", 1}}, State::connected},
         {8000ms, Counts{{"in-1", 2}}, State::connected},
         {12000ms, Counts{{"in-1", 3}}, State::connected}});
}

// With no inbound stream, no silence is read however long the call lasts; only the stack's own
// failed changes the state.
TEST(ConnectionLiveness, AFarSideNeverHeardIsLeftToTheStack) {
    run("no inbound stream at all", {{0ms, State::connected, State::connected},
                                     {6000ms, Counts{}, State::connected},
                                     {60000ms, Counts{}, State::connected},
                                     {61000ms, State::failed, State::failed}});
    // A count of 0 at 6000 ms is no packet. The first rise, at 6500 ms, starts the wait, which
    // ends at 11500 ms.
    run("an inbound stream without packets yet",
        {{0ms, State::connected, State::connected},
         {6000ms, Counts{{"in-1", 0}}, State::connected},
         {6500ms, Counts{{"in-1", 1}}, State::connected},
         {11400ms, Counts{{"in-1", 1}}, State::connected},
         {11500ms, Counts{{"in-1", 1}}, State::disconnected}});
}

// After a derived disconnected, one more packet on the same stream reads as connected at once and
// starts a new wait: 6500 + 5000 = 11500 ms.
TEST(ConnectionLiveness, PacketsResumingReadAsConnectedAgain) {
    run("the same stream counts on", {{0ms, State::connected, State::connected},
                                      {500ms, Counts{{"in-1", 25}}, State::connected},
                                      {6000ms, Counts{{"in-1", 25}}, State::disconnected},
                                      {6500ms, Counts{{"in-1", 26}}, State::connected},
                                      {11000ms, Counts{{"in-1", 26}}, State::connected},
                                      {11500ms, Counts{{"in-1", 26}}, State::disconnected}});
    // A drop from 25 to 3 reads as life just as a rise does, and so does a stream id not seen
    // before, even when the old stream's count stands.
    run("a restarted counter or a new stream",
        {{0ms, State::connected, State::connected},
         {500ms, Counts{{"in-1", 25}}, State::connected},
         {6000ms, Counts{{"in-1", 25}}, State::disconnected},
         {6500ms, Counts{{"in-1", 3}}, State::connected},
         {12000ms, Counts{{"in-1", 3}}, State::disconnected},
         {12500ms, Counts{{"in-1", 3}, {"in-2", 1}}, State::connected}});
}

TEST(ConnectionLiveness, OtherStatesOfTheStackPassThroughAndANewConnectedCountsAfresh) {
    // Once the stack says failed, samples no longer change what is shown, and a later closed
    // replaces it.
    run("the stack's own verdicts win", {{0ms, State::connected, State::connected},
                                         {500ms, Counts{{"in-1", 9}}, State::connected},
                                         {6000ms, Counts{}, State::disconnected},
                                         {6100ms, State::failed, State::failed},
                                         {6200ms, Counts{}, State::failed},
                                         {6300ms, State::closed, State::closed}});
    // Samples taken while the stack says disconnected leave it shown. The new connected at 21000
    // ms restarts the wait, so the unchanged 40 reads as silence at 26000 ms but not at 25900.
    run("connected again after the stack's own disconnected",
        {{0ms, State::connected, State::connected},
         {1000ms, Counts{{"in-1", 40}}, State::connected},
         {2000ms, State::disconnected, State::disconnected},
         {20000ms, Counts{{"in-1", 40}}, State::disconnected},
         {21000ms, State::connected, State::connected},
         {25900ms, Counts{{"in-1", 40}}, State::connected},
         {26000ms, Counts{{"in-1", 40}}, State::disconnected}});
}

// over combines a state the stack reports now with the silence already derived, without needing a
// new sample or time.
TEST(ConnectionLiveness, OverShowsTheStacksCurrentStateThroughTheDerivedSilence) {
    ConnectionLiveness liveness;
    const async::Instant start = async::BootClock::now();
    liveness.reported(State::connected, start);
    liveness.sampled(reportOf({{"in-1", 50}}), start);
    // A second sample exactly kSilenceLimit after the first already reads as silence, so reaching
    // the limit is enough.
    liveness.sampled(reportOf({{"in-1", 50}}), start + ConnectionLiveness::kSilenceLimit);
    EXPECT_EQ(liveness.over(State::connected), State::disconnected);
    // The stack moved on before the next poll told the watcher.
    EXPECT_EQ(liveness.over(State::failed), State::failed);
    EXPECT_EQ(liveness.over(State::closed), State::closed);
}

}  // namespace
}  // namespace voicedock
