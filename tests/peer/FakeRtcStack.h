/*
 * Provides WebRTC test doubles whose behaviour is set through public fields. Tests set knobs such
 * as acceptsSends, offer, acceptsLocal or stats to choose each answer. They then read records such
 * as sent, localSDP, channelLabel, statsRequests and closed to see what the code under test did.
 * The deliverState and deliverMessage methods call the stored handlers synchronously on the test's
 * thread. FakeRtcStack gives out factories in the order they were prepared. Each factory returns
 * its one shared connection, and that connection returns its one shared channel, so the test keeps
 * reach of every object the peer uses.
 */
#pragma once

#include "async/Completion.h"
#include "async/Task.h"
#include "audio/FakeAudioDevices.h"
#include "peer/RtcStack.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace voicedock::peer::testing {

// A WebRTC stack whose every answer and notification the test decides. Notifications are
// delivered on the test's thread, as the stack's own threads would deliver them.
class FakeDataChannel final : public RtcDataChannel {
  public:
    RtcDataChannelState readyState() const override { return state; }
    void setHandlers(Handlers replacement) override { handlers = std::move(replacement); }
    bool sendText(std::string_view text) override {
        // An empty maxMessageBytes means there is no size limit. A rejected message is not
        // recorded in sent.
        if (!acceptsSends || (maxMessageBytes && text.size() > *maxMessageBytes)) {
            return false;
        }
        sent.emplace_back(text);
        return true;
    }
    void close() override { closed = true; }

    void deliverState(RtcDataChannelState next) {
        // The state is stored before the handler runs, so a handler that reads readyState() sees
        // the new state.
        state = next;
        if (handlers.stateChanged) {
            handlers.stateChanged(next);
        }
    }
    void deliverMessage(std::string bytes) {
        if (handlers.message) {
            handlers.message(std::move(bytes));
        }
    }

    RtcDataChannelState state = RtcDataChannelState::connecting;
    Handlers handlers;
    std::vector<std::string> sent;
    bool acceptsSends = true;
    std::optional<std::size_t> maxMessageBytes;
    bool closed = false;
};

class FakeAudioTrack final : public RtcAudioTrack {
  public:
    explicit FakeAudioTrack(std::string id) : id_(std::move(id)) {}
    const std::string& trackID() const override { return id_; }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    std::string id_;
    bool enabled_ = true;
};

class FakePeerConnection final : public RtcPeerConnection {
  public:
    void setConnectionStateHandler(std::function<void(RtcConnectionState)> next) override {
        handler = std::move(next);
    }
    bool addTrack(RtcAudioTrack& track, const std::vector<std::string>& ids) override {
        // Only the last track and stream ids are kept. The result is addsTrack whatever the input.
        trackID = track.trackID();
        streamIDs = ids;
        return addsTrack;
    }
    std::shared_ptr<RtcDataChannel> createDataChannel(const std::string& label) override {
        channelLabel = label;
        // The label is recorded even when creation is made to fail.
        return makesChannel ? channel : nullptr;
    }
    async::Task<std::optional<std::string>> createOffer() override {
        co_await holdAt(Step::createOffer);
        // Setting offer to nullopt makes offer creation fail.
        co_return offer;
    }
    async::Task<bool> setLocalOffer(std::string sdp) override {
        co_await holdAt(Step::setLocalOffer);
        // The SDP is stored even when acceptsLocal rejects it. Only the flag decides the result.
        localSDP = sdp;
        co_return acceptsLocal;
    }
    async::Task<bool> setRemoteAnswer(std::string sdp) override {
        co_await holdAt(Step::setRemoteAnswer);
        remoteSDP = sdp;
        co_return acceptsRemote;
    }
    RtcGatheringState iceGatheringState() const override { return gathering; }
    std::optional<std::string> localDescriptionSDP() const override {
        // There is no local description until setLocalOffer has run. After that, one candidate
        // line is appended, as if gathering had already finished.
        if (!localSDP) {
            return std::nullopt;
        }
        return *localSDP + "a=candidate:1\r\n";
    }
    RtcConnectionState connectionState() const override { return state; }
    async::Task<std::optional<std::vector<RtcStatsEntry>>> audioReceiverStats() override {
        // Every request is counted. The default empty stats answers each request as a failed
        // fetch.
        ++statsRequests;
        co_return stats;
    }
    void close() override { closed = true; }

    void deliverState(RtcConnectionState next) {
        state = next;
        if (handler) {
            handler(next);
        }
    }

    // A step that a real stack answers on a later turn: the one named by `held` waits until
    // the caller's job is cancelled, then goes on as usual.
    enum class Step { none, createOffer, setLocalOffer, setRemoteAnswer };
    Step held = Step::none;
    // This is true while the held step is suspended, so a test can check that the step was reached
    // before it cancels.
    bool holding = false;

    std::function<void(RtcConnectionState)> handler;
    std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>();
    std::optional<std::string> offer = "v=0\r\n";
    std::optional<std::string> localSDP;
    std::optional<std::string> remoteSDP;
    std::optional<std::vector<RtcStatsEntry>> stats;
    RtcGatheringState gathering = RtcGatheringState::complete;
    RtcConnectionState state = RtcConnectionState::initial;
    std::string trackID;
    std::vector<std::string> streamIDs;
    std::string channelLabel;
    bool addsTrack = true;
    bool makesChannel = true;
    bool acceptsLocal = true;
    bool acceptsRemote = true;
    bool closed = false;
    int statsRequests = 0;

  private:
    async::Task<void> holdAt(Step step) {
        // Only the step named by held pauses. Every other step completes at once.
        if (held != step) {
            co_return;
        }
        holding = true;
        // Nothing ever completes this Completion, so the await ends only when the job is
        // cancelled.
        async::Completion<std::monostate> never;
        static_cast<void>(co_await never);
        holding = false;
    }
};

class FakeRtcFactory final : public RtcFactory {
  public:
    audio::AudioDeviceModule* audioDeviceModule() override { return module.get(); }
    // Every call returns the same connection, so a test configures it in advance through
    // connection.
    std::shared_ptr<RtcPeerConnection> createPeerConnection() override { return connection; }
    std::shared_ptr<RtcAudioTrack> createAudioTrack(const std::string& id) override {
        // Each call replaces track, so the test sees only the most recent one.
        track = std::make_shared<FakeAudioTrack>(id);
        return track;
    }

    std::shared_ptr<audio::testing::FakeAudioDeviceModule> module =
        std::make_shared<audio::testing::FakeAudioDeviceModule>();
    std::shared_ptr<FakePeerConnection> connection = std::make_shared<FakePeerConnection>();
    std::shared_ptr<FakeAudioTrack> track;
};

// Hands out prepared factories in order; a fresh one when none is prepared.
class FakeRtcStack final : public RtcStack {
  public:
    std::unique_ptr<RtcFactory> createFactory() override {
        std::shared_ptr<FakeRtcFactory> next;
        // When nothing is prepared, a fresh factory with default settings is made. Either way, it
        // is recorded in made.
        if (prepared.empty()) {
            next = std::make_shared<FakeRtcFactory>();
        } else {
            next = prepared.front();
            prepared.erase(prepared.begin());
        }
        made.push_back(next);
        // The peer owns only a Handle that shares the factory, so the fake outlives the peer's
        // unique_ptr.
        return std::make_unique<Handle>(next);
    }

    // The pointer is returned so the test can configure the factory before the peer asks for it.
    std::shared_ptr<FakeRtcFactory> prepare() {
        prepared.push_back(std::make_shared<FakeRtcFactory>());
        return prepared.back();
    }

    std::vector<std::shared_ptr<FakeRtcFactory>> prepared;
    std::vector<std::shared_ptr<FakeRtcFactory>> made;

  private:
    // Lets the test keep looking at a factory the peer has dropped.
    class Handle final : public RtcFactory {
      public:
        explicit Handle(std::shared_ptr<FakeRtcFactory> factory) : factory_(std::move(factory)) {}
        audio::AudioDeviceModule* audioDeviceModule() override {
            return factory_->audioDeviceModule();
        }
        std::shared_ptr<RtcPeerConnection> createPeerConnection() override {
            return factory_->createPeerConnection();
        }
        std::shared_ptr<RtcAudioTrack> createAudioTrack(const std::string& id) override {
            return factory_->createAudioTrack(id);
        }

      private:
        std::shared_ptr<FakeRtcFactory> factory_;
    };
};

}  // namespace voicedock::peer::testing
