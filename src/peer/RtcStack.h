#pragma once

#include "async/Task.h"
#include "audio/AudioDeviceModule.h"
#include "peer/RtcStatsEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// The few WebRTC operations the media peer stands on, under their standard names. Objects are
// made and used on the main thread; only the handlers are called from the stack's own threads,
// and never again once replaced or cleared.

enum class RtcConnectionState { initial, connecting, connected, disconnected, failed, closed };
enum class RtcGatheringState { initial, gathering, complete };
enum class RtcDataChannelState { connecting, open, closing, closed };

class RtcDataChannel {
  public:
    struct Handlers {
        std::function<void(RtcDataChannelState)> stateChanged;
        // The message's bytes, whether the frame was text or binary.
        std::function<void(std::string)> message;
    };

    virtual ~RtcDataChannel() = default;

    virtual RtcDataChannelState readyState() const = 0;
    // Empty handlers detach.
    virtual void setHandlers(Handlers handlers) = 0;
    // One text message; true when the stack accepted it.
    virtual bool sendText(std::string_view text) = 0;
    virtual void close() = 0;
};

// The outgoing microphone track. Disabled, it sends silence.
class RtcAudioTrack {
  public:
    virtual ~RtcAudioTrack() = default;

    virtual const std::string& trackID() const = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class RtcPeerConnection {
  public:
    virtual ~RtcPeerConnection() = default;

    // An empty handler detaches.
    virtual void setConnectionStateHandler(std::function<void(RtcConnectionState)> handler) = 0;

    // A send-receive transceiver for the track; false when no sender results.
    virtual bool addTrack(RtcAudioTrack& track, const std::vector<std::string>& streamIDs) = 0;
    // Ordered, reliable, negotiated in-band; nothing when the stack refuses.
    virtual std::shared_ptr<RtcDataChannel> createDataChannel(const std::string& label) = 0;

    // The offer's SDP, or nothing. Must be awaited from a job; gives nothing when cancelled.
    virtual async::Task<std::optional<std::string>> createOffer() = 0;
    // Each gives false when the stack rejected the description or the job was cancelled.
    virtual async::Task<bool> setLocalOffer(std::string sdp) = 0;
    virtual async::Task<bool> setRemoteAnswer(std::string sdp) = 0;

    virtual RtcGatheringState iceGatheringState() const = 0;
    virtual std::optional<std::string> localDescriptionSDP() const = 0;
    virtual RtcConnectionState connectionState() const = 0;

    // The statistics of the first receiver that has an audio track; nothing (and no request)
    // when there is none. Gives an empty report when cancelled.
    virtual async::Task<std::optional<std::vector<RtcStatsEntry>>> audioReceiverStats() = 0;

    virtual void close() = 0;
};

// Makes the connections, audio tracks and the audio device module of one call.
class RtcFactory {
  public:
    virtual ~RtcFactory() = default;

    virtual audio::AudioDeviceModule* audioDeviceModule() = 0;
    virtual std::shared_ptr<RtcPeerConnection> createPeerConnection() = 0;
    virtual std::shared_ptr<RtcAudioTrack> createAudioTrack(const std::string& trackID) = 0;
};

class RtcStack {
  public:
    virtual ~RtcStack() = default;

    // A factory with the platform's audio device module, voice processing on.
    virtual std::unique_ptr<RtcFactory> createFactory() = 0;
};

}  // namespace voicedock
