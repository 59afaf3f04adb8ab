/*
 * Checks that CallStatus::of turns a VoiceCallPhase and the muted flag into one whole CallStatus
 * value: a copy key, a symbol name and a StatusTone. Each row is compared with a single EXPECT_EQ,
 * so the key, the symbol and the tone must all match.
 */
#include "ui/CallStatus.h"

#include <gtest/gtest.h>

#include <vector>

namespace voicedock::ui {
namespace {

using Key = VoiceCopy::Key;
using Phase = VoiceCallPhase;

TEST(CallStatusTest, EachPhaseHasItsTextSymbolAndColour) {
    struct Case {
        Phase phase;
        bool muted;
        CallStatus expected;
    };
    // Muting changes only the listening row, to the muted key and the mic.slash symbol, while a
    // muted thinking phase keeps its own status. Of these rows, only speaking uses the signal
    // tone, and only microphoneUnavailable and disconnected use errorInk.
    const std::vector<Case> cases = {
        {Phase::ready, false, {Key::ready, "mic.slash", StatusTone::secondary}},
        {Phase::connecting,
         false,
         {Key::connecting, "arrow.triangle.2.circlepath", StatusTone::secondary}},
        {Phase::listening, false, {Key::listening, "mic", StatusTone::secondary}},
        {Phase::listening, true, {Key::muted, "mic.slash", StatusTone::secondary}},
        {Phase::thinking, false, {Key::thinking, "ellipsis", StatusTone::secondary}},
        {Phase::thinking, true, {Key::thinking, "ellipsis", StatusTone::secondary}},
        {Phase::speaking, false, {Key::speaking, "waveform", StatusTone::signal}},
        {Phase::reconnecting,
         false,
         {Key::reconnecting, "arrow.triangle.2.circlepath", StatusTone::secondary}},
        {Phase::microphoneUnavailable,
         false,
         {Key::microphoneUnavailable, "mic.slash", StatusTone::errorInk}},
        {Phase::disconnected,
         false,
         {Key::disconnected, "exclamationmark.circle", StatusTone::errorInk}},
        {Phase::ended, false, {Key::ended, "phone.down", StatusTone::secondary}},
    };
    for (const auto& [phase, muted, expected] : cases) {
        // The phase, written by toString, and the muted flag label a failing row, since the table
        // alone would not say which row failed.
        EXPECT_EQ(CallStatus::of(phase, muted), expected) << toString(phase) << " " << muted;
    }
}

}  // namespace
}  // namespace voicedock::ui
