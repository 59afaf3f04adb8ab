#include "AccessibilityBus.h"
#include "HelperEnvironment.h"
#include "HelperProcess.h"
#include "HostWindows.h"
#include "SimulatedService.h"
#include "audio/PulseDaemon.h"
#include "dock/XvfbDisplay.h"
#include "peer/PrivateNetwork.h"
#include "support/Subprocess.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sim::Action;
using sim::ActionKind;
using sim::Cue;
using sim::Endpoint;
using sim::Trigger;
using Clock = std::chrono::steady_clock;

std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

Cue cue(Trigger on, int occurrence, std::chrono::milliseconds after, Action action) {
    return {.on = on, .occurrence = occurrence, .after = after, .action = std::move(action)};
}

// Whole calls through the real helper and voicedock-sim in scripted mode: inside a private
// network with a private sound server and X server, the host's window opened by this process,
// and the panel read as a screen reader reads it.
class WholeCall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(network_.enter()) << network_.error();
        ASSERT_TRUE(pulse_.start()) << pulse_.error();
        ASSERT_TRUE(pulse_.addSpeaker("speaker"));
        ASSERT_TRUE(pulse_.addMicrophone("mic_a", "Desk Mic"));
        ASSERT_TRUE(pulse_.addMicrophone("mic_b", "Room Mic"));
        ASSERT_TRUE(pulse_.pactl({"set-default-sink", "speaker"}));
        ASSERT_TRUE(pulse_.pactl({"set-default-source", "mic_a"}));
        ASSERT_TRUE(display_.start(1920, 1080)) << display_.error();
        ASSERT_TRUE(accessibility_.start());
        windows_ = std::make_unique<HostWindows>(display_.name());
        ASSERT_TRUE(windows_->connected());
    }

    void TearDown() override {
        helper_.reset();
        service_.reset();
        windows_.reset();
        display_.stop();
        pulse_.stop();
        network_.leave();
    }

    // The service with `scenario`, and the helper launched for it with canonical turns on,
    // over a host window.
    void launch(sim::Scenario scenario) {
        launch(sim::SimulatorOptions{.scenario = std::move(scenario)});
    }
    void launch(sim::SimulatorOptions options) {
        service_ = std::make_unique<SimulatedService>(std::move(options));
        host_ = windows_->open({100, 100, 1200, 800});
        HelperProcess::Environment environment = helperEnvironment(
            std::nullopt, "voicedock.peer=true\nvoicedock.call=true\nvoicedock.front=true");
        environment.push_back({"DISPLAY", display_.name()});
        for (auto& variable : accessibility_.environment()) {
            environment.push_back(variable);
        }
        helper_ = std::make_unique<HelperProcess>(environment);
        ASSERT_TRUE(helper_->write(service_->launchLine(rightDock(), true)));
    }

    sim::Simulator& simulator() { return service_->simulator(); }

    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            helper_->readFor(20ms);
        }
        return true;
    }

    // The helper's messages on the event channel of the given type.
    std::vector<json> received(const std::string& type) {
        std::vector<json> found;
        for (const std::string& text : simulator().received()) {
            const json message = json::parse(text, nullptr, false);
            if (message.is_object() && message.value("type", "") == type) {
                found.push_back(message);
            }
        }
        return found;
    }

    std::vector<json> sent(const std::string& type) {
        std::vector<json> found;
        for (const json& event : simulator().sent()) {
            if (event.value("type", "") == type) {
                found.push_back(event);
            }
        }
        return found;
    }

    // Whether the panel shows a caption holding `text`, as a screen reader reads it.
    bool captionShown(const std::string& text) {
        for (const AccessibleElement& element : accessibility_.elementsOf("voicedock")) {
            if (element.role == "list item" && element.name.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The panel's elements, for failure messages.
    std::string describePanel() {
        std::string text;
        for (const AccessibleElement& element : accessibility_.elementsOf("voicedock")) {
            text += element.role + " \"" + element.name + "\" " + element.description + "\n";
        }
        return text;
    }

    // Whether the panel has a button of that name.
    bool buttonShown(const std::string& name) {
        for (const AccessibleElement& element : accessibility_.elementsOf("voicedock")) {
            if (element.role == "push button" && element.name == name) {
                return true;
            }
        }
        return false;
    }

    bool recordingFrom(const std::string& source) {
        const auto index = pulse_.sourceIndex(source);
        const auto sources = pulse_.recordingSources();
        return index && std::find(sources.begin(), sources.end(), *index) != sources.end();
    }

    std::string describeSent() {
        std::string text;
        for (const json& event : simulator().sent()) {
            text += event.value("type", "") + "\n";
        }
        return text;
    }

    bool panelVisible() { return windows_->viewableWindowOf(helper_->pid()).has_value(); }

    peer::testing::PrivateNetwork network_;
    audio::testing::PulseDaemon pulse_;
    dock::testing::XvfbDisplay display_;
    AccessibilityBus accessibility_;
    std::unique_ptr<HostWindows> windows_;
    std::uint32_t host_ = 0;
    std::unique_ptr<SimulatedService> service_;
    std::unique_ptr<HelperProcess> helper_;
};

TEST_F(WholeCall, OneCallFromTheLaunchLineToTheEndNotice) {
    sim::Scenario scenario = SimulatedService::plain();
    scenario.greeting = "Hello, I am Mira.";
    scenario.cues = {
        // The first heartbeat hands out a new token; the event stream reopened after it carries
        // the new one.
        cue(Trigger::start, 1, 0ms, {.kind = ActionKind::rotateToken}),
        cue(Trigger::heartbeat, 1, 100ms, {.kind = ActionKind::dropStreams}),
        // After the greeting, the user asks; after the agent's reply, the service degrades.
        cue(Trigger::spoken, 1, 300ms,
            {.kind = ActionKind::userSays, .text = "Book a table for two."}),
        cue(Trigger::spoken, 2, 300ms,
            {.kind = ActionKind::serverEvent, .type = "voice.session.degraded"}),
    };
    launch(std::move(scenario));

    // The panel over the dock; the offer asks for canonical turns and is answered with them.
    ASSERT_TRUE(eventually([&] { return panelVisible(); })) << helper_->errors();
    ASSERT_TRUE(helper_->waitForErrors("ready: connected, channel open", 30s)) << helper_->errors();
    const auto ready = Clock::now();
    ASSERT_TRUE(helper_->waitForOutput("ringback-stop\n", 5s));
    const auto offers = simulator().requestsTo(Endpoint::realtime);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_TRUE(offers[0].turnsRequested);
    EXPECT_EQ(offers[0].status, 201);

    // Nobody speaks: the helper asks for the greeting about 1.4 s after it is ready.
    ASSERT_TRUE(eventually([&] { return !received("response.create").empty(); }, 10s));
    // Measured from when this test read the ready line, which a loaded machine delivers late.
    const auto greetingAfter = Clock::now() - ready;
    EXPECT_GE(greetingAfter, 1000ms);
    EXPECT_LE(greetingAfter, 4s);
    const json greeting = received("response.create")[0];
    EXPECT_EQ(greeting["response"]["tool_choice"], "none");
    EXPECT_NE(greeting["response"]["instructions"].get<std::string>().find("\"Mira\""),
              std::string::npos);
    EXPECT_TRUE(eventually([&] { return captionShown("Hello, I am Mira."); })) << describePanel();

    // The user's utterance: its words on the panel, and one turn request to the host.
    ASSERT_TRUE(eventually([&] { return linesOf(helper_->output()).size() >= 2; }))
        << helper_->output() << helper_->errors();
    EXPECT_TRUE(eventually([&] { return captionShown("Book a table for two."); }));
    const std::vector<std::string> lines = linesOf(helper_->output());
    ASSERT_EQ(lines.size(), 2u) << helper_->output();
    EXPECT_EQ(lines[0], "ringback-stop");
    const json request = json::parse(lines[1]);
    EXPECT_EQ(request["type"], "dm_turn");
    EXPECT_EQ(request["text"], "Book a table for two.");

    // The host's answer reaches the provider as the turn function's output, with a reply
    // request; the agent says it, and its words show on the panel.
    const json result{{"type", "dm_turn_result"},
                      {"request_id", request["request_id"]},
                      {"state", "completed"},
                      {"text", "A table at eight is booked."}};
    ASSERT_TRUE(helper_->write(result.dump() + "\n"));
    ASSERT_TRUE(eventually([&] { return received("response.create").size() >= 2; }))
        << helper_->errors();
    const auto outputs = received("conversation.item.create");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]["item"]["type"], "function_call_output");
    EXPECT_EQ(outputs[0]["item"]["call_id"],
              sent("response.done")[1]["response"]["output"][0]["call_id"]);
    EXPECT_EQ(json::parse(outputs[0]["item"]["output"].get<std::string>()),
              (json{{"state", "completed"}, {"text", "A table at eight is booked."}}));
    EXPECT_TRUE(eventually([&] { return captionShown("A table at eight is booked."); }));

    // Degraded: the helper reconnects with a new offer and is ready again, without telling the
    // host to stop ringing a second time.
    ASSERT_TRUE(eventually([&] { return service_->count(Endpoint::realtime) >= 2; }, 30s));
    ASSERT_TRUE(helper_->waitForErrors("attempt 2 ready: connected, channel open", 30s))
        << helper_->errors();

    // Through the panel's keyboard: mute and unmute, then choose the second microphone; the
    // provider hears it.
    const auto panel = windows_->viewableWindowOf(helper_->pid());
    ASSERT_TRUE(panel);
    windows_->press(*panel, HostWindows::Key::tab);
    windows_->press(*panel, HostWindows::Key::space);
    EXPECT_TRUE(eventually([&] { return buttonShown("Unmute"); })) << describePanel();
    windows_->press(*panel, HostWindows::Key::space);
    EXPECT_TRUE(eventually([&] { return buttonShown("Mute"); })) << describePanel();
    windows_->press(*panel, HostWindows::Key::tab);
    // The menu opens with nothing highlighted over a title, the system default, then each
    // microphone by name.
    windows_->press(*panel, HostWindows::Key::space);
    for (int i = 0; i < 3; ++i) {
        windows_->press(*panel, HostWindows::Key::down);
    }
    windows_->press(*panel, HostWindows::Key::enter);
    ASSERT_TRUE(eventually([&] { return recordingFrom("mic_b"); }, 5s)) << describePanel();
    ASSERT_TRUE(pulse_.playTone("feed_mic_b", 1500ms));
    EXPECT_TRUE(eventually([&] { return simulator().receivedPeak() > 0.05; }, 5s))
        << simulator().receivedPeak();

    // The heartbeat says the panel is visible; the token it returned is used from then on.
    ASSERT_TRUE(eventually([&] { return service_->count(Endpoint::heartbeat) >= 1; }, 30s));
    const auto heartbeat = simulator().requestsTo(Endpoint::heartbeat)[0];
    EXPECT_EQ(json::parse(heartbeat.body)["visible"], true);
    EXPECT_EQ(heartbeat.token, SimulatedService::kToken);
    const std::string rotated = simulator().token();
    ASSERT_NE(rotated, SimulatedService::kToken);
    ASSERT_TRUE(eventually([&] {
        const auto streams = simulator().requestsTo(Endpoint::events);
        return streams.back().token == rotated;
    }));

    // The host closes its end: one end notice, with the new token, and a clean exit.
    helper_->closeInput();
    EXPECT_EQ(helper_->wait(10s), 0);
    const auto ends = simulator().requestsTo(Endpoint::end);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(json::parse(ends[0].body)["reason"], "user_ended");
    EXPECT_EQ(ends[0].token, rotated);
    EXPECT_EQ(linesOf(helper_->output()).size(), 2u) << "ringback-stop once, one turn request";
}

// A sound server that hangs mid-call (stopped, not gone) holds nothing up: a dock update still
// moves the panel, and the end of input still ends the helper within the end window (3 s).
TEST_F(WholeCall, ASoundServerThatHangsMidCallHoldsUpNeitherThePanelNorTheQuit) {
    launch(SimulatedService::plain());
    ASSERT_TRUE(eventually([&] { return panelVisible(); })) << helper_->errors();
    ASSERT_TRUE(helper_->waitForErrors("ready: connected, channel open", 30s)) << helper_->errors();
    const auto panel = windows_->viewableWindowOf(helper_->pid());
    ASSERT_TRUE(panel);
    const auto before = windows_->bounds(*panel);
    ASSERT_TRUE(before);

    ASSERT_TRUE(pulse_.freeze());
    helper_->readFor(3s);  // a few microphone polls
    json dock = rightDock();
    dock["top"] = 200;
    ASSERT_TRUE(helper_->write(dock.dump() + "\n"));
    EXPECT_TRUE(eventually(
        [&] {
            const auto bounds = windows_->bounds(*panel);
            return bounds && bounds->y == before->y + 200;
        },
        3s));

    const auto closing = Clock::now();
    helper_->closeInput();
    EXPECT_EQ(helper_->wait(10s), 0);
    EXPECT_LT(Clock::now() - closing, 4s);
    ASSERT_TRUE(pulse_.thaw());
}

TEST_F(WholeCall, AnOfferRefusedAsForbiddenEndsTheCallWithoutAnEndNotice) {
    sim::Scenario scenario = SimulatedService::plain();
    scenario.faults.push_back({.endpoint = Endpoint::realtime, .status = 403});
    launch(std::move(scenario));
    ASSERT_TRUE(helper_->waitForErrors("phase ended", 30s)) << helper_->errors();
    helper_->closeInput();
    EXPECT_EQ(helper_->wait(10s), 0);
    EXPECT_EQ(service_->count(Endpoint::realtime), 1u);
    EXPECT_EQ(service_->count(Endpoint::end), 0u);
}

TEST_F(WholeCall, FiveFailedReconnectionsEndDisconnectedAndRetryingFromThePanelConnects) {
    sim::Scenario scenario = SimulatedService::plain();
    scenario.faults.push_back({.endpoint = Endpoint::realtime, .status = 503, .times = 6});
    launch(std::move(scenario));
    // The first attempt and five reconnections, 0.65 + 1.3 + 2.6 + 5.2 + 8 s apart.
    ASSERT_TRUE(helper_->waitForErrors("phase disconnected", 40s)) << helper_->errors();
    EXPECT_EQ(service_->count(Endpoint::realtime), 6u);
    EXPECT_EQ(helper_->output(), "ringback-stop\n");

    // Enter on the panel retries; the service answers now.
    const auto panel = windows_->viewableWindowOf(helper_->pid());
    ASSERT_TRUE(panel);
    windows_->press(*panel, HostWindows::Key::enter);
    ASSERT_TRUE(helper_->waitForErrors("ready: connected, channel open", 30s)) << helper_->errors();
    EXPECT_EQ(service_->count(Endpoint::realtime), 7u);
    helper_->closeInput();
    EXPECT_EQ(helper_->wait(10s), 0);
    EXPECT_EQ(service_->count(Endpoint::end), 1u);
}

TEST_F(WholeCall, TheEventStreamsPartialTranscriptsShowWhileNoPeerIsReady) {
    sim::Scenario scenario = SimulatedService::plain();
    // The offer is answered slowly: meanwhile the service reports the user's words.
    scenario.faults.push_back({.endpoint = Endpoint::realtime, .delay = 8s});
    scenario.cues = {cue(Trigger::events, 1, 200ms,
                         {.kind = ActionKind::serverEvent,
                          .type = "voice.user.transcript.partial",
                          .event = {{"item_id", "item_early"}, {"delta", "Is anyone there"}}})};
    launch(std::move(scenario));
    EXPECT_TRUE(eventually([&] { return captionShown("Is anyone there"); }, 7s));
    EXPECT_EQ(helper_->errors().find("ready: connected"), std::string::npos);
    helper_->closeInput();
    EXPECT_EQ(helper_->wait(15s), 0);
}

// Live mode, as the headless demo runs it: the user's voice (synthetic, played into the
// microphone) is heard and recognised with a grammar of the expected phrases; the utterance
// becomes a turn, and the agent says the host's answer.
TEST_F(WholeCall, LiveTheUsersVoiceBecomesATurnAndTheAgentSaysTheHostsAnswer) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    const auto grammar = directory / ("voicedock-e2e-" + std::to_string(::getpid()) + ".jsgf");
    const auto voice = directory / ("voicedock-e2e-" + std::to_string(::getpid()) + ".wav");
    {
        std::ofstream out(grammar);
        out << "#JSGF V1.0;\ngrammar demo;\n"
               "public <phrase> = book a table for two | what time is it | thank you;\n";
    }
    ASSERT_EQ(runProgram({"espeak-ng", "-w", voice.string(), "book a table for two"}).status, 0);
    sim::Scenario scenario = SimulatedService::plain();
    scenario.greeting = "Hello.";
    launch(sim::SimulatorOptions{
        .scenario = std::move(scenario), .mode = sim::Mode::live, .grammar = grammar});
    ASSERT_TRUE(helper_->waitForErrors("ready: connected, channel open", 30s)) << helper_->errors();
    ASSERT_TRUE(eventually([&] { return !sent("response.output_audio_transcript.done").empty(); }));

    ASSERT_EQ(runProgram({"paplay", "--device=feed_mic_a", voice.string()}).status, 0);
    ASSERT_TRUE(eventually([&] { return linesOf(helper_->output()).size() >= 2; }, 30s))
        << helper_->output() << helper_->errors() << describeSent();
    const json request = json::parse(linesOf(helper_->output())[1]);
    EXPECT_EQ(request["text"], "book a table for two");

    ASSERT_TRUE(helper_->write(json{{"type", "dm_turn_result"},
                                    {"request_id", request["request_id"]},
                                    {"state", "completed"},
                                    {"text", "A table at eight is booked."}}
                                   .dump() +
                               "\n"));
    EXPECT_TRUE(eventually([&] {
        for (const json& done : sent("response.output_audio_transcript.done")) {
            if (done["transcript"] == "A table at eight is booked.") {
                return true;
            }
        }
        return false;
    }));
    helper_->closeInput();
    EXPECT_EQ(helper_->wait(10s), 0);
    std::filesystem::remove(grammar);
    std::filesystem::remove(voice);
}

}  // namespace
}  // namespace voicedock::testing
