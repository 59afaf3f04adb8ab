/*
 * Drives the real caption list in a rendered panel to check how it follows new text. The fixture
 * goes live, adds eight long captions, shows a 360x640 panel, and reads positions from named
 * items: the list's contentY, the end marker's offset, the following property and the jump
 * button's visibility. The tests scroll by setting contentY, add captions, resize or click, and
 * then render before measuring. Positions are compared within 1 point.
 */
#include "ui/PanelTest.h"

#include <gmock/gmock.h>
#include <QTest>

#include <string>

namespace voicedock::testing {
namespace {

class CaptionListFollowingTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        // goLive's peer is kept so that each addCaption can push events after setup.
        peer = &goLive();
        for (int i = 0; i < 8; ++i) {
            addCaption("A longer caption, number " + std::to_string(i) +
                       ", wrapped over more than one line of the list.");
        }
        showPanel({360, 640});
        list = item("captionListView");
        ASSERT_TRUE(list);
    }

    void addCaption(const std::string& text) {
        const std::string id = "item-" + std::to_string(++captions);
        // Odd counts become user captions and even counts agent captions, each with its own item
        // ID.
        peer->event(captions % 2 ? userDone(id, text) : agentDone(id, text));
        settle();
    }

    double contentY() const { return list->property("contentY").toDouble(); }
    void scrollBy(double delta) {
        // Setting contentY stands in for the user scrolling; render lets the list report its new
        // bounds before the test reads the state.
        list->setProperty("contentY", contentY() + delta);
        render();
    }
    // How far the end marker sits below the visible area's bottom edge.
    double endMarkerBelowBottom() const {
        const auto* marker = item("captionEnd");
        // The marker's bottom edge is mapped into the list's coordinates, so 0 means the marker
        // sits exactly on the list's bottom edge.
        return marker->mapToItem(list, QPointF(0, marker->height())).y() - list->height();
    }
    bool following() const { return item("captionList")->property("following").toBool(); }
    bool jumpShown() const { return item("jumpToLatest")->isVisible(); }

    FakePeer* peer = nullptr;
    QQuickItem* list = nullptr;
    int captions = 0;
};

TEST_F(CaptionListFollowingTest, TheListKeepsToTheNewestTextWhileFollowing) {
    EXPECT_TRUE(following());
    EXPECT_NEAR(endMarkerBelowBottom(), 0, 1);
    EXPECT_FALSE(jumpShown());

    addCaption("One more caption at the end.");
    render();
    EXPECT_NEAR(endMarkerBelowBottom(), 0, 1);

    // The live caption growing word by word counts as new text.
    peer->event(agentDelta("live", "The agent"));
    // Every delta extends the same live caption, and after each render the end marker must still
    // sit at the bottom.
    for (const char* word : {" keeps", " talking", " and", " the", " caption", " wraps", " onto",
                             " a", " second", " and", " third", " line", " of", " text."}) {
        peer->event(agentDelta("live", word));
        render();
        EXPECT_NEAR(endMarkerBelowBottom(), 0, 1) << word;
    }
    EXPECT_TRUE(following());
}

TEST_F(CaptionListFollowingTest, ScrollingBackStopsFollowingAndTheJumpButtonBringsItBack) {
    // 120 points back is far enough to stop following and show the jump button.
    scrollBy(-120);
    EXPECT_FALSE(following());
    EXPECT_TRUE(jumpShown());
    const double readingAt = contentY();

    addCaption("A caption that arrives while reading back.");
    render();
    EXPECT_EQ(contentY(), readingAt);
    EXPECT_TRUE(jumpShown());

    // A resize while reading back does not scroll either.
    resize({360, 660});
    EXPECT_EQ(contentY(), readingAt);
    EXPECT_FALSE(following());

    const QQuickItem* jump = item("jumpToLatest");
    const QPointF centre = jump->mapToScene(QPointF(jump->width() / 2, jump->height() / 2));
    // The click lands at the button's centre in scene coordinates, so it goes through the view
    // just as a real click would.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    render();
    EXPECT_TRUE(following());
    EXPECT_FALSE(jumpShown());
    EXPECT_NEAR(endMarkerBelowBottom(), 0, 1);
}

TEST_F(CaptionListFollowingTest, AResizeThatBringsTheEndWithinReachResumesFollowing) {
    scrollBy(-120);
    ASSERT_FALSE(following());
    ASSERT_TRUE(jumpShown());
    const double readingAt = contentY();
    // The list grows by 110 points, its content stays: the padded end, 138 points below the
    // visible area, comes within 28 of it.
    const double listHeight = list->height();
    // 138 - 110 = 28 points, close enough that following resumes without any scroll.
    resize({360, 750});
    ASSERT_NEAR(list->height(), listHeight + 110, 1);
    EXPECT_EQ(contentY(), readingAt);
    EXPECT_TRUE(following());
    EXPECT_FALSE(jumpShown());
}

TEST_F(CaptionListFollowingTest, ScrollingBackToTheEndByHandResumesFollowing) {
    scrollBy(-120);
    ASSERT_FALSE(following());
    // 20 points short of the marker, 38 of the list's padded end: still reading.
    scrollBy(100);
    EXPECT_FALSE(following());
    // 28 points from the padded end.
    scrollBy(10);
    EXPECT_TRUE(following());
    EXPECT_FALSE(jumpShown());

    addCaption("Followed again.");
    render();
    EXPECT_NEAR(endMarkerBelowBottom(), 0, 1);
}

}  // namespace
}  // namespace voicedock::testing
