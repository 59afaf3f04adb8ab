#pragma once

#include "peer/gst/GObjectRef.h"
#include "peer/gst/RemoteAudioLevel.h"

#include <gst/gst.h>

#include <atomic>
#include <optional>

namespace voicedock::gst {

// The received side of the call's pipeline as the streaming threads see it: links the first
// incoming audio pad to the playback branch and keeps the level element's measurements. Holds
// no reference to the pipeline itself, so a streaming thread may be the last to let go of it.
class IncomingAudio {
  public:
    explicit IncomingAudio(GstElement* playbackHead);

    // From webrtcbin's "pad-added".
    void padAdded(GstPad* pad);
    // From the pipeline bus, on any thread.
    void busMessage(GstMessage* message);

    // Whether the connection has an audio receiver with a track.
    bool receiving() const { return receiving_.load(); }
    std::optional<RemoteAudioLevel::Reading> level() const { return level_.reading(); }

  private:
    GObjectRef<GstElement> playbackHead_;
    RemoteAudioLevel level_;
    std::atomic<bool> linked_{false};
    std::atomic<bool> receiving_{false};
};

}  // namespace voicedock::gst
