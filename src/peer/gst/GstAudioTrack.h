#pragma once

#include "peer/RtcStack.h"
#include "peer/gst/GObjectRef.h"
#include "peer/gst/GstCallMedia.h"

#include <memory>
#include <string>

namespace voicedock::gst {

// The microphone track: the capture branch of the call's pipeline. Disabled, its volume
// element mutes the audio, so the stream keeps flowing with silence.
class GstAudioTrack final : public RtcAudioTrack {
  public:
    GstAudioTrack(std::shared_ptr<GstCallMedia> media,
                  std::string trackID,
                  GstCallMedia::CaptureBranch branch);

    const std::string& trackID() const override { return trackID_; }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    GstElement* rtpTail() const { return rtpTail_.get(); }

  private:
    std::shared_ptr<GstCallMedia> media_;
    const std::string trackID_;
    GObjectRef<GstElement> rtpTail_;
    GObjectRef<GstElement> volume_;
    bool enabled_ = false;
};

}  // namespace voicedock::gst
