/*
 * Records from a named source through one PulseRecordStream owned by this object. initialize opens
 * the stream corked, start uncorks it and stop destroys it. Every stream it opens uses the rate
 * and channel count set at construction.
 */
#include "audio/pulse/PulseStreamCapture.h"

namespace voicedock::audio {

PulseStreamCapture::PulseStreamCapture(std::shared_ptr<PulseConnection> connection,
                                       PulseRecordStream::FrameHandler handler,
                                       std::uint32_t rate,
                                       std::uint8_t channels)
    : connection_(std::move(connection)), handler_(std::move(handler)) {
    options_.rate = rate;
    options_.channels = channels;
    // Streams open corked, so no frames reach the handler until start().
    options_.startCorked = true;
}

PulseStreamCapture::~PulseStreamCapture() = default;

int PulseStreamCapture::initialize(const std::string& sourceName, Source source) {
    // A second initialize while a stream exists fails with -1, so stop() must come first.
    if (stream_) {
        return -1;
    }
    PulseRecordStream::Options options = options_;
    options.stayOnSource = source == Source::chosen;
    stream_ = PulseRecordStream::open(connection_, sourceName, options, handler_);
    return stream_ ? 0 : -1;
}

int PulseStreamCapture::start() {
    if (!stream_) {
        return -1;
    }
    return stream_->setCorked(false) ? 0 : -1;
}

int PulseStreamCapture::stop() {
    // Destroying the stream ends capture. stop always returns 0, even when there is no stream.
    stream_.reset();
    return 0;
}

bool PulseStreamCapture::isInitialized() {
    return stream_ != nullptr;
}

bool PulseStreamCapture::isRecording() {
    return stream_ && stream_->isCapturing();
}

std::optional<std::string> PulseStreamCapture::sourceName() {
    if (!stream_) {
        return std::nullopt;
    }
    return stream_->sourceName();
}

}  // namespace voicedock::audio
