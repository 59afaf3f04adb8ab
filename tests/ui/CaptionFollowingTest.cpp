/*
 * Tests CaptionFollowing, the scroll state of the caption list, which decides whether the list
 * keeps to its newest text. appeared() sets the visible height, and boundsReported() feeds
 * successive reports of the content's position, which can stop or resume following. Events such as
 * a revised last caption, a resize or the jump button answer with either Scroll::toEnd or
 * Scroll::stay. The cases trace the thresholds: a backward move of more than 0.5 points and an end
 * 36 or more points away.
 */
#include "ui/CaptionFollowing.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace voicedock::ui {
namespace {

using Bounds = CaptionFollowing::Bounds;
using Scroll = CaptionFollowing::Scroll;

TEST(CaptionFollowingTest, BoundsReportsStopAndResumeFollowing) {
    struct Case {
        const char* what;
        std::vector<std::optional<Bounds>> reports;
        bool following;
    };
    // The visible area is 200 points high.
    const std::vector<Case> cases = {
        {"the end within 36 points follows", {Bounds{-100, 235}}, true},
        {"a first report far from the end has nothing to compare with", {Bounds{0, 500}}, true},
        {"scrolling back 0.5 points keeps following",
         {Bounds{-300, 300}, Bounds{-299.5, 300.5}},
         true},
        {"scrolling back 0.6 points stops following",
         {Bounds{-300, 300}, Bounds{-299.4, 300.6}},
         false},
        {"scrolling back with the end 35.9 points away keeps following",
         {Bounds{-300, 230}, Bounds{-290, 235.9}},
         true},
        {"scrolling back with the end exactly 36 points away stops following",
         {Bounds{-300, 230}, Bounds{-290, 236}},
         false},
        {"scrolling forward never stops following", {Bounds{-100, 500}, Bounds{-200, 400}}, true},
        {"coming near the end again resumes",
         {Bounds{-300, 300}, Bounds{-200, 400}, Bounds{-364, 236}, Bounds{-400, 200}},
         true},
        {"content shorter than the visible area always follows",
         {Bounds{-300, 300}, Bounds{-200, 400}, Bounds{0, 120}},
         true},
        {"absent reports change nothing",
         {Bounds{-300, 300}, std::nullopt, Bounds{-200, 400}, std::nullopt},
         false},
        {"an absent report keeps the previous top",
         {Bounds{-300, 300}, std::nullopt, Bounds{-299.5, 300.5}},
         true},
    };
    for (const auto& [what, reports, following] : cases) {
        CaptionFollowing state;
        // appeared must come first in each case: it sets the 200-point height that the reports are
        // measured against.
        EXPECT_EQ(state.appeared(200), Scroll::toEnd);
        for (const auto& report : reports) {
            // std::nullopt stands for an absent report, which changes neither the following state
            // nor the remembered top.
            state.boundsReported(report);
        }
        EXPECT_EQ(state.following(), following) << what;
    }
}

// A new caption and a resize scroll to the end only while the list is following. A resize still
// records its new height when it does not scroll. The jump button always scrolls and resumes
// following.
TEST(CaptionFollowingTest, NewTextAndResizesScrollOnlyWhileFollowing) {
    CaptionFollowing state;
    EXPECT_TRUE(state.following());
    EXPECT_FALSE(state.previousTop());
    EXPECT_EQ(state.viewportHeight(), 0);

    EXPECT_EQ(state.appeared(200), Scroll::toEnd);
    EXPECT_EQ(state.viewportHeight(), 200);
    EXPECT_EQ(state.lastCaptionRevised(), Scroll::toEnd);
    EXPECT_EQ(state.viewportResized(180), Scroll::toEnd);

    // The top moves from -300 to -200, a step of 100 points back, while the end is 200 points
    // away, so following stops.
    state.boundsReported(Bounds{-300, 300});
    state.boundsReported(Bounds{-200, 400});
    ASSERT_FALSE(state.following());
    EXPECT_EQ(state.previousTop(), -200);
    EXPECT_EQ(state.lastCaptionRevised(), Scroll::stay);
    EXPECT_EQ(state.viewportResized(260), Scroll::stay);
    EXPECT_EQ(state.viewportHeight(), 260);
    EXPECT_FALSE(state.following());

    EXPECT_EQ(state.jumpPressed(), Scroll::toEnd);
    EXPECT_TRUE(state.following());
    EXPECT_EQ(state.lastCaptionRevised(), Scroll::toEnd);
}

// appeared scrolls to the end even while the list is not following, but it leaves the following
// state as it was.
TEST(CaptionFollowingTest, AppearingScrollsToTheEndEvenWhenReadingBack) {
    CaptionFollowing state;
    state.boundsReported(Bounds{-300, 300});
    state.boundsReported(Bounds{-200, 400});
    ASSERT_FALSE(state.following());
    EXPECT_EQ(state.appeared(200), Scroll::toEnd);
    EXPECT_FALSE(state.following());
}

}  // namespace
}  // namespace voicedock::ui
