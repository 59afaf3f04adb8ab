#pragma once

#include <gst/sdp/sdp.h>

#include <string>

namespace voicedock::gst {

// webrtcbin names the track of a media section after its transceiver object and cannot be
// told otherwise; this writes the stream and track ids the call announces into the audio
// sections of an offer: the media-level "msid" attribute and the "msid" of each SSRC.
void labelAudioTrack(GstSDPMessage* sdp, const std::string& streamID, const std::string& trackID);

// Whether the description turns an audio section down (port 0). webrtcbin 1.22 aborts the
// process when an answer rejects the bundled audio section, so such an answer is refused
// before it reaches it.
bool rejectsAudio(const GstSDPMessage* sdp);

}  // namespace voicedock::gst
