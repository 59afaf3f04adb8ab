/*
 * Checks when VoiceActivity reports that speech started or stopped by feeding it fixed series of
 * levels, each counted as a 50 ms measurement, and comparing the change returned after every
 * measurement. changesOver makes a fresh VoiceActivity for each series, so no state carries from
 * one case to the next.
 */
#include "sim/VoiceActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace voicedock::sim {
namespace {

using namespace std::chrono_literals;
using Change = VoiceActivity::Change;

// The changes over a series of 50 ms measurements, one entry per measurement.
std::vector<std::optional<Change>> changesOver(const std::vector<double>& levels) {
    VoiceActivity activity;
    std::vector<std::optional<Change>> changes;
    for (const double level : levels) {
        // Each call accounts for 50 ms, so entry i ends at (i + 1) × 50 ms; the second entry ends
        // at 100 ms, a tenth of a second.
        changes.push_back(activity.measure(level, 50ms));
    }
    return changes;
}

TEST(VoiceActivity, SpeechStartsAfterATenthOfASecondAboveTheThresholdAndStopsAfterAPause) {
    // Minus infinity lies below any finite threshold, so these measurements count as quiet.
    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<double> levels;
        std::vector<std::optional<Change>> changes;
    };
    const std::optional<Change> none;
    // In the click case a single loud 50 ms measurement is always followed by quiet, so it never
    // makes the two in a row that start speech. The last case expects one started and then nothing
    // through eight quiet measurements, which is 400 ms.
    const Case cases[] = {
        {"a click is not speech", {-20, kSilence, -20, kSilence}, {none, none, none, none}},
        {"a tenth of a second is", {-20, -20}, {none, Change::started}},
        {"just under the threshold is not", {-42.5, -42.5, -42.5}, {none, none, none}},
        {"a short breath does not stop it",
         {-20, -20, -60, -60, -20},
         {none, Change::started, none, none, none}},
        {"400 ms of quiet does not",
         {-20, -20, -60, -60, -60, -60, -60, -60, -60, -60},
         {none, Change::started, none, none, none, none, none, none, none, none}},
    };
    // The case's text is printed with a failure, so a broken expectation names its case.
    for (const Case& c : cases) {
        EXPECT_EQ(changesOver(c.levels), c.changes) << c.what;
    }
    // The fourteenth quiet measurement (700 ms) ends the utterance.
    std::vector<double> levels{-20, -20};
    // Two loud measurements start speech at 100 ms; fourteen quiet ones then add up to 700 ms of
    // quiet.
    levels.insert(levels.end(), 14, -60.0);
    const auto changes = changesOver(levels);
    EXPECT_EQ(changes.back(), Change::stopped);
    // With the back check, a count of one proves stopped comes on the fourteenth quiet measurement
    // only, neither earlier nor repeated.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), std::optional(Change::stopped)), 1);
}

}  // namespace
}  // namespace voicedock::sim
