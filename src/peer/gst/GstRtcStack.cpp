#include "peer/gst/GstRtcStack.h"

#include "audio/pulse/PulseServerQueries.h"
#include "peer/gst/GstCallMedia.h"
#include "peer/gst/GstRtcFactory.h"

namespace voicedock::gst {

GstRtcStack::GstRtcStack(async::Scheduler& scheduler, std::shared_ptr<audio::PulseConnection> pulse)
    : scheduler_(scheduler), pulse_(std::move(pulse)) {}

std::unique_ptr<RtcFactory> GstRtcStack::createFactory() {
    // pulsesink connects to the server while the pipeline gets ready, on this thread, waiting as
    // long as libpulse does (30 s for a server that hangs): a server that does not answer within
    // our own deadline fails the attempt before that.
    if (!audio::PulseServerQueries(pulse_).server()) {
        return nullptr;
    }
    auto media = GstCallMedia::create(pulse_, worker_);
    if (!media) {
        return nullptr;
    }
    return std::make_unique<GstRtcFactory>(std::move(media), scheduler_);
}

}  // namespace voicedock::gst
