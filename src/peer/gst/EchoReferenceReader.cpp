#include "peer/gst/EchoReferenceReader.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voicedock::gst {
namespace {

// The resampler's ratio is a fraction over this prime, the largest below 2^16: speexdsp rescales
// its phase by the denominator in 32 bits when the ratio changes (a larger one overflows and
// corrupts the state), and a fraction it can reduce would change the denominator. One step is
// 15 ppm; the frames' ratios alternate between neighbouring steps to take any ratio on average.
constexpr std::uint32_t kDenominator = 65521;
// The ratio stays this close to 1: further out, speexdsp lengthens its filter (and its latency)
// or reduces the fraction. Clocks of sound devices are far closer.
constexpr double kMaxStretch = 0.01;
// As exact as quality 5 for a fractional delay (-75 dB) at half its cost: the ratio changes
// every frame, and each change rebuilds the filter's table.
constexpr int kQuality = 3;
// A longer gap in the microphone's frames, or one backwards, starts the reading afresh at the
// same offset, to the nearest sample.
constexpr GstClockTimeDiff kLongestGap = GST_SECOND;

std::int64_t samplesToTime(std::int64_t samples, int rate) {
    const auto time = static_cast<GstClockTimeDiff>(gst_util_uint64_scale_int_round(
        static_cast<guint64>(std::llabs(samples)), GST_SECOND, rate));
    return samples < 0 ? -time : time;
}

}  // namespace

EchoReferenceReader::EchoReferenceReader(std::shared_ptr<EchoReference> reference, int rate)
    : rate_(rate),
      reference_(std::move(reference)),
      resampler_(speex_resampler_init_frac(1,
                                           kDenominator - 1,
                                           kDenominator,
                                           static_cast<spx_uint32_t>(rate),
                                           static_cast<spx_uint32_t>(rate),
                                           kQuality,
                                           nullptr),
                 speex_resampler_destroy),
      latency_(speex_resampler_get_input_latency(resampler_.get())),
      numerator_(kDenominator - 1) {}

EchoReferenceReader::~EchoReferenceReader() = default;

GstClockTimeDiff EchoReferenceReader::cursor() const {
    return anchor_ + samplesToTime(consumed_, rate_);
}

void EchoReferenceReader::restart(GstClockTime capturedAt) {
    speex_resampler_reset_mem(resampler_.get());
    // The first output then starts at the first input, not the filter's latency after it.
    speex_resampler_skip_zeros(resampler_.get());
    anchor_ = static_cast<GstClockTimeDiff>(capturedAt) +
              samplesToTime(std::llround(static_cast<double>(offset_) * rate_ / GST_SECOND), rate_);
    consumed_ = 0;
    advanced_ = 0;
    behind_ = 0;
}

void EchoReferenceReader::setRatio(double ratio, std::size_t frame) {
    const double wanted = ratio * static_cast<double>(frame) + behind_;
    const double perStep = static_cast<double>(frame) / kDenominator;
    auto numerator = static_cast<std::uint32_t>(std::lround(wanted / perStep));
    // A ratio of exactly one reduces to 1/1, and the resampler's phase is lost.
    if (numerator == kDenominator) {
        numerator = wanted >= static_cast<double>(frame) ? kDenominator + 1 : kDenominator - 1;
    }
    behind_ = wanted - perStep * numerator;
    if (numerator != numerator_) {
        numerator_ = numerator;
        speex_resampler_set_rate_frac(resampler_.get(), numerator, kDenominator,
                                      static_cast<spx_uint32_t>(rate_),
                                      static_cast<spx_uint32_t>(rate_));
    }
}

void EchoReferenceReader::delay(std::int64_t samples) {
    const GstClockTimeDiff by = samplesToTime(samples, rate_);
    anchor_ -= by;
    offset_ -= by;
}

void EchoReferenceReader::read(GstClockTime capturedAt,
                               double ratio,
                               std::span<std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    ratio = std::clamp(ratio, 1.0 - kMaxStretch, 1.0 + kMaxStretch);
    const GstClockTimeDiff halfSample = samplesToTime(1, rate_) / 2;
    const GstClockTimeDiff late =
        GST_CLOCK_TIME_IS_VALID(expected_) ? GST_CLOCK_DIFF(expected_, capturedAt) : 0;
    if (!GST_CLOCK_TIME_IS_VALID(expected_) || late < -halfSample || late > kLongestGap) {
        restart(capturedAt);
    } else if (late > halfSample) {
        // The microphone lost audio: the reference runs on through the gap, so that the
        // resampler keeps its phase (a restart would lose the fraction of a sample it holds).
        std::vector<std::int16_t> skipped(samples.size());
        auto missing = static_cast<std::size_t>(
            gst_util_uint64_scale_int_round(static_cast<guint64>(late), rate_, GST_SECOND));
        while (missing > 0) {
            const std::size_t count = std::min(missing, skipped.size());
            produce(ratio, std::span(skipped).first(count));
            missing -= count;
        }
    }
    produce(ratio, samples);
    expected_ = capturedAt + samplesToTime(static_cast<std::int64_t>(samples.size()), rate_);
    // Where the next output starts, to the fraction of a sample the resampler's phase keeps
    // (what it took leads that by its latency, less that fraction).
    const auto advancedTime = static_cast<GstClockTimeDiff>(gst_util_uint64_scale_round(
        advanced_, GST_SECOND, static_cast<guint64>(rate_) * kDenominator));
    offset_ = anchor_ + advancedTime - static_cast<GstClockTimeDiff>(expected_);
}

void EchoReferenceReader::produce(double ratio, std::span<std::int16_t> samples) {
    setRatio(ratio, samples.size());
    // More than the frame needs: the resampler takes only what it uses.
    input_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * ratio)) +
                  2 * static_cast<std::size_t>(latency_) + 2);
    reference_->read(cursor(), input_);
    auto taken = static_cast<spx_uint32_t>(input_.size());
    auto given = static_cast<spx_uint32_t>(samples.size());
    speex_resampler_process_int(resampler_.get(), 0, input_.data(), &taken, samples.data(), &given);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(given), samples.end(), std::int16_t{0});
    consumed_ += taken;
    advanced_ += samples.size() * numerator_;
}

}  // namespace voicedock::gst
