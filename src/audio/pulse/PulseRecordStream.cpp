/*
 * Creates a libpulse record stream through open, which constructs the object and then connects it,
 * returning nothing on any failure so callers only hold a ready stream. Every public method takes
 * the connection lock and, where it needs the server, waits through PulseConnection. The state
 * callback only wakes waiters; the read callback hands captured fragments to the handler on the
 * event thread. corked_ mirrors the last cork state the server confirmed.
 */
#include "audio/pulse/PulseRecordStream.h"

#include <pulse/stream.h>
#include <pulse/timeval.h>

namespace voicedock::audio {
namespace {

// Requested fragment size: at the default 48 kHz mono S16 this is 48000 × 0.02 × 2 = 1920 bytes
// per read.
constexpr pa_usec_t fragmentTime = 20 * PA_USEC_PER_MSEC;

// Carries a cork request's result from the event thread back to setCorked.
struct Confirmation {
    PulseConnection* connection;
    bool success = false;

    static void collect(pa_stream*, int success, void* userdata) {
        auto* confirmation = static_cast<Confirmation*>(userdata);
        confirmation->success = success != 0;
        confirmation->connection->signal();
    }
};

}  // namespace

std::unique_ptr<PulseRecordStream> PulseRecordStream::open(
    std::shared_ptr<PulseConnection> connection,
    const std::string& sourceName,
    const Options& options,
    FrameHandler handler) {
    auto stream = std::make_unique<PulseRecordStream>(PassKey<PulseRecordStream>(),
                                                      std::move(connection), std::move(handler));
    if (!stream->connect(sourceName, options)) {
        // A stream that failed part way is destroyed here, and its destructor disconnects it.
        return nullptr;
    }
    return stream;
}

PulseRecordStream::PulseRecordStream(PassKey<PulseRecordStream>,
                                     std::shared_ptr<PulseConnection> connection,
                                     FrameHandler handler)
    : connection_(std::move(connection)), handler_(std::move(handler)) {}

PulseRecordStream::~PulseRecordStream() {
    PulseConnection::Lock lock(*connection_);
    if (!stream_) {
        return;
    }
    // Callbacks are cleared first so the event thread cannot call into an object being destroyed.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // Only a stream still connecting or connected is disconnected; a failed or ended one is just
    // released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
}

bool PulseRecordStream::connect(const std::string& sourceName, const Options& options) {
    PulseConnection::Lock lock(*connection_);
    if (!connection_->ensureConnected()) {
        return false;
    }
    const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, options.rate, options.channels};
    // Rejects an unusable spec, e.g. zero channels, before any stream is created.
    if (!pa_sample_spec_valid(&sampleSpec)) {
        return false;
    }
    stream_ = pa_stream_new(connection_->context(), "voicedock capture", &sampleSpec, nullptr);
    if (!stream_) {
        return false;
    }
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);

    int flags = PA_STREAM_ADJUST_LATENCY;
    if (options.adoptSourceFormat) {
        // These flags let the server put the source's own format in place of the requested one.
        flags |= PA_STREAM_FIX_FORMAT | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS;
    }
    if (options.stayOnSource) {
        // Without this the server moves the stream to another source when its source goes away.
        flags |= PA_STREAM_DONT_MOVE;
    }
    if (options.startCorked) {
        flags |= PA_STREAM_START_CORKED;
    }
    pa_buffer_attr buffer{};
    // -1 leaves each of these sizes to the server; only fragsize is set.
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(-1);
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentTime, &sampleSpec));
    if (pa_stream_connect_record(stream_, sourceName.c_str(), &buffer,
                                 static_cast<pa_stream_flags_t>(flags)) < 0) {
        return false;
    }
    const bool settled = connection_->waitUntil([this] {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // A stream still connecting at the deadline, or one that failed, counts as failure; stream_ is
    // left for the destructor.
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return false;
    }
    // A stream opened corked delivers nothing until setCorked(false).
    corked_ = options.startCorked;
    return true;
}

bool PulseRecordStream::setCorked(bool corked) {
    PulseConnection::Lock lock(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return false;
    }
    Confirmation confirmation{connection_.get()};
    if (!connection_->wait(
            pa_stream_cork(stream_, corked ? 1 : 0, Confirmation::collect, &confirmation)) ||
        !confirmation.success) {
        // corked_ changes only on a confirmed answer, so a lost or refused request leaves it as it
        // was.
        return false;
    }
    corked_ = corked;
    return true;
}

bool PulseRecordStream::isReady() {
    PulseConnection::Lock lock(*connection_);
    return pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PulseRecordStream::isCapturing() {
    PulseConnection::Lock lock(*connection_);
    // The corked state is the locally tracked flag, not asked of the server.
    return pa_stream_get_state(stream_) == PA_STREAM_READY && !corked_;
}

std::optional<std::string> PulseRecordStream::sourceName() {
    PulseConnection::Lock lock(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return std::nullopt;
    }
    const char* name = pa_stream_get_device_name(stream_);
    if (!name) {
        return std::nullopt;
    }
    return std::string(name);
}

void PulseRecordStream::onState(pa_stream*, void* userdata) {
    static_cast<PulseRecordStream*>(userdata)->connection_->signal();
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t length = 0;
        // A failed peek or an empty buffer ends this round; the next read callback resumes.
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) {
            return;
        }
        // A null fragment is a hole in the recording: nothing to hand on, but it must be
        // dropped like data.
        if (data && self->handler_) {
            self->handler_(std::span(static_cast<const std::byte*>(data), length));
        }
        pa_stream_drop(stream);
    }
}

}  // namespace voicedock::audio
