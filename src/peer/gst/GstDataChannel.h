#pragma once

#include "peer/RtcStack.h"
#include "peer/gst/GObjectRef.h"
#include "peer/gst/SignalSlot.h"

#include <gst/webrtc/webrtc.h>

#include <memory>

namespace voicedock::gst {

// A webrtcbin data channel. Its notifications come on webrtcbin's threads and go straight to
// the handlers.
class GstDataChannel final : public RtcDataChannel {
  public:
    // Takes over the caller's reference.
    explicit GstDataChannel(GstWebRTCDataChannel* channel);
    ~GstDataChannel() override;

    RtcDataChannelState readyState() const override;
    void setHandlers(Handlers handlers) override;
    bool sendText(std::string_view text) override;
    void close() override;

  private:
    struct Relay {
        SignalSlot<RtcDataChannelState> state;
        SignalSlot<std::string> message;
    };

    GObjectRef<GstWebRTCDataChannel> channel_;
    std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
    std::vector<gulong> signals_;
};

RtcDataChannelState dataChannelState(GstWebRTCDataChannelState state);

}  // namespace voicedock::gst
