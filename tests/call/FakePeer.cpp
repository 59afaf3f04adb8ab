/*
 * A scripted VoicePeer for controller tests. Each override appends a text entry to calls and keeps
 * its arguments, while FakePeerScript decides what connect(), selectMicrophone() and
 * sendGreeting() report. connect() may be held until the test calls finishConnect(), failConnect()
 * or close(). FakePeerFactory builds peers from its current script and keeps each one, so a test
 * can reach any peer the controller made.
 */
#include "call/FakePeer.h"

#include "async/CancelledError.h"
#include "async/Job.h"

namespace voicedock::testing {

FakePeer::FakePeer(VoicePeerCallbacks callbacks,
                   FakePeerScript peerScript,
                   async::Scheduler& scheduler)
    : script(peerScript),
      createdAt(scheduler.now()),
      callbacks_(std::move(callbacks)),
      scheduler_(scheduler) {}

async::Task<void> FakePeer::connect(Exchange exchange) {
    calls.push_back("connect");
    // The exchange's answer is kept in answers. A close() during the exchange turns the outcome
    // into CancelledError rather than success.
    if (script.runExchange) {
        answers.push_back(co_await exchange("v=0 offer"));
        if (closed) {
            throw async::CancelledError();
        }
    }
    switch (script.connect) {
        case FakePeerScript::Connect::succeed:
            co_return;
        case FakePeerScript::Connect::fail:
            throw PeerFailure(PeerError::gathering);
        case FakePeerScript::Connect::hold:
            break;
    }
    // When held, close() drops the completer, which yields an empty result and so CancelledError.
    // failConnect() gives false and PeerFailure, and finishConnect() gives true and a normal
    // return.
    async::Completion<bool> done;
    pendingConnect_ = done.completer();
    const std::optional<bool> connected = co_await done;
    if (!connected) {
        throw async::CancelledError();
    }
    if (!*connected) {
        throw PeerFailure(PeerError::gathering);
    }
}

// Acts only on a held connect. exchange clears the completer first, so a second call does nothing.
void FakePeer::finishConnect() {
    if (pendingConnect_) {
        std::exchange(pendingConnect_, std::nullopt)->complete(true);
    }
}

void FakePeer::failConnect() {
    if (pendingConnect_) {
        std::exchange(pendingConnect_, std::nullopt)->complete(false);
    }
}

// closed is set before the completer is dropped; a connect still inside its exchange checks that
// flag.
void FakePeer::close() {
    calls.push_back("close");
    closed = true;
    // A held connect learns that its peer is gone.
    pendingConnect_.reset();
}

void FakePeer::setMuted(bool muted) {
    calls.push_back(muted ? "setMuted(true)" : "setMuted(false)");
    mutes.push_back(muted);
}

void FakePeer::observeMicrophones(std::optional<std::string> preferred, MicrophoneChanges changes) {
    calls.push_back("observeMicrophones(" + preferred.value_or("default") + ")");
    changes_ = std::move(changes);
}

bool FakePeer::selectMicrophone(std::optional<std::string> id) {
    calls.push_back("selectMicrophone(" + id.value_or("default") + ")");
    return script.microphoneSwitches;
}

bool FakePeer::sendGreeting(std::string agentName, std::string language) {
    calls.push_back("sendGreeting(" + agentName + ", " + language + ")");
    greetings.push_back({std::move(agentName), std::move(language), scheduler_.now()});
    return script.greetingSent;
}

void FakePeer::sendCanonicalTurnOutput(const CanonicalTurn::Output& output) {
    calls.push_back("sendCanonicalTurnOutput(" + output.callID + ")");
    outputs.push_back(output);
}

void FakePeer::reportMicrophones(std::vector<audio::MicrophoneDevice> devices,
                                 std::optional<std::string> selected,
                                 bool routeFailed) const {
    // Reports made before observeMicrophones() has been called are dropped.
    if (changes_) {
        changes_(std::move(devices), std::move(selected), routeFailed);
    }
}

VoicePeerFactory FakePeerFactory::factory(const std::shared_ptr<FakePeerFactory>& peers) {
    // The lambda holds the shared_ptr, so the factory lives as long as the returned factory
    // function. Each peer copies the script current at its creation, so later script changes
    // affect only later peers.
    return [peers](VoicePeerCallbacks callbacks) -> std::shared_ptr<VoicePeer> {
        auto peer =
            std::make_shared<FakePeer>(std::move(callbacks), peers->script, peers->scheduler_);
        peers->peers.push_back(peer);
        return peer;
    };
}

}  // namespace voicedock::testing
