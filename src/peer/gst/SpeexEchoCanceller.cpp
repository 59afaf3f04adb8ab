#include "peer/gst/SpeexEchoCanceller.h"

#include "peer/gst/BufferRunningTime.h"
#include "peer/gst/SharedTarget.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>

namespace voicedock::gst {
namespace {

// A frame of the speaker's audio louder than -50 dBFS (RMS) is speech the filter adapts to.
constexpr double kSpokenPower = 32768.0 * 32768.0 * 1e-5;

bool spoken(std::span<const std::int16_t> frame) {
    double energy = 0;
    for (const std::int16_t sample : frame) {
        energy += static_cast<double>(sample) * sample;
    }
    return energy > kSpokenPower * static_cast<double>(frame.size());
}

}  // namespace

SpeexEchoCanceller::SpeexEchoCanceller(Settings settings, std::shared_ptr<EchoReference> reference)
    : settings_(settings),
      frameSamples_(settings.rate / 100),
      echo_(speex_echo_state_init(
                frameSamples_,
                static_cast<int>(
                    gst_util_uint64_scale_int(settings.filterLength, settings.rate, GST_SECOND))),
            speex_echo_state_destroy),
      suppressor_(settings.suppressResidue ? std::make_unique<WebRtcEchoSuppressor>(settings.rate)
                                           : nullptr),
      reader_(std::move(reference), settings.rate),
      drift_(settings.rate),
      lag_(static_cast<std::size_t>(EchoDriftTracker::kLookSeconds * settings.rate),
           static_cast<std::size_t>(
               gst_util_uint64_scale_int(settings.filterLength, settings.rate, GST_SECOND))),
      framesPerLook_(static_cast<int>(std::lround(EchoDriftTracker::kLookSeconds * 100))),
      played_(static_cast<std::size_t>(frameSamples_)),
      cleaned_(static_cast<std::size_t>(frameSamples_)) {
    int rate = settings.rate;
    speex_echo_ctl(echo_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    int taps = 0;
    speex_echo_ctl(echo_.get(), SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &taps);
    impulseResponse_.resize(static_cast<std::size_t>(std::max(taps, 0)));
}

SpeexEchoCanceller::~SpeexEchoCanceller() = default;

void SpeexEchoCanceller::tap(GstPad* pad, const std::shared_ptr<SpeexEchoCanceller>& canceller) {
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* tapped, GstPadProbeInfo* info, gpointer data) {
            auto& self = SharedTarget<SpeexEchoCanceller>::of(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            const GstClockTime capturedAt = bufferRunningTime(tapped, buffer);
            if (!GST_CLOCK_TIME_IS_VALID(capturedAt)) {
                return GST_PAD_PROBE_OK;
            }
            buffer = gst_buffer_make_writable(buffer);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstMapInfo map;
            if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
                return GST_PAD_PROBE_OK;
            }
            auto* samples = reinterpret_cast<std::int16_t*>(map.data);
            const auto count = map.size / sizeof(std::int16_t);
            const auto frame = static_cast<std::size_t>(self.frameSamples_);
            for (std::size_t at = 0; at + frame <= count; at += frame) {
                self.process(
                    capturedAt + gst_util_uint64_scale_int(at, GST_SECOND, self.settings_.rate),
                    samples + at);
            }
            gst_buffer_unmap(buffer, &map);
            return GST_PAD_PROBE_OK;
        },
        SharedTarget<SpeexEchoCanceller>::share(canceller),
        SharedTarget<SpeexEchoCanceller>::release);
}

void SpeexEchoCanceller::process(GstClockTime capturedAt, std::int16_t* frame) {
    std::lock_guard lock(mutex_);
    reader_.read(capturedAt, drift_.ratio(), played_);
    lag_.add(std::span<const std::int16_t>(frame, played_.size()), played_);
    speex_echo_cancellation(echo_.get(), frame, played_.data(), cleaned_.data());
    if (suppressor_) {
        suppressor_->process(played_, echoDelay_, cleaned_);
    }
    // Digital silence captured nothing (a source muted at the sound server, a gap it filled): the
    // filters' output would be their own estimate of the echo, the agent's voice, with nothing to
    // take it from. They still see the frame, so that their histories stay in step.
    const std::span<const std::int16_t> captured(frame, cleaned_.size());
    if (std::any_of(captured.begin(), captured.end(), [](std::int16_t s) { return s != 0; })) {
        std::copy(cleaned_.begin(), cleaned_.end(), frame);
    }
    spokenFrames_ += spoken(played_) ? 1 : 0;
    if (++frames_ == framesPerLook_) {
        speex_echo_ctl(echo_.get(), SPEEX_ECHO_GET_IMPULSE_RESPONSE, impulseResponse_.data());
        // The filter says whether there is an echo path and roughly where; the correlation says
        // where exactly, now (the filter follows a moving echo a second or so late). A look
        // without a clear correlation (the user speaking over the agent) measures nothing, nor
        // does one that caught only the start or end of a word (it can be off by a sample).
        const auto coarse = dominantTap(impulseResponse_, EchoDriftTracker::kDominance);
        const auto echoAt = coarse ? lag_.lagNear(*coarse) : std::nullopt;
        if (coarse) {
            echoDelay_ = static_cast<int>(std::lround(*coarse * 1000 / settings_.rate));
        }
        const bool spokeEnough = spokenFrames_ * 3 >= framesPerLook_ * 2;
        if (coarse && spokeEnough && !echoAt && drift_.anchor()) {
            findMovedEcho(*coarse);
        } else {
            missedLooks_ = 0;
        }
        drift_.look(echoAt, spokeEnough && (!coarse || echoAt));
        frames_ = 0;
        spokenFrames_ = 0;
    }
}

void SpeexEchoCanceller::findMovedEcho(double filterAt) {
    // The far side spoke and the filter holds a path it was seen to hold, yet the echo is not
    // there: the user spoke over the agent, or the echo moved at once by more than the lag meter
    // looks around (the sound server dropped or repeated a stretch of audio). The filter would
    // take seconds to learn the moved path; moving the reference by as much puts the echo back
    // under its taps within a look.
    if (++missedLooks_ < kMissedLooks) {
        return;
    }
    missedLooks_ = 0;
    const auto echoAt = lag_.lagAnywhere();
    if (!echoAt || std::abs(*echoAt - filterAt) <= EchoLagMeter::kSearched) {
        return;
    }
    const std::int64_t by = std::lround(*echoAt - filterAt);
    // Never paired with what was heard before the microphone's capture: nothing is echoed
    // before it is played, so only then can no echo fall below the filter's first tap, out of
    // its reach (a path that later shortened would be lost for good). Nor with what is heard so
    // long after it that a path lengthening again would fall beyond its last.
    const double offset = static_cast<double>(reader_.offset()) -
                          static_cast<double>(by) * GST_SECOND / settings_.rate;
    const bool beforeHeard = by > 0 && offset < 0;
    const bool farAhead = by < 0 && offset > static_cast<double>(settings_.filterLength) / 2;
    if (!beforeHeard && !farAhead) {
        reader_.delay(by);
    }
}

}  // namespace voicedock::gst
