#pragma once

#include "audio/pulse/PulseConnection.h"
#include "peer/RtcStack.h"

#include <memory>

namespace voicedock::gst {

// The WebRTC stack on GStreamer's webrtcbin, with the microphone and the default output on
// the sound server behind `pulse`.
class GstRtcStack final : public RtcStack {
  public:
    explicit GstRtcStack(std::shared_ptr<audio::PulseConnection> pulse);

    // Nothing when a GStreamer element the call needs is missing.
    std::unique_ptr<RtcFactory> createFactory() override;

  private:
    std::shared_ptr<audio::PulseConnection> pulse_;
};

}  // namespace voicedock::gst
