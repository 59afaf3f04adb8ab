#include "peer/gst/GstRtcStack.h"

#include "peer/gst/GstCallMedia.h"
#include "peer/gst/GstRtcFactory.h"

namespace voicedock::gst {

GstRtcStack::GstRtcStack(async::Scheduler& scheduler, std::shared_ptr<audio::PulseConnection> pulse)
    : scheduler_(scheduler), pulse_(std::move(pulse)) {}

std::unique_ptr<RtcFactory> GstRtcStack::createFactory() {
    auto media = GstCallMedia::create(pulse_, teardown_);
    if (!media) {
        return nullptr;
    }
    return std::make_unique<GstRtcFactory>(std::move(media), scheduler_);
}

}  // namespace voicedock::gst
