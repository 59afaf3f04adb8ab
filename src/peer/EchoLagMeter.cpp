/*
 * Keeps the last window of differenced microphone samples and a longer stretch of differenced
 * reference, and finds the echo's lag by cross-correlation. lagNear searches nine lags around a
 * coarse guess and fits a parabola to the peak. lagAnywhere scans the whole reach on copies
 * decimated four-fold and hands its winner to lagNear for refinement. add must have filled the
 * window before either returns a lag.
 */
#include "peer/EchoLagMeter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace voicedock {

void EchoLagMeter::add(std::span<const std::int16_t> microphone,
                       std::span<const std::int16_t> reference) {
    // Only as many samples as the shorter span holds are taken, so both deques stay aligned at
    // their ends. Each entry is the difference from the previous sample, and the very first sample
    // is differenced against zero.
    for (std::size_t i = 0; i < microphone.size() && i < reference.size(); ++i) {
        const auto heard = static_cast<float>(microphone[i]);
        const auto played = static_cast<float>(reference[i]);
        microphone_.push_back(heard - lastMicrophone_);
        reference_.push_back(played - lastReference_);
        lastMicrophone_ = heard;
        lastReference_ = played;
    }
    while (microphone_.size() > window_) {
        microphone_.pop_front();
    }
    // The reference keeps reach plus the search margin more than the window, so the window can be
    // paired with reference samples up to reach + kSearched + 1 earlier.
    while (reference_.size() > window_ + reach_ + kSearched + 1) {
        reference_.pop_front();
    }
}

std::optional<double> EchoLagMeter::lagNear(double coarse) const {
    // With kSearched 3 the nine lags searched run from coarse − 4 to coarse + 4, so coarse must
    // leave that much room at 0 and at reach: reach 9600 admits coarse 4 to 9596.
    if (!std::isfinite(coarse) || coarse < kSearched + 1 ||
        coarse > static_cast<double>(reach_) - kSearched - 1) {
        return std::nullopt;
    }
    const auto centre = static_cast<long>(std::lround(coarse));
    if (microphone_.size() < window_ || centre - kSearched - 1 < 0 ||
        static_cast<std::size_t>(centre + kSearched + 1) > reach_ ||
        reference_.size() < window_ + static_cast<std::size_t>(centre + kSearched + 1)) {
        return std::nullopt;
    }
    // Microphone sample n (of the window) against reference sample n - lag; both deques end
    // at the same moment.
    const std::size_t referenceEnd = reference_.size();
    std::array<double, 2 * kSearched + 3> correlation{};
    double microphoneEnergy = 0;
    for (std::size_t n = 0; n < window_; ++n) {
        const double value = microphone_[n];
        microphoneEnergy += value * value;
    }
    double referenceEnergy = 0;
    for (std::size_t n = 0; n < window_; ++n) {
        // The reference's energy is taken at the rounded coarse lag only, not at each lag
        // searched.
        const double value =
            reference_[referenceEnd - window_ - static_cast<std::size_t>(centre) + n];
        referenceEnergy += value * value;
    }
    for (int k = 0; k < static_cast<int>(correlation.size()); ++k) {
        const long lag = centre - kSearched - 1 + k;
        const std::size_t start = referenceEnd - window_ - static_cast<std::size_t>(lag);
        double sum = 0;
        for (std::size_t n = 0; n < window_; ++n) {
            sum += static_cast<double>(microphone_[n]) * reference_[start + n];
        }
        correlation[static_cast<std::size_t>(k)] = sum;
    }
    // The peak is sought among entries 1 to 7 only, so it has a neighbour on both sides. Absolute
    // values let an echo of either polarity count.
    std::size_t best = 1;
    for (std::size_t k = 1; k + 1 < correlation.size(); ++k) {
        if (std::abs(correlation[k]) > std::abs(correlation[best])) {
            best = k;
        }
    }
    const double peak = std::abs(correlation[best]);
    // With kClear 0.3 the peak must reach 0.3·sqrt(microphone energy · reference energy), and
    // silence on either side yields nothing.
    if (microphoneEnergy <= 0 || referenceEnergy <= 0 ||
        peak < kClear * std::sqrt(microphoneEnergy * referenceEnergy)) {
        return std::nullopt;
    }
    const double before = std::abs(correlation[best - 1]);
    const double after = std::abs(correlation[best + 1]);
    // A neighbour as large as the peak means a flat top, or a peak at entry 0 or 8 beyond the lags
    // searched, which best never takes; both are rejected.
    if (before >= peak || after >= peak) {
        return std::nullopt;
    }
    const double curvature = before - 2 * peak + after;
    // This is the vertex of the parabola through the three values, within ±0.5. For example,
    // before 0.5, peak 1 and after 0.7 give curvature −0.8 and shift 0.125, towards the larger
    // neighbour.
    const double shift = curvature < 0 ? 0.5 * (before - after) / curvature : 0;
    // Entry best maps back to lag centre − 4 + best: centre 100, best 5 and shift 0.125 give
    // 101.125.
    return static_cast<double>(centre - kSearched - 1) + static_cast<double>(best) + shift;
}

std::optional<double> EchoLagMeter::lagAnywhere() const {
    const std::size_t windowDecimated = window_ / kDecimation;
    // The reach shrinks by the search margin so that lagNear can still search around the coarse
    // lag. Window 4800 and reach 9600 give 1200 decimated window samples and 2399 decimated lags.
    const std::size_t reachDecimated = (reach_ - kSearched - 1) / kDecimation;
    const std::size_t referenceSpan = kDecimation * (windowDecimated + reachDecimated);
    if (microphone_.size() < window_ ||
        reference_.size() < window_ + reachDecimated * kDecimation || windowDecimated == 0 ||
        reachDecimated < 2) {
        return std::nullopt;
    }
    // Each group of kDecimation samples is summed without scaling. That puts the same factor on
    // every lag, so the ratios compared below are unchanged.
    const auto decimate = [](const std::deque<float>& from, std::size_t start, std::size_t count) {
        std::vector<float> decimated(count);
        for (std::size_t i = 0; i < count; ++i) {
            float sum = 0;
            for (std::size_t j = 0; j < kDecimation; ++j) {
                sum += from[start + kDecimation * i + j];
            }
            decimated[i] = sum;
        }
        return decimated;
    };
    // Microphone sample n of the window against reference sample n - lag, as in lagNear; the
    // decimated reference's sample k + reachDecimated - lag pairs with the microphone's k.
    const std::vector<float> heard =
        decimate(microphone_, microphone_.size() - window_, windowDecimated);
    // When the window is not a multiple of kDecimation, the last few samples are left out, so the
    // decimated microphone and reference end at the same moment.
    const std::size_t referenceEnd = reference_.size() - window_ + kDecimation * windowDecimated;
    const std::vector<float> played =
        decimate(reference_, referenceEnd - referenceSpan, windowDecimated + reachDecimated);
    // Normalised by the reference's energy at each lag: a loud stretch of the agent's speech is
    // not a better match.
    double energy = 0;
    // This is the energy of the reference stretch paired at lag 0. Each later lag slides the
    // stretch one decimated sample earlier, adding the entering sample and removing the leaving
    // one, floored at zero against rounding.
    for (std::size_t k = reachDecimated; k < played.size(); ++k) {
        energy += static_cast<double>(played[k]) * played[k];
    }
    std::vector<double> match(reachDecimated + 1);
    for (std::size_t lag = 0; lag <= reachDecimated; ++lag) {
        const std::size_t start = reachDecimated - lag;
        if (lag > 0) {
            const double entering = played[start];
            const double leaving = played[start + windowDecimated];
            energy = std::max(energy + entering * entering - leaving * leaving, 0.0);
        }
        float sum = 0;
        for (std::size_t k = 0; k < windowDecimated; ++k) {
            sum += heard[k] * played[start + k];
        }
        match[lag] = energy > 0 ? std::abs(static_cast<double>(sum)) / std::sqrt(energy) : 0;
    }
    // max_element takes the first of equal maxima.
    const auto best =
        static_cast<std::size_t>(std::max_element(match.begin(), match.end()) - match.begin());
    double rival = 0;
    for (std::size_t lag = 0; lag < match.size(); ++lag) {
        // Rivals are lags more than two decimated samples from the best, so the best's own
        // shoulders don't count against it. The best must beat them by kUnique, 1.5 times.
        if (lag + 2 < best || lag > best + 2) {
            rival = std::max(rival, match[lag]);
        }
    }
    if (match[best] <= 0 || match[best] < kUnique * rival) {
        return std::nullopt;
    }
    // Decimated lag 25 becomes coarse 100. Lag 0 becomes coarse 0, which lagNear rejects.
    return lagNear(static_cast<double>(best * kDecimation));
}

}  // namespace voicedock
