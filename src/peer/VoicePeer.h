#pragma once

#include "async/Task.h"
#include "audio/MicrophoneDevice.h"
#include "turns/CanonicalTurn.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// What the call controller may ask of a media peer. A peer lives for one connection attempt
// and is shared (a job of the peer's own may outlive the controller's reference).
//
// Calling order: observeMicrophones and setMuted (both optional) before connect; connect once
// per attempt; close before the peer is dropped. A second connect closes the previous
// connection first.
class VoicePeer {
  public:
    // Posts the complete offer SDP to the service and gives the answer SDP; may throw.
    using Exchange = std::function<async::Task<std::string>(std::string offerSDP)>;
    // The microphone list, the selected microphone (absent = system default) and whether the
    // route to the chosen microphone failed.
    using MicrophoneChanges = std::function<void(std::vector<audio::MicrophoneDevice> devices,
                                                 std::optional<std::string> selectedID,
                                                 bool routeFailed)>;

    virtual ~VoicePeer() = default;

    // Completes once the answer is applied. Throws PeerFailure, async::CancelledError, or
    // whatever `exchange` threw.
    virtual async::Task<void> connect(Exchange exchange) = 0;
    virtual void close() = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void observeMicrophones(std::optional<std::string> preferred,
                                    MicrophoneChanges changes) = 0;
    // True when the requested microphone (absent = system default) is now in use.
    virtual bool selectMicrophone(std::optional<std::string> id) = 0;
    // True when the greeting was handed to the event channel.
    virtual bool sendGreeting(std::string agentName, std::string language) = 0;

    // Peers without canonical turn support keep these defaults.
    virtual bool canSendCanonicalTurn() const { return false; }
    virtual void sendCanonicalTurnOutput(const CanonicalTurn::Output& /*output*/) {}
};

// The type of the event a peer adds itself, through `onEvent`, when its connection reports
// "disconnected"; the provider never sends it.
inline constexpr std::string_view kDataChannelDisconnectedEventType =
    "orvane.native.data_channel_disconnected";

// The five reports a peer makes, given when it is made.
struct VoicePeerCallbacks {
    // Once per connection, when it is connected and its event channel is open.
    std::function<void()> onReady;
    // With a fixed English message, after the peer has closed itself.
    std::function<void(std::string message)> onFailure;
    // Every provider event object, and the synthetic channel-disconnected event.
    std::function<void(nlohmann::json event)> onEvent;
    // The agent's speech level, 0 to 1; 0 when monitoring stops.
    std::function<void(double level)> onSpeechLevel;
    // The connection reached "connected" or "disconnected": the ringback tone is over.
    std::function<void()> onStopRingback;
};

using VoicePeerFactory = std::function<std::shared_ptr<VoicePeer>(VoicePeerCallbacks callbacks)>;

// The peer's own failures, each with its fixed description.
enum class PeerError { setup, offer, gathering };

class PeerFailure : public std::exception {
  public:
    explicit PeerFailure(PeerError error) : error_(error) {}
    PeerError error() const { return error_; }
    const char* what() const noexcept override {
        switch (error_) {
            case PeerError::setup:
                return "Could not initialize the native voice connection.";
            case PeerError::offer:
                return "Could not prepare the native voice connection.";
            case PeerError::gathering:
                return "The native voice connection timed out during network setup.";
        }
        return "";
    }

  private:
    PeerError error_;
};

}  // namespace voicedock
