#pragma once

#include "async/Scheduler.h"
#include "audio/pulse/PulseConnection.h"
#include "peer/RtcStack.h"
#include "peer/gst/PipelineWorker.h"

#include <memory>

namespace voicedock::gst {

// The WebRTC stack on GStreamer's webrtcbin, with the microphone and the default output on
// the sound server behind `pulse`. Its connections watch themselves on `scheduler`, which must
// outlive the stack and everything it makes.
class GstRtcStack final : public RtcStack {
  public:
    GstRtcStack(async::Scheduler& scheduler, std::shared_ptr<audio::PulseConnection> pulse);

    // Nothing when a GStreamer element the call needs is missing.
    std::unique_ptr<RtcFactory> createFactory() override;

  private:
    async::Scheduler& scheduler_;
    std::shared_ptr<audio::PulseConnection> pulse_;
    std::shared_ptr<PipelineWorker> worker_ = std::make_shared<PipelineWorker>();
};

}  // namespace voicedock::gst
