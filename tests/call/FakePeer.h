#pragma once

#include "async/Completion.h"
#include "async/Scheduler.h"
#include "peer/VoicePeer.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::testing {

// How the peers made from now on behave.
struct FakePeerScript {
    enum class Connect {
        // `connect` completes once the exchange has answered.
        succeed,
        // `connect` fails with the peer's own error once the exchange has answered.
        fail,
        // `connect` waits for finishConnect(), failConnect() or close().
        hold,
    };

    bool runExchange = true;
    Connect connect = Connect::succeed;
    bool greetingSent = true;
    bool canSendCanonicalTurn = true;
    bool microphoneSwitches = true;
};

// A media peer that records every call the controller makes and reports whatever the test
// tells it to, through the callbacks it was made with.
class FakePeer final : public VoicePeer {
  public:
    FakePeer(VoicePeerCallbacks callbacks, FakePeerScript script, async::Scheduler& scheduler);

    async::Task<void> connect(Exchange exchange) override;
    void close() override;
    void setMuted(bool muted) override;
    void observeMicrophones(std::optional<std::string> preferred,
                            MicrophoneChanges changes) override;
    bool selectMicrophone(std::optional<std::string> id) override;
    bool sendGreeting(std::string agentName, std::string language) override;
    bool canSendCanonicalTurn() const override { return script.canSendCanonicalTurn; }
    void sendCanonicalTurnOutput(const CanonicalTurn::Output& output) override;

    // Reports, as the real peer makes them.
    void ready() const { callbacks_.onReady(); }
    void fail(std::string message = "The native voice connection failed.") const {
        callbacks_.onFailure(std::move(message));
    }
    void event(nlohmann::json providerEvent) const { callbacks_.onEvent(std::move(providerEvent)); }
    void speechLevel(double level) const { callbacks_.onSpeechLevel(level); }
    void ringbackOver() const { callbacks_.onStopRingback(); }
    void reportMicrophones(std::vector<audio::MicrophoneDevice> devices,
                           std::optional<std::string> selected,
                           bool routeFailed) const;

    // Ends a held `connect`.
    void finishConnect();
    void failConnect();

    struct Greeting {
        std::string agentName;
        std::string language;
        async::Instant at;
    };

    FakePeerScript script;
    const async::Instant createdAt;
    // Every call of the controller, in order, as text: "connect", "setMuted(true)", ...
    std::vector<std::string> calls;
    std::vector<bool> mutes;
    std::vector<std::string> answers;
    std::vector<Greeting> greetings;
    std::vector<CanonicalTurn::Output> outputs;
    bool closed = false;

  private:
    VoicePeerCallbacks callbacks_;
    async::Scheduler& scheduler_;
    MicrophoneChanges changes_;
    std::optional<async::Completer<bool>> pendingConnect_;
};

// The controller's peer factory: keeps every peer it made, oldest first.
class FakePeerFactory {
  public:
    explicit FakePeerFactory(async::Scheduler& scheduler) : scheduler_(scheduler) {}

    static VoicePeerFactory factory(const std::shared_ptr<FakePeerFactory>& peers);

    std::size_t count() const { return peers.size(); }
    FakePeer& last() const { return *peers.back(); }
    FakePeer& operator[](std::size_t index) const { return *peers.at(index); }

    FakePeerScript script;
    std::vector<std::shared_ptr<FakePeer>> peers;

  private:
    async::Scheduler& scheduler_;
};

}  // namespace voicedock::testing
