/*
 * Checks the dock geometry. frame scales a dock rectangle from its viewport's units onto the host
 * window's bounds, each axis on its own. It rounds outward, clips to the host, and measures y
 * upward from the primary screen's top. integral rounds a rectangle outward, and PrimaryScreen
 * converts between root, window-server and screen coordinates, shown with a primary output placed
 * below a secondary so that y goes negative.
 */
#include "dock/DockGeometry.h"
#include "dock/PrimaryScreen.h"

#include <gtest/gtest.h>

namespace voicedock::dock {
namespace {

// left and top are offsets inside the viewport, in the same units as its width and height.
DockRect dockOf(double left,
                double top,
                double width,
                double height,
                double viewportWidth,
                double viewportHeight) {
    DockRect dock;
    dock.left = left;
    dock.top = top;
    dock.width = width;
    dock.height = height;
    dock.viewportWidth = viewportWidth;
    dock.viewportHeight = viewportHeight;
    return dock;
}

struct FrameCase {
    const char* name;
    DockRect dock;
    Rect hostBounds;
    double primaryTop;
    Rect expected;
};

TEST(DockGeometryTest, FramesMatchTheWorkedExamples) {
    // In the first case the scale is 1, so the dock starts at host x 100 + 900 = 1000 and its
    // bottom is at 50 + 400 = 450, giving y 1117 − 450 = 667. At half scale the dock spans x 50.5
    // to 200.5 and y 25.5 to 226, so the frame is 900 − 226 = 674 with edges rounded outward to
    // 151 by 201.
    const FrameCase cases[] = {
        {"same scale, dock at the top right", dockOf(900, 0, 300, 400, 1200, 800),
         Rect{100, 50, 1200, 800}, 1117, Rect{1000, 667, 300, 400}},
        {"dock to the bottom edge is flush with the window's bottom",
         dockOf(600, 0, 400, 600, 1000, 600), Rect{200, 100, 1000, 600}, 982,
         Rect{800, 282, 400, 600}},
        {"half scale rounds outward", dockOf(101, 51, 300, 401, 2000, 1400), Rect{0, 0, 1000, 700},
         900, Rect{50, 674, 151, 201}},
        {"each axis scales on its own", dockOf(100, 100, 200, 200, 1000, 1000),
         Rect{0, 0, 2000, 500}, 1000, Rect{200, 850, 400, 100}},
        {"a host on an output above the primary has a negative y", dockOf(0, 0, 100, 100, 800, 600),
         Rect{0, -600, 800, 600}, 1080, Rect{0, 1580, 100, 100}},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(frame(c.dock, c.hostBounds, c.primaryTop), c.expected) << c.name;
    }
}

TEST(DockGeometryTest, TheFrameStaysWithinTheHostWindow) {
    // A 301-wide dock at x 700 reaches 1001 in a 1000-wide host, so it is clipped to 300 by 600
    // and lands at y 1080 − 600 = 480. The third case's 800-wide scaled dock starts at 10 + 400 =
    // 410 and keeps only the 400 units left inside the host.
    const FrameCase cases[] = {
        {"a one-unit overhang at the host's scale", dockOf(700, 0, 301, 601, 1000, 600),
         Rect{0, 0, 1000, 600}, 1080, Rect{700, 480, 300, 600}},
        {"a one-unit overhang of a tiny viewport covers the window, no more",
         dockOf(0, 0, 1.001, 1.001, 0.001, 0.001), Rect{100, 50, 1200, 800}, 1080,
         Rect{100, 230, 1200, 800}},
        {"past the right edge of a window above the primary", dockOf(0.5, 0, 1, 1, 1, 1),
         Rect{10, -600, 800, 600}, 1080, Rect{410, 1080, 400, 600}},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(frame(c.dock, c.hostBounds, c.primaryTop), c.expected) << c.name;
    }
    // A dock that lies wholly past the window's edge gives no frame.
    EXPECT_EQ(frame(dockOf(1, 0, 0.5, 0.5, 0.5, 0.5), Rect{0, 0, 1000, 600}, 1080), std::nullopt);
    EXPECT_EQ(frame(dockOf(0, 1, 0.5, 0.5, 0.5, 0.5), Rect{0, 0, 1000, 600}, 1080), std::nullopt);
}

TEST(DockGeometryTest, IntegralRoundsLowEdgesDownAndHighEdgesUp) {
    EXPECT_EQ(integral(Rect{50.5, 674, 150, 200.5}), (Rect{50, 674, 151, 201}));
    // Negative values round the same way: the low edge −1.25 goes down to −2 and the high edge
    // −0.25 up to 0, giving height 2.
    EXPECT_EQ(integral(Rect{-0.5, -1.25, 1, 1}), (Rect{-1, -2, 2, 2}));
    EXPECT_EQ(integral(Rect{3, 4, 5, 6}), (Rect{3, 4, 5, 6}));
}

// A secondary output of 1280×1024 above a primary 1920×1080 output: in the root window the
// secondary is at (0, 0) and the primary below it at (0, 1024).
constexpr PrimaryScreen kPrimaryBelowSecondary{Rect{0, 1024, 1920, 1080}};

TEST(DockGeometryTest, RootRectanglesOnAnOutputAboveThePrimaryHaveNegativeWindowServerY) {
    EXPECT_EQ(kPrimaryBelowSecondary.top(), 1080);
    // windowServerFromRoot subtracts the primary's root y of 1024, so root y 200 becomes −824 and
    // 1124 becomes 100.
    EXPECT_EQ(kPrimaryBelowSecondary.windowServerFromRoot(Rect{100, 200, 800, 600}),
              (Rect{100, -824, 800, 600}));
    EXPECT_EQ(kPrimaryBelowSecondary.windowServerFromRoot(Rect{100, 1124, 800, 600}),
              (Rect{100, 100, 800, 600}));
}

TEST(DockGeometryTest, AFrameOnTheSecondaryOutputLandsOverTheDockInRootCoordinates) {
    // The host window fills the secondary output; the dock is its bottom-right quarter.
    const Rect hostRoot{0, 0, 1280, 1024};
    const DockRect dock = dockOf(640, 512, 640, 512, 1280, 1024);
    const Rect hostWindowServer = kPrimaryBelowSecondary.windowServerFromRoot(hostRoot);
    const auto panel = frame(dock, hostWindowServer, kPrimaryBelowSecondary.top());
    ASSERT_TRUE(panel);
    // The host's window-server bounds are {0, −1024, 1280, 1024}. Its lower-right quarter ends at
    // y 0 and so flips to 1080 − 0 = 1080, which rootFromScreen maps back to root y 512.
    EXPECT_EQ(panel, (Rect{640, 1080, 640, 512}));
    EXPECT_EQ(kPrimaryBelowSecondary.rootFromScreen(*panel), (Rect{640, 512, 640, 512}));
}

TEST(DockGeometryTest, ConversionsRoundTrip) {
    const PrimaryScreen screens[] = {
        PrimaryScreen{Rect{0, 0, 1024, 768}},
        kPrimaryBelowSecondary,
        PrimaryScreen{Rect{1280, 200, 1920, 1080}},
    };
    const Rect root{37, -90, 300, 411};
    for (const PrimaryScreen& screen : screens) {
        EXPECT_EQ(screen.rootFromScreen(screen.screenFromRoot(root)), root);
        EXPECT_EQ(screen.rootFromWindowServer(screen.windowServerFromRoot(root)), root);
    }
    // With the primary at the root's origin the screen's y is the distance of the bottom
    // edge from the primary's bottom.
    EXPECT_EQ(screens[0].screenFromRoot(Rect{10, 100, 50, 68}), (Rect{10, 600, 50, 68}));
}

}  // namespace
}  // namespace voicedock::dock
