/*
 * Runs the helper as a separate process and checks what it does with its standard input, exit
 * status, standard output and standard error. A launch line that is malformed, too long or invalid
 * makes it exit with 1 having written nothing, and so does a signal that comes before any launch
 * line. A valid launch line keeps it running until its input closes, after which it exits with 0
 * and writes "ringback-stop". Once launched, it puts up with later lines of any size or content.
 */
#include "HelperProcess.h"
#include "host/HostInput.h"
#include "host/Launch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <string>

namespace voicedock {
namespace {

using nlohmann::json;
using testing::HelperProcess;
using namespace std::chrono_literals;

json launchJSON() {
    return json{
        {"base_url", "https://127.0.0.1:9/front"},
        {"voice_session_id", "vs_1"},
        {"app_access_token", "token"},
        {"dock",
         {{"left", 0},
          {"top", 0},
          {"width", 360},
          {"height", 480},
          {"viewportWidth", 800},
          {"viewportHeight", 600},
          {"blocked", false}}},
    };
}

// The launch line padded with an ignored member to exactly `size` bytes.
std::string launchLineOfSize(std::size_t size) {
    json line = launchJSON();
    // The padding is first set empty so that `base` counts its key and quotes. The `size - base`
    // letters then need no JSON escapes and grow the dump by exactly that many bytes: with a base
    // of 200 and a size of 256, the padding is 56 'x' and the dump is 256 bytes. `size` must be at
    // least `base`.
    line["padding"] = "";
    const std::size_t base = line.dump().size();
    line["padding"] = std::string(size - base, 'x');
    return line.dump();
}

// One refusal case: `name` becomes the test's name suffix, and `input` is everything written
// before the input is closed.
struct Refusal {
    const char* name;
    std::string input;
};

class LaunchRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(LaunchRefusal, ExitsWithStatusOneAndSaysNothing) {
    HelperProcess helper;
    helper.write(GetParam().input);
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 1);
    EXPECT_EQ(helper.output(), "");
    EXPECT_EQ(helper.errors(), "");
}

// Copies the valid launch line with one top-level member added or replaced; withDock does the same
// inside the dock object.
json withGrant(const char* key, json value) {
    json line = launchJSON();
    line[key] = std::move(value);
    return line;
}

json withDock(const char* key, json value) {
    json line = launchJSON();
    line["dock"][key] = std::move(value);
    return line;
}

// Each case breaks one thing in an otherwise valid line. overLimit is a valid object one byte past
// the limit, while hugeLineWithoutEnd is three limits' worth of braces with no line end at all, so
// its refusal cannot wait for the line to end.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    LaunchRefusal,
    ::testing::Values(
        Refusal{"noInput", ""},
        Refusal{"emptyLine", "\n"},
        Refusal{"notJSON", "hello\n"},
        Refusal{"notAnObject", "[1]\n"},
        Refusal{"overLimit", launchLineOfSize(Launch::kMaxLineBytes + 1) + "\n"},
        Refusal{"hugeLineWithoutEnd", std::string(3 * Launch::kMaxLineBytes, '{')},
        Refusal{"httpService", withGrant("base_url", "http://127.0.0.1:9").dump() + "\n"},
        Refusal{"turnsAsNumber", withGrant("canonical_dm_turns", 1).dump() + "\n"},
        Refusal{"badPortrait", withGrant("portrait_jpeg", "abc").dump() + "\n"},
        Refusal{"sessionWithFullStop", withGrant("voice_session_id", "a.b").dump() + "\n"},
        Refusal{"dockWithoutBlocked",
                [] {
                    // An immediately called lambda, since this case needs a member removed rather
                    // than set.
                    json line = launchJSON();
                    line["dock"].erase("blocked");
                    return line.dump() + "\n";
                }()},
        Refusal{"dockZeroWidth", withDock("width", 0).dump() + "\n"},
        Refusal{"malformedChrome", withDock("chrome", json{{"canvas", "x"}}).dump() + "\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// The empty line end relies on closing the input to end the line; each pass starts a fresh helper.
TEST(LaunchProcessTest, ALaunchLineOfExactlyTheLimitStartsAndEndOfInputQuitsWithZero) {
    for (const char* end : {"\n", "\r\n", ""}) {
        HelperProcess helper;
        helper.write(launchLineOfSize(Launch::kMaxLineBytes) + end);
        helper.closeInput();
        EXPECT_EQ(helper.wait(), 0) << "line end " << json(end).dump();
        // Ending the call that never started tells the host its ringback is over.
        EXPECT_EQ(helper.output(), "ringback-stop\n");
    }
}

// Input stays open and no line end is written, so status 1 can come only from the helper noticing
// the length go past kMaxLineBytes.
TEST(LaunchProcessTest, AnOverLongLaunchLineIsRefusedBeforeItEnds) {
    HelperProcess helper;
    helper.write(std::string(Launch::kMaxLineBytes + 2, ' '));
    EXPECT_EQ(helper.wait(), 1) << "the host keeps its end open and never ends the line";
    EXPECT_EQ(helper.output(), "");
    EXPECT_EQ(helper.errors(), "");
}

TEST(LaunchProcessTest, RunsWhileTheHostKeepsInputOpen) {
    HelperProcess helper;
    helper.write(launchJSON().dump() + "\n");
    // wait with a limit yields nullopt when the process is still running after 500 ms.
    EXPECT_EQ(helper.wait(500ms), std::nullopt) << "the helper must not quit on its own";
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
}

class SignalBeforeTheLaunchLine : public ::testing::TestWithParam<int> {};

// A host that gives up during start-up ends the helper at once, and nothing is said.
TEST_P(SignalBeforeTheLaunchLine, EndsTheHelperPromptlyWithNothingWritten) {
    HelperProcess helper;
    // Reading for 300 ms lets the helper start and wait for its launch line before the signal
    // arrives.
    helper.readFor(300ms);
    helper.signal(GetParam());
    EXPECT_EQ(helper.wait(2s), 1) << "the host keeps its end of the input open";
    EXPECT_EQ(helper.output(), "");
    EXPECT_EQ(helper.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         SignalBeforeTheLaunchLine,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // sigabbrev_np gives the name without its SIG prefix, so the cases
                             // read TERM, INT and HUP.
                             return std::string(sigabbrev_np(param.param));
                         });

// Pads a JSON object line to exactly `size` bytes with spaces before its closing brace.
std::string padTo(std::string line, std::size_t size) {
    // Spaces go in before the last character, the closing brace, so the object stays valid JSON: a
    // 10-byte line padded to 14 gets 4 spaces. `size` must be at least the line's length.
    line.insert(line.size() - 1, size - line.size(), ' ');
    return line;
}

TEST(LaunchProcessTest, SurvivesEveryKindOfLaterLineAndQuitsAtTheEnd) {
    const std::string dock = launchJSON()["dock"].dump();
    const std::string result =
        R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"completed","text":"ok"})";
    HelperProcess helper;
    std::string input = launchJSON().dump() + "\n";
    // Each padded pair sits exactly at and one byte over its limit. The later lines are empty, not
    // JSON, wrongly shaped, huge, deeply nested or not UTF-8, and none of them may end the helper
    // before its input closes.
    input += padTo(dock, kMaxDockUpdateLineBytes) + "\n";
    input += padTo(dock, kMaxDockUpdateLineBytes + 1) + "\r\n";
    input += padTo(result, kMaxTurnResultLineBytes) + "\n";
    input += padTo(result, kMaxTurnResultLineBytes + 1) + "\n";
    input += "\n";
    input += "plain text\n";
    input += json{{"dock", launchJSON()["dock"]}}.dump() + "\n";
    input += std::string(2'000'000, 'z') + "\n";
    input += std::string(200'000, '[') + "\n";
    input += "\xFF\xFE\n";
    input += dock;  // the last line, without a line end
    ASSERT_TRUE(helper.write(input));
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
    EXPECT_EQ(helper.output(), "ringback-stop\n");
}

}  // namespace
}  // namespace voicedock
