#include "AudioPads.h"
#include "peer/gst/EchoReference.h"
#include "peer/gst/EchoReferenceReader.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace voicedock::gst {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrame = kRate / 100;
constexpr GstClockTime kBuffer = 20 * GST_MSECOND;

// What the speaker plays: a few tones, known at any moment (seconds), not only at samples.
double played(double seconds) {
    double value = 0;
    for (const double hertz : {310.0, 1130.0, 2710.0, 5090.0}) {
        value += 4000 * std::sin(2 * M_PI * hertz * seconds + hertz);
    }
    return value;
}

// The speaker's branch as the echo reference taps it: every buffer passes the tap at once.
class SpeakerBranch {
  public:
    explicit SpeakerBranch(const std::shared_ptr<EchoReference>& reference) : pads_(kRate) {
        EchoReference::tap(pads_.source(), reference);
    }

    // The buffers' times stray from their sample count by this much (the jitter buffer follows
    // the far side's clock); what is played stays back to back.
    void setStray(std::function<GstClockTime(GstClockTime)> stray) { stray_ = std::move(stray); }

    // Plays on until `until`.
    void playUntil(GstClockTime until) {
        for (; next_ < until; next_ += kBuffer) {
            const auto first = gst_util_uint64_scale_int(next_, kRate, GST_SECOND);
            const auto count = gst_util_uint64_scale_int(kBuffer, kRate, GST_SECOND);
            std::vector<std::int16_t> samples(count);
            for (std::size_t i = 0; i < count; ++i) {
                samples[i] = static_cast<std::int16_t>(
                    std::lround(played(static_cast<double>(first + i) / kRate)));
            }
            pads_.push(next_ + stray_(next_), kBuffer, samples);
        }
    }

  private:
    testing::AudioPads pads_;
    GstClockTime next_ = 0;
    std::function<GstClockTime(GstClockTime)> stray_ = [](GstClockTime) { return GstClockTime{0}; };
};

// How far a frame read from the reference is from what was played where the reader says it
// read (dB below the frame's power).
double mismatch(std::span<const std::int16_t> frame, double firstSecond, double ratio) {
    double error = 0;
    double power = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const double expected = played(firstSecond + static_cast<double>(i) * ratio / kRate);
        error += (frame[i] - expected) * (frame[i] - expected);
        power += expected * expected;
    }
    return 10 * std::log10(error / power);
}

// Reads a frame every 10 ms of capture, 100 ms behind the speaker, for `seconds`; `ratioAt`
// gives each frame's ratio. Fails on a frame that is not what was played where the reader
// read (`offset()` before the frame says where).
void readAlong(EchoReferenceReader& reader,
               SpeakerBranch& speaker,
               GstClockTime from,
               double seconds,
               const std::function<double(int)>& ratioAt) {
    std::vector<std::int16_t> frame(kFrame);
    const int frames = static_cast<int>(seconds * 100);
    for (int n = 0; n < frames; ++n) {
        const GstClockTime capturedAt = from + static_cast<GstClockTime>(n) * 10 * GST_MSECOND;
        speaker.playUntil(capturedAt + 100 * GST_MSECOND);
        const double ratio = ratioAt(n);
        const double readFrom =
            static_cast<double>(static_cast<GstClockTimeDiff>(capturedAt) + reader.offset()) /
            GST_SECOND;
        reader.read(capturedAt, ratio, frame);
        // The first frames after a start carry the resampler's settling.
        if (n >= 5) {
            ASSERT_LT(mismatch(frame, readFrom, ratio), -50) << "frame " << n;
        }
    }
}

TEST(EchoReferenceReaderTest, AtOneToOneAFrameGetsWhatWasHeardWhenItWasCaptured) {
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    EchoReferenceReader reader(reference, kRate);
    readAlong(reader, speaker, GST_SECOND, 3, [](int) { return 1.0; });
    EXPECT_LE(std::abs(reader.offset()), GST_SECOND / kRate / 2);
}

TEST(EchoReferenceReaderTest, BufferTimesThatStrayLessThanTheSinkFollowsKeepTheSamplesBackToBack) {
    // The sink plays these back to back; so does the reference: the echo must not move by them.
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    speaker.setStray([](GstClockTime at) {
        return static_cast<GstClockTime>(
            (8.0 - 8.0 * std::cos(2 * M_PI * static_cast<double>(at) / GST_SECOND / 3)) *
            GST_MSECOND);
    });
    EchoReferenceReader reader(reference, kRate);
    readAlong(reader, speaker, GST_SECOND, 6, [](int) { return 1.0; });
    EXPECT_LE(std::abs(reader.offset()), GST_SECOND / kRate / 2);
}

TEST(EchoReferenceReaderTest, AStretchedReferenceFallsBehindSmoothlyAndExactly) {
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    EchoReferenceReader reader(reference, kRate);
    // 30 ppm for 10 s: 300 microseconds behind, without a dropped or repeated sample.
    readAlong(reader, speaker, GST_SECOND, 10, [](int) { return 1.0 - 30e-6; });
    EXPECT_NEAR(static_cast<double>(reader.offset()), -300e3, 1e9 / kRate);
}

TEST(EchoReferenceReaderTest, ARatioThatChangesEveryFrameKeepsThePhase) {
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    EchoReferenceReader reader(reference, kRate);
    // Across one to one and back, as a tracker correcting both ways does.
    readAlong(reader, speaker, GST_SECOND, 6,
              [](int n) { return 1.0 + 200e-6 * std::sin(n * 0.05); });
}

TEST(EchoReferenceReaderTest, AnEmptyFrameOrAWildRatioBreaksNothing) {
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    EchoReferenceReader reader(reference, kRate);
    reader.read(GST_SECOND, 1.0, {});
    reader.read(GST_SECOND + 10 * GST_MSECOND, 1.0, {});
    // A stretch of 1 % is followed exactly: a second of frames reads 10 ms further ahead.
    readAlong(reader, speaker, 2 * GST_SECOND, 1, [](int) { return 1.01; });
    EXPECT_NEAR(static_cast<double>(reader.offset()), 10e6, 1e9 / kRate);
    // Anything beyond is held at 1 %: a second at "0.5" is 10 ms, not 500 ms, behind.
    const GstClockTimeDiff before = reader.offset();
    std::vector<std::int16_t> frame(kFrame);
    for (int n = 0; n < 100; ++n) {
        const GstClockTime capturedAt =
            3 * GST_SECOND + static_cast<GstClockTime>(n) * 10 * GST_MSECOND;
        speaker.playUntil(capturedAt + 100 * GST_MSECOND);
        reader.read(capturedAt, 0.5, frame);
    }
    EXPECT_NEAR(static_cast<double>(reader.offset() - before), -10e6, 1e9 / kRate);
}

TEST(EchoReferenceReaderTest, ADelayMovesTheReadingAtOnceAndKeepsTheStretch) {
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    EchoReferenceReader reader(reference, kRate);
    const auto stretched = [](int) { return 1.0 - 50e-6; };
    readAlong(reader, speaker, GST_SECOND, 2, stretched);
    GstClockTimeDiff before = reader.offset();
    reader.delay(240);
    EXPECT_NEAR(static_cast<double>(reader.offset() - before), -5e6, 1);
    readAlong(reader, speaker, 3 * GST_SECOND, 2, stretched);
    before = reader.offset();
    reader.delay(-37);
    readAlong(reader, speaker, 5 * GST_SECOND, 2, stretched);
    // Still 50 ppm behind over those two seconds, from where the delay put it.
    EXPECT_NEAR(static_cast<double>(reader.offset() - before), 37e9 / kRate - 100e3, 1e9 / kRate);
}

TEST(EchoReferenceReaderTest, AGapInTheCaptureKeepsTheOffset) {
    auto reference = std::make_shared<EchoReference>(kRate);
    SpeakerBranch speaker(reference);
    EchoReferenceReader reader(reference, kRate);
    readAlong(reader, speaker, GST_SECOND, 4, [](int) { return 1.0 - 50e-6; });
    const GstClockTimeDiff before = reader.offset();
    // The microphone lost 75 ms: the reference runs on through the gap.
    readAlong(reader, speaker, GST_SECOND + 4075 * GST_MSECOND, 2, [](int) { return 1.0; });
    EXPECT_NEAR(static_cast<double>(reader.offset()), static_cast<double>(before), 1e9 / kRate);
    // And then 1.5 s: the reading starts afresh where it was, to the nearest sample.
    readAlong(reader, speaker, GST_SECOND + 7575 * GST_MSECOND, 1, [](int) { return 1.0; });
    EXPECT_NEAR(static_cast<double>(reader.offset()), static_cast<double>(before), 1e9 / kRate);
}

}  // namespace
}  // namespace voicedock::gst
