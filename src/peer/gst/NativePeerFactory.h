#pragma once

#include "async/Scheduler.h"
#include "audio/pulse/PulseConnection.h"
#include "peer/VoicePeer.h"

#include <memory>

namespace voicedock::gst {

// The production peer factory: NativePeer on GStreamer's webrtcbin, with the microphone, the
// default output, device identity and the Bluetooth route preparation on the sound server
// behind `pulse`. The scheduler must outlive every peer made.
VoicePeerFactory makeNativePeerFactory(async::Scheduler& scheduler,
                                       std::shared_ptr<audio::PulseConnection> pulse);

}  // namespace voicedock::gst
