#pragma once

#include "peer/EchoDriftTracker.h"
#include "peer/EchoLagMeter.h"
#include "peer/gst/EchoReference.h"
#include "peer/gst/EchoReferenceReader.h"
#include "peer/gst/WebRtcEchoSuppressor.h"

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct SpeexEchoState_;

namespace voicedock::gst {

// Cancels the speaker's echo in the microphone's audio: speexdsp's adaptive filter (MDF) takes
// out the echo that is a linear image of what was played, and WebRtcEchoSuppressor what is left
// of it (with the microphone's noise). Works on 10 ms frames of signed 16-bit mono, each paired
// by its capture time with what the speaker played then (EchoReference), stretched to follow a
// drift of the echo's delay (EchoDriftTracker).
class SpeexEchoCanceller {
  public:
    struct Settings {
        int rate = 48000;
        // How far back the filter reaches from the moment of capture: the echo path's delay
        // plus its tail must fit.
        GstClockTime filterLength = 200 * GST_MSECOND;
        // Off, the filter's own output goes on, residual echo and noise included.
        bool suppressResidue = true;
        bool operator==(const Settings&) const = default;
    };

    SpeexEchoCanceller(Settings settings, std::shared_ptr<EchoReference> reference);
    SpeexEchoCanceller(const SpeexEchoCanceller&) = delete;
    SpeexEchoCanceller& operator=(const SpeexEchoCanceller&) = delete;
    ~SpeexEchoCanceller();

    // Processes the 10 ms buffers that pass `pad` (timestamped by capture time) in place.
    static void tap(GstPad* pad, const std::shared_ptr<SpeexEchoCanceller>& canceller);

  private:
    // Looks in a row in which the far side spoke and the filter held a path, but the echo was not
    // where the filter has it, before the lag meter searches its whole reach.
    static constexpr int kMissedLooks = 2;

    void process(GstClockTime capturedAt, std::int16_t* frame);
    void findMovedEcho(double filterAt);

    const Settings settings_;
    const int frameSamples_;
    std::mutex mutex_;
    std::unique_ptr<SpeexEchoState_, void (*)(SpeexEchoState_*)> echo_;
    std::unique_ptr<WebRtcEchoSuppressor> suppressor_;
    EchoReferenceReader reader_;
    EchoDriftTracker drift_;
    EchoLagMeter lag_;
    const int framesPerLook_;
    int frames_ = 0;
    int spokenFrames_ = 0;
    int missedLooks_ = 0;
    // Where the filter last held an echo path, in ms.
    int echoDelay_ = 0;
    std::vector<std::int32_t> impulseResponse_;
    std::vector<std::int16_t> played_;
    std::vector<std::int16_t> cleaned_;
};

}  // namespace voicedock::gst
