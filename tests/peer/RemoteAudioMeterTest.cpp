/*
 * Checks how RemoteAudioMeter turns successive stats polls into one level, and how it picks
 * inbound audio entries out of a stats report. Each table row primes the meter with one poll and
 * checks the second, because levels taken from energy need the previous poll's totals for the same
 * entry ID.
 */
#include "peer/RemoteAudioMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace voicedock {
namespace {

using Sample = RemoteAudioMeter::Sample;

// Sample fields in order, as the report test shows: entry ID, audioLevel, totalAudioEnergy,
// totalSamplesDuration and packetsReceived, all optional except the ID.
struct MeterCase {
    const char* name;
    std::vector<Sample> first;
    std::vector<Sample> second;
    double expected;  // the level of the second poll
};

class RemoteAudioMeterTable : public ::testing::TestWithParam<MeterCase> {};

TEST_P(RemoteAudioMeterTable, LevelOfTheSecondPoll) {
    RemoteAudioMeter meter;
    meter.level(GetParam().first);
    EXPECT_NEAR(meter.level(GetParam().second), GetParam().expected, 1e-12);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases,
    RemoteAudioMeterTable,
    ::testing::Values(
        MeterCase{"NoSamples", {}, {}, 0},
        MeterCase{"InstantaneousLevel", {}, {{"a", 0.3, {}, {}, 10}}, 0.3},
        MeterCase{"StaleLevelWithoutNewPackets",
                  {{"a", 0.4, {}, {}, 10}},
                  {{"a", 0.4, {}, {}, 10}},
                  0},
        MeterCase{"EnergyBetweenPolls",
                  {{"a", {}, 10.0, 100.0, 1}},
                  {{"a", {}, 10.25, 101.0, 2}},
                  0.5},
        MeterCase{"OutOfRangeLevelFallsBackToEnergy",
                  {{"a", {}, 10.0, 100.0, 1}},
                  {{"a", 1.5, 10.25, 101.0, 2}},
                  0.5},
        MeterCase{"EnergyEstimateIsCappedAtOne",
                  {{"a", {}, 0.0, 1.0, 1}},
                  {{"a", {}, 9.0, 2.0, 2}},
                  1.0},
        MeterCase{"EnergyThatWentDown", {{"a", {}, 10.0, 100.0, 1}}, {{"a", {}, 2.0, 101.0, 2}}, 0},
        MeterCase{"DurationThatDidNotGrow",
                  {{"a", {}, 10.0, 100.0, 1}},
                  {{"a", {}, 11.0, 100.0, 2}},
                  0},
        MeterCase{"NonFiniteEnergy", {{"a", {}, nan, 100.0, 1}}, {{"a", {}, 11.0, 101.0, 2}}, 0},
        MeterCase{"EnergyWithoutPreviousSample",
                  {{"b", {}, 1.0, 1.0, 1}},
                  {{"a", {}, 2.0, 2.0, 2}},
                  0},
        MeterCase{"LoudestEntryWins", {}, {{"a", 0.2, {}, {}, 1}, {"b", 0.7, {}, {}, 1}}, 0.7},
        MeterCase{"PacketsUnknownKeepsTheLevel",
                  {{"a", 0.4, {}, {}, {}}},
                  {{"a", 0.4, {}, {}, {}}},
                  0.4}),
    [](const auto& param) { return std::string(param.param.name); });

// The empty poll drops the stored entry, so the next poll has no baseline and reads 0. The poll
// after it measures 0.25 energy over 1 second, which gives 0.5.
TEST(RemoteAudioMeter, ForgetsEntriesThatLeftTheReport) {
    RemoteAudioMeter meter;
    meter.level({{"a", {}, 10.0, 100.0, 1}});
    meter.level({});  // e.g. a poll while disconnected
    EXPECT_EQ(meter.level({{"a", {}, 10.25, 101.0, 2}}), 0);
    // Measured from the values just seen.
    EXPECT_DOUBLE_EQ(meter.level({{"a", {}, 10.5, 102.0, 3}}), 0.5);
}

// Only inbound-rtp entries of kind audio are kept. Fields of the wrong type, such as a string
// level or a null packet count, become empty without dropping the entry.
TEST(RemoteAudioMeter, ReadsOnlyInboundAudioEntries) {
    const std::vector<RtcStatsEntry> report{
        {"in-audio",
         "inbound-rtp",
         {{"kind", "audio"},
          {"audioLevel", 0.25},
          {"totalAudioEnergy", 3},
          {"totalSamplesDuration", 4.5},
          {"packetsReceived", 17}}},
        {"in-video", "inbound-rtp", {{"kind", "video"}, {"packetsReceived", 5}}},
        {"out-audio", "outbound-rtp", {{"kind", "audio"}, {"packetsSent", 5}}},
        {"no-kind", "inbound-rtp", {{"packetsReceived", 5}}},
        {"odd",
         "inbound-rtp",
         {{"kind", "audio"}, {"audioLevel", "loud"}, {"packetsReceived", nullptr}}},
    };
    EXPECT_EQ(RemoteAudioMeter::inboundAudioSamples(report),
              (std::vector<Sample>{{"in-audio", 0.25, 3.0, 4.5, 17.0}, {"odd", {}, {}, {}, {}}}));
}

}  // namespace
}  // namespace voicedock
