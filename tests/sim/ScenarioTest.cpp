/*
 * Checks Scenario::parse in both directions. A full document must give its session, greeting,
 * faults and cues, with the defaults the parser fills in for each omitted field. Each of a set of
 * malformed documents must be refused with a non-empty error message.
 */
#include "sim/Scenario.h"

#include <gtest/gtest.h>

namespace voicedock::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(Scenario, ReadsFaultsAndCuesWithTheirDefaults) {
    std::string error;
    const auto scenario = Scenario::parse(json::parse(R"({
        "session_id": "vs_1", "token": "t", "greeting": "Hi.",
        "faults": [{"endpoint": "realtime", "status": 503, "times": 5},
                   {"endpoint": "heartbeat", "delay": 1.5}],
        "script": [
            {"on": "ready", "after": 0.25, "do": "user_says", "text": "Hello there"},
            {"on": "heartbeat", "occurrence": 2, "do": "rotate_token"},
            {"do": "server_event", "type": "voice.session.degraded"},
            {"on": "spoken", "do": "media", "state": "stopped"},
            {"on": "offer", "do": "fault", "endpoint": "events", "status": 401, "times": -1}
        ]})"),
                                          &error);
    ASSERT_TRUE(scenario) << error;
    EXPECT_EQ(scenario->sessionID, "vs_1");
    EXPECT_EQ(scenario->greeting, "Hi.");
    // The second fault gives only a delay, so its status is 0 and its count 1; 1.5 seconds becomes
    // 1500ms. The first has no delay, so it gets 0ms.
    EXPECT_EQ(scenario->faults, (std::vector<Fault>{{Endpoint::realtime, 503, 5, 0ms},
                                                    {Endpoint::heartbeat, 0, 1, 1500ms}}));
    ASSERT_EQ(scenario->cues.size(), 5u);
    // With no occurrence given, the cue fires on the first one; "after": 0.25 becomes 250ms.
    EXPECT_EQ(scenario->cues[0],
              (Cue{Trigger::ready, 1, 250ms,
                   Action{.kind = ActionKind::userSays, .text = "Hello there"}}));
    EXPECT_EQ(scenario->cues[1].occurrence, 2);
    EXPECT_EQ(scenario->cues[1].action.kind, ActionKind::rotateToken);
    // A cue with no "on" fires at start. A server_event with no payload carries an empty object.
    EXPECT_EQ(scenario->cues[2].on, Trigger::start);
    EXPECT_EQ(scenario->cues[2].action.event, json::object());
    EXPECT_EQ(scenario->cues[3].action.media, MediaState::stopped);
    // A count of -1 is kept as written rather than replaced by the default of 1.
    EXPECT_EQ(scenario->cues[4].action.fault, (Fault{Endpoint::events, 401, -1, 0ms}));
}

TEST(Scenario, RefusesWhatItCannotRun) {
    // Each document breaks one rule, such as a non-object root, an empty token, faults that are
    // not a list, an unknown endpoint, trigger or action, a wrongly typed field or a zero
    // occurrence.
    const char* documents[] = {
        R"([])",
        R"({"token": ""})",
        R"({"faults": {}})",
        R"({"faults": [{"endpoint": "elsewhere"}]})",
        R"({"faults": [{"endpoint": "end", "status": 42}]})",
        R"({"faults": [{"endpoint": "end", "delay": -1}]})",
        R"({"script": [{"on": "sunrise", "do": "rotate_token"}]})",
        R"({"script": [{"do": "dance"}]})",
        R"({"script": [{"do": "provider_event", "event": "text"}]})",
        R"({"script": [{"do": "server_event"}]})",
        R"({"script": [{"do": "media", "state": "loud"}]})",
        R"({"script": [{"do": "agent_says", "text": 3}]})",
        R"({"script": [{"do": "rotate_token", "occurrence": 0}]})",
    };
    for (const char* document : documents) {
        std::string error;
        EXPECT_FALSE(Scenario::parse(json::parse(document), &error)) << document;
        // A refusal must also explain itself.
        EXPECT_FALSE(error.empty()) << document;
    }
}

}  // namespace
}  // namespace voicedock::sim
