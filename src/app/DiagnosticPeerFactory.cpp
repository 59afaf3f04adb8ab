/*
 * Wraps a peer factory so that every connection attempt gets a number, counted from 1 across all
 * calls of the returned factory. Each callback and each connect step logs under lcPeer with that
 * number, then passes on. The callbacks are wrapped before the inner factory sees them, so the
 * peer's own reports get logged. The peer it returns is wrapped in LoggedPeer, whose connect logs
 * the offer being posted, the answer applied, a cancellation or a failure. Transcript and delta
 * texts go only to lcContent.
 */
#include "app/DiagnosticPeerFactory.h"

#include "app/Diagnostics.h"

#include "async/CancelledError.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace voicedock {

namespace {

// Returns a pointer into the JSON value, valid only while that value lives. Returns null when the
// value is not an object, or when the member is missing or not a string.
const std::string* textMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                       : nullptr;
}

// Events without a string type are not logged at all, even when they carry transcript or delta
// text.
void logEvent(int attempt, const nlohmann::json& event) {
    const std::string* type = textMember(event, "type");
    if (!type) {
        return;
    }
    qCInfo(lcPeer) << "attempt" << attempt << "event" << type->c_str();
    for (const char* key : {"transcript", "delta"}) {
        if (const std::string* text = textMember(event, key)) {
            qCInfo(lcContent) << type->c_str() << text->c_str();
        }
    }
}

// A peer whose connection attempt says why it failed, whether before its offer was posted
// (no candidates gathered, no pipeline) or after (the service refused the offer); failures of
// a ready connection come through the failure callback.
class LoggedPeer final : public VoicePeer {
  public:
    LoggedPeer(int attempt, std::shared_ptr<VoicePeer> peer)
        : attempt_(attempt), peer_(std::move(peer)) {}

    async::Task<void> connect(Exchange exchange) override {
        return connectLogged(attempt_, peer_, std::move(exchange));
    }
    void close() override { peer_->close(); }
    void setMuted(bool muted) override { peer_->setMuted(muted); }
    void observeMicrophones(std::optional<std::string> preferred,
                            MicrophoneChanges changes) override {
        peer_->observeMicrophones(std::move(preferred), std::move(changes));
    }
    bool selectMicrophone(std::optional<std::string> id) override {
        return peer_->selectMicrophone(std::move(id));
    }
    bool sendGreeting(std::string agentName, std::string language) override {
        return peer_->sendGreeting(std::move(agentName), std::move(language));
    }
    bool canSendCanonicalTurn() const override { return peer_->canSendCanonicalTurn(); }
    void sendCanonicalTurnOutput(const CanonicalTurn::Output& output) override {
        peer_->sendCanonicalTurnOutput(output);
    }

  private:
    static async::Task<std::string> exchangeLogged(int attempt,
                                                   Exchange exchange,
                                                   std::string offer) {
        qCInfo(lcPeer) << "attempt" << attempt << "offer gathered, posting it";
        co_return co_await exchange(std::move(offer));
    }

    static async::Task<void> connectLogged(int attempt,
                                           std::shared_ptr<VoicePeer> peer,
                                           Exchange exchange) {
        // Each offer the peer posts goes through exchangeLogged, which logs before awaiting the
        // original exchange; the lambda passes its captured exchange to each call by copy.
        Exchange logged = [attempt, exchange = std::move(exchange)](std::string offer) {
            return exchangeLogged(attempt, exchange, std::move(offer));
        };
        try {
            co_await peer->connect(std::move(logged));
        } catch (const async::CancelledError&) {
            qCInfo(lcPeer) << "attempt" << attempt << "cancelled";
            throw;
        } catch (const std::exception& error) {
            qCInfo(lcPeer) << "attempt" << attempt << "failed:" << error.what();
            throw;
        }
        qCInfo(lcPeer) << "attempt" << attempt << "answer applied";
    }

    int attempt_;
    std::shared_ptr<VoicePeer> peer_;
};

}  // namespace

VoicePeerFactory diagnosticPeerFactory(VoicePeerFactory factory) {
    // Shared by every copy of the returned factory, so attempt numbers keep rising across all its
    // calls.
    auto attempts = std::make_shared<int>(0);
    return [factory = std::move(factory), attempts](VoicePeerCallbacks callbacks) {
        const int attempt = ++*attempts;
        qCInfo(lcPeer) << "connection attempt" << attempt;
        VoicePeerCallbacks logged{
            .onReady =
                [attempt, next = std::move(callbacks.onReady)] {
                    qCInfo(lcPeer) << "attempt" << attempt << "ready: connected, channel open";
                    next();
                },
            .onFailure =
                [attempt, next = std::move(callbacks.onFailure)](std::string message) {
                    qCInfo(lcPeer) << "attempt" << attempt << "failed:" << message.c_str();
                    next(std::move(message));
                },
            .onEvent =
                [attempt, next = std::move(callbacks.onEvent)](nlohmann::json event) {
                    logEvent(attempt, event);
                    next(std::move(event));
                },
            .onSpeechLevel = std::move(callbacks.onSpeechLevel),
            .onStopRingback =
                [attempt, next = std::move(callbacks.onStopRingback)] {
                    qCInfo(lcPeer) << "attempt" << attempt << "connection settled; ringback over";
                    next();
                },
        };
        std::shared_ptr<VoicePeer> peer = factory(std::move(logged));
        // A null peer is logged and returned as it is, unwrapped, so the caller sees the same
        // failure.
        if (!peer) {
            qCInfo(lcPeer) << "attempt" << attempt << "failed: no peer could be made";
            return peer;
        }
        return std::shared_ptr<VoicePeer>(std::make_shared<LoggedPeer>(attempt, std::move(peer)));
    };
}

}  // namespace voicedock
