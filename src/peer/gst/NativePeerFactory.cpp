/*
 * Builds the production VoicePeerFactory. One stack, device identity, discarding-input factory and
 * syslog channel are made once, and every peer the returned function creates shares them.
 */
#include "peer/gst/NativePeerFactory.h"

#include "audio/SyslogChannel.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseDiscardingInput.h"
#include "peer/NativePeer.h"
#include "peer/gst/GstRtcStack.h"

namespace voicedock::gst {

VoicePeerFactory makeNativePeerFactory(async::Scheduler& scheduler,
                                       std::shared_ptr<audio::PulseConnection> pulse) {
    auto stack = std::make_shared<GstRtcStack>(scheduler, pulse);
    auto identity = std::make_shared<audio::PulseDeviceIdentity>(pulse);
    auto inputs = std::make_shared<audio::PulseDiscardingInputFactory>(pulse);
    auto log =
        std::make_shared<audio::SyslogChannel>(audio::BluetoothDuplexPreparation::kLogCategory);
    // The scheduler is captured by reference, so it must outlive this function object. The
    // shared_ptrs keep the stack, identity, inputs and log alive as long as the function exists.
    return [&scheduler, stack, identity, inputs, log](VoicePeerCallbacks callbacks) {
        return std::shared_ptr<VoicePeer>(
            NativePeer::create(std::move(callbacks), {scheduler, stack, identity, inputs, log}));
    };
}

}  // namespace voicedock::gst
