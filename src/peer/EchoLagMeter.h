#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace voicedock {

// Measures where the speaker's echo sits in the microphone's audio, relative to the reference
// it was paired with, to a fraction of a sample and without waiting for an adaptive filter to
// follow: the cross-correlation of the two (each first differenced, which flattens speech's
// spectrum and sharpens the peak) at a few lags around a coarse estimate, over the last
// window of frames, with a parabola through the best lag and its neighbours.
class EchoLagMeter {
  public:
    // `window`: samples correlated; `reach`: the largest lag asked for.
    EchoLagMeter(std::size_t window, std::size_t reach) : window_(window), reach_(reach) {}

    // One frame of the microphone and the reference paired with it, of one size.
    void add(std::span<const std::int16_t> microphone, std::span<const std::int16_t> reference);

    // The lag (the echo is `lag` samples later than the reference) near `coarse`, when the
    // correlation there is clear: normalised to at least `kClear` and a peak within the lags
    // searched. Nothing while the window is not yet full.
    std::optional<double> lagNear(double coarse) const;

    // The lag of the clearest correlation anywhere within the reach, refined as lagNear does:
    // finds an echo that moved out of lagNear's reach at once (the sound server dropped or
    // repeated a stretch of audio). The search runs on both signals decimated by kDecimation
    // (a millisecond or two for a 200 ms reach, so it is for when the echo is lost, not for
    // every look), and the best lag must stand out from every other by kUnique: speech's
    // pitch makes lesser peaks a period away.
    std::optional<double> lagAnywhere() const;

    static constexpr double kClear = 0.3;
    static constexpr int kSearched = 3;
    static constexpr std::size_t kDecimation = 4;
    static constexpr double kUnique = 1.5;

  private:
    const std::size_t window_;
    const std::size_t reach_;
    std::deque<float> microphone_;
    std::deque<float> reference_;
    float lastMicrophone_ = 0;
    float lastReference_ = 0;
};

}  // namespace voicedock
