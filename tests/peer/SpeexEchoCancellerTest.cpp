#include "AudioPads.h"
#include "peer/gst/EchoReference.h"
#include "peer/gst/SpeexEchoCanceller.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace voicedock::gst {
namespace {

constexpr int kRate = 48000;
// The microphone's buffers, as the sound server delivers them.
constexpr std::size_t kBufferSamples = 960;
constexpr GstClockTime kBuffer = 20 * GST_MSECOND;

// A speaker and a microphone that hears it `echoDelay` samples late, at half its level, with the
// canceller on the microphone's pad; the speaker plays broadband noise, always 200 ms ahead of
// the microphone, and the reference dates it by its buffers' times (no latency).
class EchoPath {
  public:
    explicit EchoPath(SpeexEchoCanceller::Settings settings)
        : reference_(std::make_shared<EchoReference>(kRate)),
          speaker_(kRate),
          microphone_(kRate, [this](GstBuffer* buffer) { heard(buffer); }) {
        EchoReference::tap(speaker_.source(), reference_);
        SpeexEchoCanceller::tap(microphone_.source(),
                                std::make_shared<SpeexEchoCanceller>(settings, reference_));
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 3000);
        played_.resize(60 * kRate);
        for (auto& sample : played_) {
            sample = static_cast<std::int16_t>(std::clamp(noise(random), -32000.0, 32000.0));
        }
    }

    // The next `seconds` with the echo `echoDelay` samples late: the residual echo's power
    // against the echo's, in dB.
    double run(double seconds, std::int64_t echoDelay) { return run(seconds, echoDelay, true); }

    // The next `seconds` with the microphone muted at the sound server (it captures digital
    // silence): the energy the canceller passes on.
    double runMuted(double seconds) {
        run(seconds, 0, false);
        return residual_;
    }

  private:
    double run(double seconds, std::int64_t echoDelay, bool heard) {
        residual_ = 0;
        echo_ = 0;
        const auto buffers =
            static_cast<std::size_t>(std::lround(seconds * kRate)) / kBufferSamples;
        std::vector<std::int16_t> samples(kBufferSamples);
        for (std::size_t b = 0; b < buffers; ++b, first_ += kBufferSamples) {
            const GstClockTime capturedAt = gst_util_uint64_scale_int(first_, GST_SECOND, kRate);
            while (playedUntil_ < first_ + kRate / 5) {
                const std::span<const std::int16_t> next(played_.data() + playedUntil_,
                                                         kBufferSamples);
                speaker_.push(gst_util_uint64_scale_int(playedUntil_, GST_SECOND, kRate), kBuffer,
                              next);
                playedUntil_ += kBufferSamples;
            }
            for (std::size_t i = 0; i < kBufferSamples; ++i) {
                const auto n = static_cast<std::int64_t>(first_ + i) - echoDelay;
                samples[i] = static_cast<std::int16_t>(heard && n >= 0 ? played_[n] / 2 : 0);
                echo_ += static_cast<double>(samples[i]) * samples[i];
            }
            microphone_.push(capturedAt, kBuffer, samples);
        }
        return 10 * std::log10(residual_ / echo_);
    }

    void heard(GstBuffer* buffer) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
            for (std::size_t i = 0; i < map.size / sizeof(std::int16_t); ++i) {
                residual_ += static_cast<double>(samples[i]) * samples[i];
            }
            gst_buffer_unmap(buffer, &map);
        }
    }

    std::shared_ptr<EchoReference> reference_;
    testing::AudioPads speaker_;
    testing::AudioPads microphone_;
    std::vector<std::int16_t> played_;
    std::size_t first_ = 0;
    std::size_t playedUntil_ = 0;
    double residual_ = 0;
    double echo_ = 0;
};

// The filter alone: the suppression after it would hide a path the filter lost.
constexpr SpeexEchoCanceller::Settings kFilterAlone{.rate = kRate, .suppressResidue = false};

TEST(SpeexEchoCancellerTest, AnEchoThatMovesAtOnceIsCancelledAgainWithinAFewLooks) {
    EchoPath path(kFilterAlone);
    path.run(5, 3000);
    const double settled = path.run(1, 3000);
    // On this noise a filter of 200 ms takes out about 15 dB within seconds.
    EXPECT_LT(settled, -12);
    // The sound server dropped 20 ms: the echo comes that much sooner, far from the filter's
    // taps. Left to relearn the path, the filter leaves it whole over the next half second.
    path.run(0.3, 2040);
    EXPECT_LT(path.run(0.5, 2040), settled + 3);
}

TEST(SpeexEchoCancellerTest, TheMicrophoneIsNeverPairedWithWhatWasHeardBeforeItsCapture) {
    EchoPath path(kFilterAlone);
    path.run(5, 3000);
    const double settled = path.run(1, 3000);
    // 20 ms later: moving the reference to match would pair the microphone with audio heard
    // 20 ms before it, and a path shorter than that would then be out of the filter's reach.
    // The filter learns the longer path itself.
    path.run(3, 3960);
    // Which is what comes next: the echo is back within a few looks.
    path.run(0.3, 500);
    EXPECT_LT(path.run(0.5, 500), settled + 3);
}

TEST(SpeexEchoCancellerTest, WhatTheFilterHasYetToLearnIsSuppressedWithinAFewHundredMilliseconds) {
    // The path grows 20 ms longer at once, which the filter must learn itself (the microphone is
    // never paired with audio heard before its capture): alone it leaves the echo nearly whole
    // for seconds; the suppression after it takes it down once its own filter has found the path.
    for (const bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed ? "suppressed" : "the filter alone");
        EchoPath path(SpeexEchoCanceller::Settings{.rate = kRate, .suppressResidue = suppressed});
        path.run(5, 3000);
        path.run(0.3, 3960);
        const double residual = path.run(0.5, 3960);
        if (suppressed) {
            EXPECT_LT(residual, -20);
        } else {
            EXPECT_GT(residual, -10);
        }
    }
}

TEST(SpeexEchoCancellerTest, AMicrophoneThatCapturesNothingSendsNothing) {
    // Muted at the sound server while the agent speaks: the filters' output alone would be their
    // estimate of the echo, the agent's own voice.
    for (const bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed ? "suppressed" : "the filter alone");
        EchoPath path(SpeexEchoCanceller::Settings{.rate = kRate, .suppressResidue = suppressed});
        path.run(5, 3000);
        const double settled = path.run(1, 3000);
        EXPECT_EQ(path.runMuted(0.5), 0);
        // And the echo is cancelled as before once the microphone hears again.
        path.run(1, 3000);
        EXPECT_LT(path.run(1, 3000), settled + 3);
    }
}

}  // namespace
}  // namespace voicedock::gst
