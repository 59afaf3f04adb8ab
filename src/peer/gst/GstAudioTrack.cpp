/*
 * Wraps the capture branch as the microphone track, holding its own references to the branch's
 * elements and to the call media.
 */
#include "peer/gst/GstAudioTrack.h"

namespace voicedock::gst {

GstAudioTrack::GstAudioTrack(std::shared_ptr<GstCallMedia> media,
                             std::string trackID,
                             GstCallMedia::CaptureBranch branch)
    : media_(std::move(media)),
      trackID_(std::move(trackID)),
      rtpTail_(GObjectRef<GstElement>::share(branch.rtpTail)),
      volume_(GObjectRef<GstElement>::share(branch.volume)) {}

void GstAudioTrack::setEnabled(bool enabled) {
    enabled_ = enabled;
    // The volume element is created muted, which matches enabled_ starting out false.
    g_object_set(volume_.get(), "mute", enabled ? FALSE : TRUE, nullptr);
}

}  // namespace voicedock::gst
