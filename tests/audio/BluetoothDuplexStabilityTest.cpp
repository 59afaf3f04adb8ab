/*
 * Drives BluetoothDuplexStability through scripted polls and checks each decision, then checks how
 * BluetoothDeviceIdentity pairs input and output UIDs. Each parameterised case feeds one fresh
 * stability object its observations in order, so later expectations depend on the watched rate and
 * start time left by earlier ones. The cases pin down these rules: rates agree when less than one
 * hertz apart, and the result is ready, carrying the output rate, once that rate has held for 300
 * ms. A change, a zero rate or a failed read restarts the watch; 2000 ms without readiness times
 * out; a stopped route reports stopped whatever the clock says.
 */
#include "audio/BluetoothDuplexStability.h"

#include "audio/BluetoothDeviceIdentity.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace voicedock::audio {
namespace {

using namespace std::chrono_literals;
using Result = BluetoothDuplexStability::Result;

// One poll: whether the route runs, the two rates read (nullopt for a failed read), the elapsed
// time handed to observe, and the result that poll must return.
struct Observation {
    bool running;
    std::optional<double> input;
    std::optional<double> output;
    std::chrono::milliseconds elapsed;
    Result expected;
};

struct StabilityCase {
    const char* name;
    std::vector<Observation> observations;
};

// Lets gtest print a failing case by its name instead of dumping its vector.
void PrintTo(const StabilityCase& c, std::ostream* os) {
    *os << c.name;
}

class StabilityTest : public ::testing::TestWithParam<StabilityCase> {};

// One object sees every step, so state carries from observation to observation; the message names
// the elapsed time of the step that disagreed.
TEST_P(StabilityTest, DecidesEachPoll) {
    BluetoothDuplexStability stability;
    for (const auto& step : GetParam().observations) {
        EXPECT_EQ(stability.observe(step.running, step.input, step.output, step.elapsed),
                  step.expected)
            << "at " << step.elapsed.count() << " ms";
    }
}

// Worked trace of the restart case: 24000 is watched from 0 ms, the switch to 16000 at 250 ms
// restarts the watch there, so ready comes at 550 ms, not at 300 or 500. In the zero-input case
// the watch clears at 200 ms and restarts at 300 ms, so ready waits until 600 ms.
const StabilityCase stabilityCases[] = {
    {"RatesWithinOneHertzAgreeAndSettleAfterThreeTenths",
     {{true, 16000, 16000.5, 0ms, Result::waiting()},
      {true, 16000, 16000.5, 299ms, Result::waiting()},
      {true, 16000, 16000.5, 300ms, Result::ready(16000.5)}}},
    {"RatesOneHertzApartDoNotAgree",
     {{true, 16000, 16001, 0ms, Result::waiting()},
      {true, 16000, 16001, 500ms, Result::waiting()}}},
    {"DifferentRatesKeepWaiting",
     {{true, 48000, 16000, 0ms, Result::waiting()},
      {true, 48000, 16000, 1000ms, Result::waiting()}}},
    {"AnOutputRateChangeRestartsTheWindow",
     {{true, 24000, 24000, 0ms, Result::waiting()},
      {true, 16000, 16000, 250ms, Result::waiting()},
      {true, 16000, 16000, 500ms, Result::waiting()},
      {true, 16000, 16000, 550ms, Result::ready(16000)}}},
    {"AnInputRateOfZeroClearsTheWatchedRate",
     {{true, 16000, 16000, 0ms, Result::waiting()},
      {true, 0, 16000, 200ms, Result::waiting()},
      {true, 16000, 16000, 300ms, Result::waiting()},
      {true, 16000, 16000, 600ms, Result::ready(16000)}}},
    {"AFailedReadClearsTheWatchedRate",
     {{true, 16000, 16000, 0ms, Result::waiting()},
      {true, 16000, std::nullopt, 100ms, Result::waiting()},
      {true, 16000, 16000, 300ms, Result::waiting()},
      {true, std::nullopt, 16000, 400ms, Result::waiting()}}},
    {"NoConvergenceTimesOutAtTwoSeconds",
     {{true, 48000, 16000, 1999ms, Result::waiting()},
      {true, 16000, 16000, 2000ms, Result::timedOut()}}},
    {"AStoppedRouteStopsBeforeAnyTimeout",
     {{true, 16000, 16000, 0ms, Result::waiting()},
      {false, 16000, 16000, 300ms, Result::stopped()},
      {false, std::nullopt, std::nullopt, 5000ms, Result::stopped()}}},
};

// The lambda names each generated test after its case, so every case name must be a valid gtest
// name: letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Stability,
                         StabilityTest,
                         ::testing::ValuesIn(stabilityCases),
                         [](const auto& test) { return std::string(test.param.name); });

// rate() and since() hold the output rate and the elapsed time of the poll that first saw it, and
// a zero input clears both at once.
TEST(BluetoothDuplexStabilityState, WatchesTheOutputRateFromWhenItWasFirstSeen) {
    BluetoothDuplexStability stability;
    stability.observe(true, 16000, 16000, 100ms);
    EXPECT_EQ(stability.rate(), 16000);
    EXPECT_EQ(stability.since(), 100ms);
    stability.observe(true, 0, 16000, 150ms);
    EXPECT_EQ(stability.rate(), std::nullopt);
    EXPECT_EQ(stability.since(), std::nullopt);
}

struct SplitCase {
    const char* input;
    const char* output;
    bool matches;
};

// Only two identical hyphen-separated six-group hexadecimal addresses, the first ending in
// ':input' and the second in ':output', match. Each rejected pair varies one thing: swapped
// suffixes, a different last group, different letter case, five or seven groups, an empty group, a
// non-hex digit, a three-character group, a sign, colons as separators, an empty address, or no
// suffix.
TEST(BluetoothDeviceIdentityTest, MatchesTheTwoHalvesOfOneAddress) {
    const SplitCase cases[] = {
        {"00-1A-7D-DA-71-13:input", "00-1A-7D-DA-71-13:output", true},
        {"aa-bb-cc-dd-ee-ff:input", "aa-bb-cc-dd-ee-ff:output", true},
        {"00-1A-7D-DA-71-13:output", "00-1A-7D-DA-71-13:input", false},
        {"00-1A-7D-DA-71-13:input", "00-1A-7D-DA-71-14:output", false},
        {"00-1a-7d-da-71-13:input", "00-1A-7D-DA-71-13:output", false},
        {"00-1A-7D-DA-71:input", "00-1A-7D-DA-71:output", false},
        {"00-1A-7D-DA-71-13-55:input", "00-1A-7D-DA-71-13-55:output", false},
        {"00-1A--DA-71-13:input", "00-1A--DA-71-13:output", false},
        {"00-1A-7D-DA-71-:input", "00-1A-7D-DA-71-:output", false},
        {"-00-1A-7D-DA-71:input", "-00-1A-7D-DA-71:output", false},
        {"00-1A-7D-DA-71-1G:input", "00-1A-7D-DA-71-1G:output", false},
        {"00-1A-7D-DA-71-123:input", "00-1A-7D-DA-71-123:output", false},
        {"00-1A-7D-DA-71-+1:input", "00-1A-7D-DA-71-+1:output", false},
        {"00:1A:7D:DA:71:13:input", "00:1A:7D:DA:71:13:output", false},
        {":input", ":output", false},
        {"00-1A-7D-DA-71-13", "00-1A-7D-DA-71-13", false},
    };
    // Not parameterised, so the message names the pair that failed.
    for (const auto& c : cases) {
        EXPECT_EQ(BluetoothDeviceIdentity::matchesSplitUID(c.input, c.output), c.matches)
            << c.input << " / " << c.output;
    }
}

}  // namespace
}  // namespace voicedock::audio
