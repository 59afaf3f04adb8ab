#include "app/DiagnosticPeerFactory.h"

#include "app/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace voicedock {

namespace {

void logEvent(int attempt, const nlohmann::json& event) {
    const auto type = event.find("type");
    if (type == event.end() || !type->is_string()) {
        return;
    }
    qCInfo(lcPeer) << "attempt" << attempt << "event" << type->get<std::string>().c_str();
    for (const char* key : {"transcript", "delta"}) {
        const auto text = event.find(key);
        if (text != event.end() && text->is_string()) {
            qCInfo(lcContent) << type->get<std::string>().c_str()
                              << text->get<std::string>().c_str();
        }
    }
}

}  // namespace

VoicePeerFactory diagnosticPeerFactory(VoicePeerFactory factory) {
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
        return factory(std::move(logged));
    };
}

}  // namespace voicedock
