/*
 * Drives one voice call at a time over the stack's peer connection. connect builds a factory, a
 * connection, a silent audio track and a data channel, trades an offer for the far side's answer
 * through the given exchange, and waits until both connection and channel are up before enabling
 * the track and calling onReady. Stack callbacks are posted onto the scheduler and dropped unless
 * their connection or channel is still the current one; that is how a newer connect or a close
 * retires an older run. Timers and monitors run as jobs that hold only weak pointers, and close
 * cancels them all and detaches the stack objects.
 */
#include "peer/NativePeer.h"

#include "async/CancelledError.h"
#include "peer/RealtimeMessages.h"
#include "peer/RemoteAudioMeter.h"

#include <utility>

namespace voicedock {
namespace {

// Swapping in an empty Job after cancelling lets startConnectionTimeout and startSpeechMonitor,
// which skip while their job is valid, start a fresh one.
void cancelAndClear(async::Job& job) {
    job.cancel();
    job = async::Job();
}

async::Task<std::vector<RemoteAudioMeter::Sample>> remoteAudioSamples(
    std::shared_ptr<RtcPeerConnection> connection) {
    auto report = co_await connection->audioReceiverStats();
    if (!report) {
        co_return std::vector<RemoteAudioMeter::Sample>{};
    }
    co_return RemoteAudioMeter::inboundAudioSamples(*report);
}

}  // namespace

std::shared_ptr<NativePeer> NativePeer::create(VoicePeerCallbacks callbacks, Services services) {
    // PassKey keeps construction to create, which makes the shared_ptr that shared_from_this and
    // weak_from_this need.
    return std::make_shared<NativePeer>(PassKey<NativePeer>(), std::move(callbacks),
                                        std::move(services));
}

NativePeer::NativePeer(PassKey<NativePeer>, VoicePeerCallbacks callbacks, Services services)
    : callbacks_(std::move(callbacks)),
      scheduler_(services.scheduler),
      stack_(std::move(services.stack)),
      bluetooth_{services.scheduler, std::move(services.identity),
                 std::move(services.bluetoothInputs), std::move(services.bluetoothLog)} {}

// Cancels the jobs and detaches the stack objects like close does, but calls no callbacks and
// leaves the microphone state alone.
NativePeer::~NativePeer() {
    connectionTimeoutJob_.cancel();
    speechMonitorJob_.cancel();
    microphoneMonitorJob_.cancel();
    bluetoothReleaseJob_.cancel();
    if (bluetoothPreparation_) {
        bluetoothPreparation_->close();
    }
    detachAll();
}

async::Task<void> NativePeer::connect(Exchange exchange) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // Keeps the peer alive across every suspension below.
    const auto self = shared_from_this();
    co_await async::throwIfCancelled();
    // Any earlier connection is torn down first. Its pending steps then find peer_ changed and
    // stop.
    close();

    const auto preparation =
        audio::BluetoothDuplexPreparation::startIfNeeded(microphones_.selectedID(), bluetooth_);
    bluetoothPreparation_ = preparation;
    if (preparation) {
        const auto wait = co_await preparation->awaitStableRoute();
        const bool cancelled = co_await async::isCancelled();
        // After the wait, the run is given up when it was cancelled or when a close or a newer
        // connect replaced the preparation. Only a preparation still held here is closed.
        if (wait == audio::BluetoothDuplexPreparation::RouteWait::cancelled || cancelled ||
            bluetoothPreparation_ != preparation) {
            if (bluetoothPreparation_ == preparation) {
                preparation->close();
                bluetoothPreparation_.reset();
            }
            throw async::CancelledError();
        }
    } else {
        co_await async::throwIfCancelled();
    }

    const std::shared_ptr<RtcFactory> factory = stack_->createFactory();
    // factory_ is set before the connection exists, so updateMicrophones below finds the module,
    // and the catch can tell whether this run's set-up is still the current one.
    factory_ = factory;
    try {
        const auto connection = factory ? factory->createPeerConnection() : nullptr;
        if (!connection) {
            throw PeerFailure(PeerError::setup);
        }
        // peer_ is set before the handlers are installed, as each posted event is dropped unless
        // peer_ is still its connection.
        peer_ = connection;
        watch(connection);

        const auto track = factory->createAudioTrack(kTrackID);
        if (!track) {
            throw PeerFailure(PeerError::setup);
        }
        // Silent until the call is ready.
        track->setEnabled(false);
        localTrack_ = track;
        if (!connection->addTrack(*track, {kStreamID})) {
            throw PeerFailure(PeerError::setup);
        }
        const auto channel = connection->createDataChannel(kChannelLabel);
        if (!channel) {
            throw PeerFailure(PeerError::setup);
        }

        // The chosen microphone is applied once here; the monitor then follows changes every
        // kMicrophonePoll.
        updateMicrophones(MicrophoneSelection::Preference::apply);
        microphoneMonitorJob_ = async::spawn(scheduler_, microphoneMonitor(weak_from_this()));
        events_ = channel;
        watch(channel);

        // Any await may let close or another connect run, so the connection and cancellation are
        // checked again after each one.
        const auto offer = co_await connection->createOffer();
        throwIfSuperseded(connection);
        co_await async::throwIfCancelled();
        if (!offer) {
            throw PeerFailure(PeerError::offer);
        }
        const bool localSet = co_await connection->setLocalOffer(*offer);
        co_await async::throwIfCancelled();
        if (!localSet) {
            throw PeerFailure(PeerError::offer);
        }

        // The offer goes out only after ICE gathering has completed, so its SDP carries the
        // gathered candidates.
        std::string complete = co_await gatherOffer(connection);
        const std::string answer = co_await exchange(std::move(complete));

        co_await async::throwIfCancelled();
        throwIfSuperseded(connection);
        const bool remoteSet = co_await connection->setRemoteAnswer(answer);
        co_await async::throwIfCancelled();
        if (!remoteSet) {
            throw PeerFailure(PeerError::offer);
        }

        throwIfSuperseded(connection);
        // Connection and channel may both be up already. Otherwise their state handlers call
        // updateReadiness later, and the timeout fails the call if they never do.
        updateReadiness();
        if (!ready_) {
            startConnectionTimeout(connection, kTimedOutMessage);
        }
    } catch (...) {
        // Only this run's own set-up is torn down; a newer one stays as it is.
        if (factory_ == factory) {
            close();
        }
        throw;
    }
}

async::Task<std::string> NativePeer::gatherOffer(std::shared_ptr<RtcPeerConnection> connection) {
    // Polls every kGatheringPoll until gathering completes or kGatheringLimit passes. A sleep that
    // returns false was cancelled.
    const async::Instant deadline = scheduler_.now() + kGatheringLimit;
    while (connection->iceGatheringState() != RtcGatheringState::complete) {
        co_await async::throwIfCancelled();
        throwIfSuperseded(connection);
        if (!(scheduler_.now() < deadline)) {
            throw PeerFailure(PeerError::gathering);
        }
        const bool slept = co_await async::sleep(kGatheringPoll);
        if (!slept) {
            throw async::CancelledError();
        }
    }
    co_await async::throwIfCancelled();
    throwIfSuperseded(connection);
    auto sdp = connection->localDescriptionSDP();
    if (!sdp) {
        throw PeerFailure(PeerError::offer);
    }
    co_return std::move(*sdp);
}

void NativePeer::throwIfSuperseded(const std::shared_ptr<RtcPeerConnection>& connection) const {
    // A superseded run throws CancelledError, not a PeerFailure.
    if (peer_ != connection) {
        throw async::CancelledError();
    }
}

void NativePeer::watch(const std::shared_ptr<RtcPeerConnection>& connection) {
    // The stack calls these handlers on its own thread, and each one posts to the scheduler. The
    // posted task runs only while the peer lives and this connection is still peer_, so events of
    // a closed or replaced connection are dropped.
    connection->setConnectionStateHandler([weak = weak_from_this(),
                                           weakConnection = std::weak_ptr(connection),
                                           scheduler = &scheduler_](RtcConnectionState state) {
        scheduler->post([weak, weakConnection, state] {
            const auto self = weak.lock();
            const auto current = weakConnection.lock();
            if (self && current && self->peer_ == current) {
                self->connectionStateChanged(current, state);
            }
        });
    });
}

void NativePeer::watch(const std::shared_ptr<RtcDataChannel>& channel) {
    const std::weak_ptr<NativePeer> weak = weak_from_this();
    const std::weak_ptr<RtcDataChannel> weakChannel = channel;
    async::Scheduler* scheduler = &scheduler_;
    channel->setHandlers({
        .stateChanged =
            [weak, weakChannel, scheduler](RtcDataChannelState state) {
                scheduler->post([weak, weakChannel, state] {
                    const auto self = weak.lock();
                    const auto current = weakChannel.lock();
                    if (self && current && self->events_ == current) {
                        self->channelStateChanged(state);
                    }
                });
            },
        .message =
            [weak, weakChannel, scheduler, backlog = backlog_](std::string bytes) {
                // Admission is counted on the stack's thread before posting, and a message past
                // either bound is dropped here.
                if (!backlog->admit(bytes.size())) {
                    return;
                }
                scheduler->post([weak, weakChannel, backlog, bytes = std::move(bytes)] {
                    // The release comes first, before any check, so every admitted message is
                    // released even when the peer or the channel is gone.
                    backlog->release(bytes.size());
                    const auto self = weak.lock();
                    const auto current = weakChannel.lock();
                    if (self && current && self->events_ == current) {
                        self->channelMessage(bytes);
                    }
                });
            },
    });
}

void NativePeer::connectionStateChanged(const std::shared_ptr<RtcPeerConnection>& connection,
                                        RtcConnectionState state) {
    switch (state) {
        case RtcConnectionState::failed:
        case RtcConnectionState::closed:
            // The failure callback runs after close, so it sees the peer already torn down.
            close();
            callbacks_.onFailure(kEndedMessage);
            return;
        case RtcConnectionState::connected:
            callbacks_.onStopRingback();
            // The stop-ringback callback may have closed or replaced the connection, hence this
            // check.
            if (peer_ != connection) {
                return;
            }
            // When the connection comes back after a disconnect, the loss timeout is cancelled and
            // the speech monitor that the disconnect stopped starts again.
            if (ready_) {
                cancelAndClear(connectionTimeoutJob_);
                startSpeechMonitor(connection);
            } else {
                updateReadiness();
            }
            return;
        case RtcConnectionState::disconnected:
            callbacks_.onEvent(realtime::dataChannelDisconnectedEvent());
            callbacks_.onStopRingback();
            // A callback may have closed this connection or set up a new one meanwhile.
            if (peer_ != connection) {
                return;
            }
            cancelAndClear(speechMonitorJob_);
            // The speech level reads zero while the connection is disconnected.
            callbacks_.onSpeechLevel(0);
            // onSpeechLevel may also have changed the connection. If it hasn't, the call fails
            // with kLostMessage unless the connection comes back within kConnectionTimeout.
            if (peer_ == connection) {
                startConnectionTimeout(connection, kLostMessage);
            }
            return;
        case RtcConnectionState::initial:
        case RtcConnectionState::connecting:
            return;
    }
}

void NativePeer::channelStateChanged(RtcDataChannelState state) {
    switch (state) {
        case RtcDataChannelState::closing:
        case RtcDataChannelState::closed:
            close();
            callbacks_.onFailure(kChannelEndedMessage);
            return;
        case RtcDataChannelState::open:
            updateReadiness();
            return;
        case RtcDataChannelState::connecting:
            return;
    }
}

void NativePeer::channelMessage(const std::string& bytes) {
    // Bytes that don't parse as an event are dropped.
    if (auto event = realtime::parseEvent(bytes)) {
        callbacks_.onEvent(std::move(*event));
    }
}

void NativePeer::updateReadiness() {
    // The peer becomes ready only once the connection is connected and the channel is open. This
    // runs from both state handlers and from connect, so whichever comes last makes it ready,
    // once.
    if (ready_) {
        return;
    }
    if (!peer_ || peer_->connectionState() != RtcConnectionState::connected) {
        return;
    }
    if (!events_ || events_->readyState() != RtcDataChannelState::open) {
        return;
    }
    ready_ = true;
    cancelAndClear(connectionTimeoutJob_);
    if (localTrack_) {
        // The track goes live only now, and only when not muted.
        localTrack_->setEnabled(!muted_);
    }
    if (bluetoothPreparation_) {
        // The preparation holds the headset's duplex route open until the call's own capture
        // runs.
        bluetoothReleaseJob_.cancel();
        bluetoothReleaseJob_ = async::spawn(
            scheduler_, releaseBluetoothLater(weak_from_this(), bluetoothPreparation_));
    }
    // peer_ is copied before onReady, which may close the peer. startSpeechMonitor then sees that
    // the copy differs from peer_ and starts nothing.
    const auto connection = peer_;
    callbacks_.onReady();
    startSpeechMonitor(connection);
}

void NativePeer::startConnectionTimeout(const std::shared_ptr<RtcPeerConnection>& connection,
                                        const char* message) {
    if (connectionTimeoutJob_.valid()) {
        return;  // the running timer keeps its own message
    }
    connectionTimeoutJob_ =
        async::spawn(scheduler_, connectionTimer(weak_from_this(), connection, message));
}

void NativePeer::startSpeechMonitor(const std::shared_ptr<RtcPeerConnection>& connection) {
    // At most one speech monitor runs, and only for the current connection.
    if (speechMonitorJob_.valid() || peer_ != connection) {
        return;
    }
    speechMonitorJob_ = async::spawn(scheduler_, speechMonitor(weak_from_this(), connection));
}

void NativePeer::updateMicrophones(MicrophoneSelection::Preference preference) {
    // Between connections there is no factory, so nothing is looked at.
    audio::AudioDeviceModule* module = factory_ ? factory_->audioDeviceModule() : nullptr;
    if (!module) {
        return;
    }
    microphones_.update(*module, *bluetooth_.identity, preference, ready_);
}

void NativePeer::close() {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    ready_ = false;
    cancelAndClear(speechMonitorJob_);
    callbacks_.onSpeechLevel(0);
    cancelAndClear(microphoneMonitorJob_);
    // Only the microphone state of this connection is forgotten; the choice and the callback stay.
    microphones_.reset();
    cancelAndClear(bluetoothReleaseJob_);
    if (bluetoothPreparation_) {
        bluetoothPreparation_->close();
        bluetoothPreparation_.reset();
    }
    cancelAndClear(connectionTimeoutJob_);
    detachAll();
}

void NativePeer::detachAll() {
    if (localTrack_) {
        localTrack_->setEnabled(false);
        localTrack_.reset();
    }
    // Members are cleared and handlers removed before each object is closed, so state changes
    // caused by this close are not reported back. A task already posted finds events_ or peer_
    // changed and stops.
    if (const auto channel = std::exchange(events_, nullptr)) {
        channel->setHandlers({});
        channel->close();
    }
    if (const auto connection = std::exchange(peer_, nullptr)) {
        connection->setConnectionStateHandler({});
        connection->close();
    }
    factory_.reset();
}

void NativePeer::setMuted(bool muted) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // muted_ is kept even without a track, so updateReadiness can apply it. The track plays only
    // when unmuted and ready.
    muted_ = muted;
    if (localTrack_) {
        localTrack_->setEnabled(!muted && ready_);
    }
}

void NativePeer::observeMicrophones(std::optional<std::string> preferred,
                                    MicrophoneChanges changes) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    microphones_.observe(std::move(preferred), std::move(changes));
}

bool NativePeer::selectMicrophone(std::optional<std::string> id) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    audio::AudioDeviceModule* module = factory_ ? factory_->audioDeviceModule() : nullptr;
    // Without a factory there is no connection, and the pick is refused.
    if (!module) {
        return false;
    }
    return microphones_.select(*module, *bluetooth_.identity, id, ready_);
}

bool NativePeer::canSendCanonicalTurn() const {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    // Being muted also blocks greetings and turn outputs.
    return ready_ && !muted_ && peer_ &&
           peer_->connectionState() == RtcConnectionState::connected && events_ &&
           events_->readyState() == RtcDataChannelState::open;
}

bool NativePeer::sendGreeting(std::string agentName, std::string language) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    if (!canSendCanonicalTurn()) {
        return false;
    }
    const auto message = realtime::greetingEvent(agentName, language);
    // Returns false when the event can't be built or the channel refuses it.
    return message && events_->sendText(*message);
}

void NativePeer::sendCanonicalTurnOutput(const CanonicalTurn::Output& output) {
    VOICEDOCK_ASSERT_AFFINITY(scheduler_.affinity());
    if (!canSendCanonicalTurn()) {
        return;
    }
    const auto message = realtime::turnOutputEvent(output);
    bool sent = message && events_->sendText(*message);
    // A bare output is already a failed result without text, so there is nothing smaller to fall
    // back to.
    const bool bare = output.state == CanonicalTurnResult::State::failed && !output.text;
    if (!sent && !bare) {
        // The answer itself did not go (longer than the channel takes, say): the model is
        // told that the turn failed, rather than left waiting for an output that never comes.
        const auto failed = realtime::turnOutputEvent(
            {output.callID, CanonicalTurnResult::State::failed, std::nullopt});
        sent = failed && events_->sendText(*failed);
    }
    // The reply event follows whichever output went out; its own send result is not checked.
    if (sent) {
        events_->sendText(realtime::turnReplyEvent());
    }
}

async::Task<void> NativePeer::releaseBluetoothLater(
    std::weak_ptr<NativePeer> weak,
    std::weak_ptr<audio::BluetoothDuplexPreparation> preparation) {
    // The preparation is held weakly so this wait keeps nothing alive. It is closed only if it is
    // still the peer's.
    const bool slept = co_await async::sleep(kBluetoothReleaseDelay);
    if (!slept) {
        co_return;
    }
    const auto self = weak.lock();
    const auto held = preparation.lock();
    if (self && held && self->bluetoothPreparation_ == held) {
        held->close();
        self->bluetoothPreparation_.reset();
    }
}

async::Task<void> NativePeer::connectionTimer(std::weak_ptr<NativePeer> weak,
                                              std::weak_ptr<RtcPeerConnection> connection,
                                              std::string message) {
    // Fires kConnectionTimeout after it starts, unless cancelled, and fails the call only if the
    // same connection is still current.
    const bool slept = co_await async::sleep(kConnectionTimeout);
    if (!slept) {
        co_return;
    }
    const auto self = weak.lock();
    const auto current = connection.lock();
    if (!self || !current || self->peer_ != current) {
        co_return;
    }
    self->close();
    self->callbacks_.onFailure(message);
}

async::Task<void> NativePeer::speechMonitor(std::weak_ptr<NativePeer> weak,
                                            std::weak_ptr<RtcPeerConnection> connection) {
    // The meter lives for the whole monitor, across polls.
    RemoteAudioMeter meter;
    while (true) {
        const bool stopped = co_await async::isCancelled();
        if (stopped) {
            co_return;
        }
        std::vector<RemoteAudioMeter::Sample> samples;
        // The connection is locked only for the stats request, so the monitor never keeps it open.
        if (const auto current = connection.lock()) {
            samples = co_await remoteAudioSamples(current);
        } else {
            co_return;
        }
        const bool cancelled = co_await async::isCancelled();
        if (cancelled) {
            co_return;
        }
        {
            const auto self = weak.lock();
            const auto current = connection.lock();
            // The await may have outlasted the peer or the connection, so both are checked again.
            if (!self || !current || self->peer_ != current) {
                co_return;
            }
            const bool connected = current->connectionState() == RtcConnectionState::connected;
            // Samples taken while the connection is not connected are replaced by none.
            const double level = meter.level(connected ? samples : decltype(samples){});
            self->callbacks_.onSpeechLevel(level);
        }
        const bool slept = co_await async::sleep(kSpeechPoll);
        if (!slept) {
            co_return;
        }
    }
}

async::Task<void> NativePeer::microphoneMonitor(std::weak_ptr<NativePeer> weak) {
    while (true) {
        // The monitor sleeps first, since connect has already made the applied look.
        const bool slept = co_await async::sleep(kMicrophonePoll);
        if (!slept) {
            co_return;
        }
        // The peer is locked only for each look, so the monitor does not keep it alive.
        const auto self = weak.lock();
        if (!self) {
            co_return;
        }
        self->updateMicrophones(MicrophoneSelection::Preference::follow);
    }
}

}  // namespace voicedock
