#pragma once

#include "async/ManualScheduler.h"
#include "call/FakeMicrophonePermission.h"
#include "call/FakePeer.h"
#include "call/FakeVoiceService.h"
#include "call/HostOutputCapture.h"
#include "call/MemoryUserDefaults.h"
#include "call/VoiceCall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::testing {

using Phase = VoiceCall::Phase;
using Property = VoiceCall::Property;

// One call on virtual time, with a fake peer factory, a fake service, a fake microphone
// permission, defaults in memory and the host's end of standard output.
class VoiceCallTest : public ::testing::Test {
  protected:
    static VoiceGrant defaultGrant();

    void SetUp() override;
    void TearDown() override;

    // Replaces the call (ending the old one quietly) with one made from `grant`, with a fresh
    // service and peer factory; the stored defaults stay.
    void create(VoiceGrant grant);

    void settle() { scheduler.runUntilIdle(); }
    void advance(async::Duration delay) { scheduler.advance(delay); }
    async::Duration elapsed() const { return scheduler.now() - origin; }

    // start() with the permission granted: the first peer is connected but not ready.
    FakePeer& connectPeer();
    // ... and ready: the call is `listening`.
    FakePeer& goLive();

    // Ends the call from a job, as the application does; true once `end` has completed.
    std::shared_ptr<bool> endCall(bool notifyServer);

    // The phases the call went through, one per assignment, ending with the current one.
    std::vector<Phase> phaseTrail() const;
    std::size_t notificationsOf(Property property) const;
    std::size_t ringbackStops() { return output.count("ringback-stop"); }

    async::ManualScheduler scheduler;
    const async::Instant origin = scheduler.now();
    std::shared_ptr<FakeVoiceService> service = std::make_shared<FakeVoiceService>();
    std::shared_ptr<FakePeerFactory> peers = std::make_shared<FakePeerFactory>(scheduler);
    std::shared_ptr<MemoryUserDefaults::Values> storedDefaults =
        std::make_shared<MemoryUserDefaults::Values>();
    std::vector<std::string> preferredLanguages;
    HostOutputCapture output;

    std::shared_ptr<VoiceCall> call;
    FakeMicrophonePermission* permission = nullptr;
    std::vector<Property> notifications;
    std::vector<Phase> phasesBefore;

  private:
    void finish();

    Subscription subscription_;
};

// Provider events.
nlohmann::json providerEvent(const std::string& type, nlohmann::json members = {});
nlohmann::json agentDelta(const std::string& item, const std::string& text);
nlohmann::json agentDone(const std::string& item, const std::string& transcript);
// Watch stream events.
nlohmann::json watchEvent(const std::string& type,
                          nlohmann::json payload = nlohmann::json::object());

}  // namespace voicedock::testing
