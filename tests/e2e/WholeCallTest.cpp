#include "HelperEnvironment.h"
#include "HelperProcess.h"
#include "HostWindows.h"
#include "TestVoiceService.h"
#include "audio/PulseDaemon.h"
#include "dock/XvfbDisplay.h"
#include "peer/PrivateNetwork.h"
#include "peer/TestProvider.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json providerEvent(const std::string& type, json members = json::object()) {
    members["type"] = type;
    return members;
}

// One user utterance that the voice model hands on through the turn function.
std::vector<json> utterance(const std::string& text) {
    return {
        providerEvent("input_audio_buffer.speech_started", {{"item_id", "item_a"}}),
        providerEvent("input_audio_buffer.committed", {{"item_id", "item_a"}}),
        providerEvent("response.created",
                      {{"response", {{"id", "resp_a"}, {"output", json::array()}}}}),
        providerEvent("conversation.item.input_audio_transcription.completed",
                      {{"item_id", "item_a"}, {"content_index", 0}, {"transcript", text}}),
        providerEvent("response.done", {{"response",
                                         {{"id", "resp_a"},
                                          {"status", "completed"},
                                          {"output", json::array({{{"type", "function_call"},
                                                                   {"id", "fc_a"},
                                                                   {"name", "ask_called_de"},
                                                                   {"status", "completed"},
                                                                   {"arguments", "{}"},
                                                                   {"call_id", "call_a"}}})}}}}),
    };
}

std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A whole call through the real helper: inside a private network with a private sound server
// and X server, the host's window opened by this process, the service on local HTTPS and a
// webrtcbin far side answering the helper's offer.
class WholeCall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(network_.enter()) << network_.error();
        ASSERT_TRUE(pulse_.start()) << pulse_.error();
        ASSERT_TRUE(pulse_.addSpeaker("speaker"));
        ASSERT_TRUE(pulse_.addMicrophone("mic_a", "Desk Mic"));
        ASSERT_TRUE(pulse_.pactl({"set-default-sink", "speaker"}));
        ASSERT_TRUE(pulse_.pactl({"set-default-source", "mic_a"}));
        ASSERT_TRUE(display_.start(1920, 1080)) << display_.error();
        gst_init(nullptr, nullptr);
        provider_ = std::make_unique<peer::testing::TestProvider>();
        ASSERT_TRUE(provider_->valid());
        service_ = std::make_unique<TestVoiceService>(
            [this](const std::string& offer) { return provider_->answer(offer); });
        windows_ = std::make_unique<HostWindows>(display_.name());
        ASSERT_TRUE(windows_->connected());
    }

    void TearDown() override {
        helper_.reset();
        service_.reset();
        provider_.reset();
        windows_.reset();
        display_.stop();
        pulse_.stop();
        network_.leave();
    }

    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            helper_->readFor(20ms);
        }
        return true;
    }

    bool farSideReceived(const std::string& text) {
        for (const std::string& message : provider_->messages()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    peer::testing::PrivateNetwork network_;
    audio::testing::PulseDaemon pulse_;
    dock::testing::XvfbDisplay display_;
    std::unique_ptr<peer::testing::TestProvider> provider_;
    std::unique_ptr<TestVoiceService> service_;
    std::unique_ptr<HostWindows> windows_;
    std::unique_ptr<HelperProcess> helper_;
};

TEST_F(WholeCall, ConnectsBridgesATurnBothWaysAndEndsCleanly) {
    windows_->open({100, 100, 1200, 800});
    HelperProcess::Environment environment =
        helperEnvironment(std::nullopt, "voicedock.peer=true\nvoicedock.call=true");
    environment.push_back({"DISPLAY", display_.name()});
    helper_ = std::make_unique<HelperProcess>(environment);
    ASSERT_TRUE(helper_->write(service_->launchLine(rightDock(), true)));

    // Ready: connected with the event channel open, and the host told once to stop ringing.
    ASSERT_TRUE(helper_->waitForErrors("ready: connected, channel open", 30s)) << helper_->errors();
    ASSERT_TRUE(eventually([&] { return provider_->channelOpen(); }));
    ASSERT_TRUE(helper_->waitForOutput("ringback-stop\n", 5s));
    EXPECT_EQ(service_->count("realtime"), 1u);
    EXPECT_EQ(service_->requestsTo("realtime")[0].header("X-Orvane-Voice-Turns"), "1");

    // The far side's voice model hands an utterance on: a canonical turn goes out to the host.
    for (const json& event : utterance("Book a table for two.")) {
        ASSERT_TRUE(provider_->send(event.dump()));
    }
    ASSERT_TRUE(eventually([&] { return linesOf(helper_->output()).size() >= 2; }))
        << helper_->output() << helper_->errors();
    const std::vector<std::string> lines = linesOf(helper_->output());
    ASSERT_EQ(lines.size(), 2u) << helper_->output();
    EXPECT_EQ(lines[0], "ringback-stop");
    const json request = json::parse(lines[1]);
    EXPECT_EQ(request["type"], "dm_turn");
    EXPECT_EQ(request["text"], "Book a table for two.");

    // The host's answer goes back to the far side as the function call's output.
    const json result{{"type", "dm_turn_result"},
                      {"request_id", request["request_id"]},
                      {"state", "completed"},
                      {"text", "A table at eight is booked."}};
    ASSERT_TRUE(helper_->write(result.dump() + "\n"));
    EXPECT_TRUE(eventually([&] {
        return farSideReceived("function_call_output") && farSideReceived("call_a") &&
               farSideReceived("A table at eight is booked.");
    })) << helper_->errors();

    helper_->closeInput();
    EXPECT_EQ(helper_->wait(10s), 0);
    EXPECT_EQ(service_->count("end"), 1u);
    EXPECT_EQ(linesOf(helper_->output()).size(), 2u) << "ringback-stop once, one turn request";
}

}  // namespace
}  // namespace voicedock::testing
