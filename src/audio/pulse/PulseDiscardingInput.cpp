/*
 * Opens a record stream with no frame handler on a source picked by index, so whatever it captures
 * is passed to nobody. The factory hands out inputs only while the shared connection can reach a
 * server.
 */
#include "audio/pulse/PulseDiscardingInput.h"

namespace voicedock::audio {

PulseDiscardingInput::PulseDiscardingInput(std::shared_ptr<PulseConnection> connection)
    : server_(std::move(connection)) {}

PulseDiscardingInput::~PulseDiscardingInput() = default;

bool PulseDiscardingInput::start(std::uint32_t sourceIndex) {
    // A second start while a stream is open fails rather than replacing it.
    if (stream_) {
        return false;
    }
    const auto source = server_.device(AudioDeviceRef::source(sourceIndex));
    if (!source) {
        return false;
    }
    PulseRecordStream::Options options;
    options.adoptSourceFormat = true;
    options.stayOnSource = true;
    stream_ = PulseRecordStream::open(server_.sharedConnection(), source->name, options);
    return stream_ != nullptr;
}

void PulseDiscardingInput::close() {
    stream_.reset();
}

bool PulseDiscardingInput::isCapturing() {
    return stream_ && stream_->isCapturing();
}

PulseDiscardingInputFactory::PulseDiscardingInputFactory(
    std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::unique_ptr<CaptureOnlyInput> PulseDiscardingInputFactory::create() {
    {
        // The lock is held only for the connection check, which requires it, and is released
        // before construction.
        PulseConnection::Lock lock(*connection_);
        if (!connection_->ensureConnected()) {
            return nullptr;
        }
    }
    return std::make_unique<PulseDiscardingInput>(connection_);
}

}  // namespace voicedock::audio
