#include "app/DiagnosticPeerFactory.h"

#include "app/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace voicedock {

namespace {

const std::string* textMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                       : nullptr;
}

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
