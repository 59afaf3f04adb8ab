/*
 * Drives CallWindow through its launch, its following of the host's window, dock and chrome
 * updates, and its quitting. The service, peers, microphone, window server and panel are faked,
 * and time moves only under a manual scheduler. The fixture builds the controller in makeWindow
 * and keeps raw pointers to the permission and panel it hands over, so tests can inspect them;
 * cadence must be set before makeWindow runs. Nothing happens until launch() calls
 * applicationDidFinishLaunching and drains the scheduler, and tests then advance by whole pass
 * intervals. Expected frames come from the dock scaled onto the host window: a 1200 × 800 viewport
 * on a 1200 × 800 window has scale 1, so the dock at (900, 0, 300, 400) lands at (100 + 900, 50 +
 * 0), which is kDockFrame.
 */
#include "app/CallWindow.h"
#include "app/FakePanel.h"
#include "async/ManualScheduler.h"
#include "call/FakeMicrophonePermission.h"
#include "call/FakePeer.h"
#include "call/FakeVoiceService.h"
#include "call/HostOutputCapture.h"
#include "call/MemoryUserDefaults.h"
#include "dock/FakeWindowServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using dock::HostWindowEntry;
using dock::Rect;

// The process the host windows belong to; entries with any other pid are passed over.
constexpr std::int32_t kHostPID = 4242;
constexpr std::uint32_t kHostWindow = 11;
constexpr std::uint32_t kOtherWindow = 12;

// A session grant aimed at the fake service; the URL literal must parse, since the result is
// dereferenced.
VoiceGrant grant() {
    VoiceGrant grant;
    grant.baseURL = *WebURL::parse("https://voice.test/api");
    grant.sessionID = "S1";
    grant.accessToken = "T0";
    grant.locale = "en";
    return grant;
}

// The dock over the right part of a 1200 × 800 viewport.
DockRect dock() {
    DockRect dock;
    dock.left = 900;
    dock.top = 0;
    dock.width = 300;
    dock.height = 400;
    dock.viewportWidth = 1200;
    dock.viewportHeight = 800;
    return dock;
}

// An entry on the ordinary layer and on screen; tests then change its layer, onScreen or pid to
// build windows that must be skipped.
HostWindowEntry hostWindow(std::uint32_t number, Rect bounds, std::int32_t pid = kHostPID) {
    return {pid, dock::kOrdinaryLayer, true, number, bounds};
}

class CallWindowTest : public ::testing::Test {
  public:
    // One host window on a 1920 × 1080 screen, alone in the stacking order, and a controller for
    // the default dock; the panel is only made at launch().
    void SetUp() override {
        windows.screen = dock::PrimaryScreen{Rect{0, 0, 1920, 1080}};
        windows.windows = {hostWindow(kHostWindow, {100, 50, 1200, 800})};
        windows.stacking = {kHostWindow};
        makeWindow(dock());
    }

    void TearDown() override {
        // The call's loops hold it: end it so that nothing outlives the test's scheduler.
        if (!controller->quitting()) {
            controller->quit();
        }
        // The fake permission's pending request is given up before the drain, so nothing waits on
        // it.
        permission->abandon();
        scheduler.runUntilIdle();
        // Destroyed between two drains, so work scheduled by its destruction still runs on a live
        // scheduler.
        controller.reset();
        scheduler.runUntilIdle();
    }

    // Builds a fresh controller; tests that need another cadence or launch dock call this again,
    // which replaces the old one. The permission fake is moved in, so afterwards only the raw
    // pointer kept here reaches it.
    void makeWindow(DockRect launchDock) {
        auto microphonePermission = std::make_unique<FakeMicrophonePermission>();
        permission = microphonePermission.get();
        controller = std::make_unique<CallWindow>(
            grant(), std::move(launchDock), kHostPID,
            CallWindow::Environment{
                .call =
                    {
                        .scheduler = scheduler,
                        .httpClient = FakeVoiceService::client(service),
                        .makePeer = FakePeerFactory::factory(peers),
                        .requestMicrophone = std::move(microphonePermission),
                        .microphoneDefaults = std::make_unique<MemoryUserDefaults>(
                            std::make_shared<MemoryUserDefaults::Values>()),
                        .preferredLanguages = {},
                        .bundle = ResourceBundle::main(),
                    },
                .writer = output.writer(),
                .windows = windows,
                .makePanel =
                    [this](std::shared_ptr<VoiceCall>, ui::VoiceHostStyle&,
                           std::function<void()> close) {
                        // Counts panels and keeps a pointer to the one the controller owns, so
                        // tests can read what was done to it.
                        ++panelsMade;
                        auto made = std::make_unique<FakePanel>(windows, std::move(close));
                        panel = made.get();
                        return made;
                    },
                .requestTermination =
                    [this] {
                        // Stands in for the application's exit: a request counts as an exit only
                        // when the controller answers now.
                        ++terminateRequests;
                        if (controller->applicationShouldTerminate() ==
                            CallWindow::TerminateReply::now) {
                            ++exits;
                        }
                    },
                .cadence = cadence,
            });
    }

  public:
    // Draining without advancing time runs the first pass, which is started by launching, but no
    // timed poll.
    void launch() {
        controller->applicationDidFinishLaunching();
        scheduler.runUntilIdle();
    }

    // The panel frame over the launch dock of the host window at (100, 50, 1200, 800).
    static constexpr Rect kDockFrame{1000, 50, 300, 400};

    // True when nothing lies between the panel and the host in the fake's stacking order.
    bool panelDirectlyAboveHost() {
        return windows.isDirectlyAbove(FakePanel::kNumber, kHostWindow);
    }

    // The visible flag of each heartbeat the fake service received, oldest first; tests advance 15
    // s to get one more heartbeat.
    std::vector<bool> reportedVisibility() {
        std::vector<bool> reported;
        for (const HttpRequest& request : service->requestsTo("heartbeat")) {
            reported.push_back(nlohmann::json::parse(request.body)["visible"].get<bool>());
        }
        return reported;
    }

    // Declared first, so it is destroyed last, after the controller whose tasks it runs.
    async::ManualScheduler scheduler;
    dock::testing::FakeWindowServer windows;
    std::shared_ptr<FakeVoiceService> service = std::make_shared<FakeVoiceService>();
    std::shared_ptr<FakePeerFactory> peers = std::make_shared<FakePeerFactory>(scheduler);
    HostOutputCapture output;
    FakeMicrophonePermission* permission = nullptr;
    std::unique_ptr<CallWindow> controller;
    FakePanel* panel = nullptr;
    int panelsMade = 0;
    int terminateRequests = 0;
    int exits = 0;
    // Read by makeWindow when it builds the controller, so a later change needs a rebuilt
    // controller.
    CallWindow::Cadence cadence{};
};

// --- Launch ---------------------------------------------------------------------------------

TEST_F(CallWindowTest, NothingIsMadeOrAskedBeforeLaunchingHasFinished) {
    // Ten seconds pass without applicationDidFinishLaunching.
    scheduler.advance(10s);
    EXPECT_EQ(panelsMade, 0);
    EXPECT_EQ(windows.processQueries, 0);
    EXPECT_TRUE(service->requests.empty());
}

TEST_F(CallWindowTest, LaunchMakesThePanelTitlesItAndStartsMaintenanceAndPolling) {
    // With no host window, the first pass finds nothing to follow and the call stays unstarted.
    windows.windows.clear();
    launch();
    ASSERT_EQ(panelsMade, 1);
    EXPECT_EQ(panel->title, controller->call()->copy().text(VoiceCopy::Key::title));
    EXPECT_EQ(panel->appearance, PanelAppearance::system);
    // Polling the service's events starts at launch, even before any host window is found.
    EXPECT_EQ(service->count("events"), 1u);
    EXPECT_EQ(windows.processQueries, 1);
    EXPECT_FALSE(controller->started());

    // Reported hidden at launch: the first heartbeat says so.
    scheduler.advance(15s);
    EXPECT_EQ(reportedVisibility(), std::vector<bool>{false});
}

// --- Following ------------------------------------------------------------------------------

TEST_F(CallWindowTest, FirstPassPutsThePanelOverTheDockDirectlyAboveTheHostAndStartsTheCall) {
    launch();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->frame(), kDockFrame);
    // The panel is made transient for the window it follows.
    EXPECT_EQ(panel->transientFor, kHostWindow);
    EXPECT_TRUE(panelDirectlyAboveHost());
    EXPECT_EQ(controller->hostWindowID(), kHostWindow);
    EXPECT_TRUE(controller->started());
    // Starting the call asks for the microphone once.
    EXPECT_EQ(permission->requests, 1);
    scheduler.advance(15s);
    EXPECT_EQ(reportedVisibility(), std::vector<bool>{true});
}

TEST_F(CallWindowTest, AMovedAndResizedHostWindowMovesThePanelWithinOnePass) {
    launch();
    // Scale 600 / 1200 = 0.5: x = 300 + 900 × 0.5 = 750, y = 150, and the size is 300 × 0.5 by 400
    // × 0.5 = 150 × 200.
    windows.windows[0].bounds = Rect{300, 150, 600, 400};
    scheduler.advance(CallWindow::kVisibleInterval);
    EXPECT_EQ(panel->frame(), (Rect{750, 150, 150, 200}));
}

TEST_F(CallWindowTest, AStillHostWindowSetsNoFrameAndRestacksOnlyWhenSomethingCameBetween) {
    launch();
    const int framesSet = panel->framesSet;
    const int restacks = windows.restacks;
    scheduler.advance(10s);
    EXPECT_EQ(panel->framesSet, framesSet);
    EXPECT_EQ(windows.restacks, restacks);
    // Polling went on meanwhile: at 24 passes a second, ten seconds give about 240 window queries,
    // and 230 leaves some slack.
    EXPECT_GE(windows.windowQueries, 230);

    // Another window raised between host and panel: the next pass restacks once.
    windows.stacking.insert(windows.stacking.end() - 1, 77);
    scheduler.advance(CallWindow::kVisibleInterval);
    EXPECT_TRUE(panelDirectlyAboveHost());
    EXPECT_EQ(windows.restacks, restacks + 1);
}

TEST_F(CallWindowTest, PollsTwentyFourTimesASecondWhileVisibleAndFiveWhileHidden) {
    launch();
    const int visibleStart = windows.windowQueries;
    // One second of visible polling is 24 passes, with one window query each.
    scheduler.advance(1s);
    EXPECT_EQ(windows.windowQueries - visibleStart, 24);

    // An off-screen host hides the panel at the next pass, and polling then drops to the hidden
    // rate.
    windows.windows[0].onScreen = false;
    scheduler.advance(CallWindow::kVisibleInterval);
    ASSERT_FALSE(panel->isVisible());
    const int hiddenStart = windows.windowQueries;
    scheduler.advance(1s);
    EXPECT_EQ(windows.windowQueries - hiddenStart, 5);
}

// One way to hide the panel, the way to undo it, and the name given to its instantiated test.
struct HidingCase {
    const char* name;
    std::function<void(CallWindowTest&)> hide;
    std::function<void(CallWindowTest&)> restore;
};

class CallWindowHiding : public CallWindowTest, public ::testing::WithParamInterface<HidingCase> {};

TEST_P(CallWindowHiding, HidesAtTheNextPassReportsItAndComesBackAboveTheHost) {
    launch();
    ASSERT_TRUE(panel->isVisible());
    GetParam().hide(*this);
    scheduler.advance(CallWindow::kVisibleInterval);
    EXPECT_FALSE(panel->isVisible());
    // One heartbeat falls in this 15 s, sent while the panel is hidden.
    scheduler.advance(15s);
    GetParam().restore(*this);
    // One interval at the hidden rate is enough for the pass that shows the panel again.
    scheduler.advance(CallWindow::kHiddenInterval);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panelDirectlyAboveHost());
    EXPECT_EQ(panel->frame(), kDockFrame);
    scheduler.advance(15s);
    // Exactly two heartbeats: one while hidden, one after it is shown again.
    EXPECT_EQ(reportedVisibility(), (std::vector<bool>{false, true}));
    // Shown again, not started again.
    EXPECT_EQ(permission->requests, 1);
}

// The default dock with one field changed by the caller.
DockRect withDock(std::function<void(DockRect&)> change) {
    DockRect changed = dock();
    change(changed);
    return changed;
}

// Each cause hides the panel differently, through the fake window server or through a dock update,
// and each restore puts the default back.
INSTANTIATE_TEST_SUITE_P(
    Causes,
    CallWindowHiding,
    ::testing::Values(
        HidingCase{"minimised",
                   [](CallWindowTest& test) { test.windows.windows[0].onScreen = false; },
                   [](CallWindowTest& test) { test.windows.windows[0].onScreen = true; }},
        HidingCase{"noWindowList", [](CallWindowTest& test) { test.windows.listAvailable = false; },
                   [](CallWindowTest& test) { test.windows.listAvailable = true; }},
        HidingCase{"noScreen", [](CallWindowTest& test) { test.windows.screen.reset(); },
                   [](CallWindowTest& test) {
                       test.windows.screen = dock::PrimaryScreen{Rect{0, 0, 1920, 1080}};
                   }},
        HidingCase{"emptyBounds",
                   [](CallWindowTest& test) {
                       test.windows.windows[0].bounds = Rect{100, 50, 0, 800};
                   },
                   [](CallWindowTest& test) {
                       test.windows.windows[0].bounds = Rect{100, 50, 1200, 800};
                   }},
        HidingCase{"blockedDock",
                   [](CallWindowTest& test) {
                       // Dock causes go through the controller's updateDock rather than the fake
                       // window server.
                       test.controller->updateDock(withDock([](DockRect& d) { d.blocked = true; }));
                   },
                   [](CallWindowTest& test) { test.controller->updateDock(dock()); }},
        HidingCase{"invalidDock",
                   [](CallWindowTest& test) {
                       test.controller->updateDock(withDock([](DockRect& d) { d.width = 0; }));
                   },
                   [](CallWindowTest& test) { test.controller->updateDock(dock()); }}),
    [](const ::testing::TestParamInfo<HidingCase>& param) { return param.param.name; });

// --- Following by the window server's reports -----------------------------------------------

// Polling so slow that only a report can explain a pass within the test.
class ReportedFollowingTest : public CallWindowTest {
  public:
    void SetUp() override {
        // Polling this slow never fires in a test, so any pass must come from a report; it is set
        // before the base SetUp builds the controller that reads it.
        cadence = {.visible = 24h, .hidden = 24h};
        CallWindowTest::SetUp();
    }
};

TEST_F(ReportedFollowingTest, AReportedChangeRunsAPassAtTheNextTurnWithoutWaitingForThePoll) {
    launch();
    windows.windows[0].bounds = Rect{300, 150, 600, 400};
    // No time passes and no report came, so the moved host goes unseen.
    scheduler.runUntilIdle();
    ASSERT_EQ(panel->frame(), kDockFrame) << "no pass without a report";

    // Marks a change as pending in the fake, so the report that follows has something to read.
    windows.changes = true;
    controller->windowsChanged();
    scheduler.runUntilIdle();
    EXPECT_EQ(panel->frame(), (Rect{750, 150, 150, 200}));

    // Hidden by a report too, and shown again by the next.
    windows.windows[0].onScreen = false;
    windows.changes = true;
    controller->windowsChanged();
    scheduler.runUntilIdle();
    EXPECT_FALSE(panel->isVisible());
    windows.windows[0].onScreen = true;
    windows.changes = true;
    controller->windowsChanged();
    scheduler.runUntilIdle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panelDirectlyAboveHost());
}

TEST_F(ReportedFollowingTest, ABurstOfReportsIsOnePassAndAReadableDescriptorWithoutAChangeIsNone) {
    launch();
    const int queries = windows.windowQueries;
    // Five reports before the scheduler runs make a single pass and a single window query.
    for (int i = 0; i < 5; ++i) {
        windows.changes = true;
        controller->windowsChanged();
    }
    scheduler.runUntilIdle();
    EXPECT_EQ(windows.windowQueries, queries + 1);

    // A report with no change pending in the fake runs no pass.
    controller->windowsChanged();
    scheduler.runUntilIdle();
    EXPECT_EQ(windows.windowQueries, queries + 1);
}

TEST_F(ReportedFollowingTest, TheHostAndPanelAreWatchedOnceFoundAndNothingIsAskedBeforeLaunch) {
    // Before launch, a report asks the window server nothing.
    windows.changes = true;
    controller->windowsChanged();
    scheduler.runUntilIdle();
    EXPECT_EQ(windows.processQueries, 0);

    launch();
    EXPECT_EQ(windows.watchedHost, kHostWindow);
    EXPECT_EQ(windows.watchedPanel, FakePanel::kNumber);
}

TEST_F(ReportedFollowingTest, AChangeLeftInTheQueueByAPassRunsAnotherPass) {
    launch();
    const int queries = windows.windowQueries;
    // Reported while the pass read its answers: the descriptor will not say it again.
    windows.changes = true;
    // monitorHost runs a pass, and the change still pending when it ends makes a second pass: two
    // queries.
    controller->monitorHost();
    scheduler.runUntilIdle();
    EXPECT_EQ(windows.windowQueries, queries + 2);
}

TEST_F(ReportedFollowingTest, ThePanelMinimisedByTheWindowManagerIsShownAgainAtOnce) {
    launch();
    const int shows = panel->shows;
    // The fake minimises as a window manager would, and the reported change shows the panel again
    // without waiting for the 24 h poll.
    panel->minimise();
    scheduler.runUntilIdle();
    EXPECT_FALSE(panel->isMinimized());
    EXPECT_EQ(panel->shows, shows + 1);
}

TEST_F(ReportedFollowingTest, ReportsDuringADragRunAPassNoSoonerThanTheSpacingAfterTheLast) {
    // Spacing is read when the controller is built, so it is rebuilt; visible and hidden polling
    // stay at 24 h from this fixture.
    cadence.spacing = 40ms;
    controller.reset();
    makeWindow(dock());
    launch();
    // One second after launch, the last pass lies well over 40 ms back, so the first report runs
    // at once.
    scheduler.advance(1s);
    const int queries = windows.windowQueries;
    // The first report of a drag: at once.
    windows.windows[0].bounds = Rect{300, 150, 600, 400};
    windows.changes = true;
    controller->windowsChanged();
    scheduler.runUntilIdle();
    EXPECT_EQ(windows.windowQueries, queries + 1);
    EXPECT_EQ(panel->frame(), (Rect{750, 150, 150, 200}));

    // The next, 10 ms later: 40 ms after the first pass, with the host where it is then.
    scheduler.advance(10ms);
    windows.windows[0].bounds = Rect{310, 150, 600, 400};
    windows.changes = true;
    controller->windowsChanged();
    // 39 ms after the first pass, still within the spacing: no query yet.
    scheduler.advance(29ms);
    EXPECT_EQ(windows.windowQueries, queries + 1);
    // The held pass reads the host where it is when the pass runs, not where it was at the report.
    windows.windows[0].bounds = Rect{320, 150, 600, 400};
    // Now 40 ms after the first pass, the held report runs: x = 320 + 900 × 0.5 = 770.
    scheduler.advance(1ms);
    EXPECT_EQ(windows.windowQueries, queries + 2);
    EXPECT_EQ(panel->frame(), (Rect{770, 150, 150, 200}));
}

TEST_F(CallWindowTest, TheSlowPollStillCatchesAChangeThatNoReportTells) {
    // This cadence is passed in at construction, so the controller is rebuilt to use it.
    cadence = CallWindow::kReportedCadence;
    controller.reset();
    makeWindow(dock());
    launch();
    windows.windows[0].bounds = Rect{300, 150, 600, 400};
    // Half a visible interval: no poll is due yet, so the frame is unchanged.
    scheduler.advance(CallWindow::kReportedCadence.visible / 2);
    EXPECT_EQ(panel->frame(), kDockFrame);
    scheduler.advance(CallWindow::kReportedCadence.visible / 2);
    EXPECT_EQ(panel->frame(), (Rect{750, 150, 150, 200}));

    windows.windows[0].onScreen = false;
    scheduler.advance(CallWindow::kReportedCadence.visible);
    EXPECT_FALSE(panel->isVisible());
    windows.windows[0].onScreen = true;
    // One hidden interval brings the pass that shows the panel again.
    scheduler.advance(CallWindow::kReportedCadence.hidden);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(CallWindowTest, APanelMinimisedOnItsOwnIsShownAgainOverTheDockAtTheNextPass) {
    launch();
    const int shows = panel->shows;
    // A window manager's shortcut while the panel has the focus.
    panel->minimise();
    // One pass finds the panel minimised and shows it again; the minimise between passes never
    // reaches a heartbeat.
    scheduler.advance(CallWindow::kVisibleInterval);
    EXPECT_FALSE(panel->isMinimized());
    EXPECT_EQ(panel->shows, shows + 1);
    EXPECT_TRUE(panelDirectlyAboveHost());
    EXPECT_EQ(panel->frame(), kDockFrame);
    scheduler.advance(15s);
    EXPECT_EQ(reportedVisibility(), std::vector<bool>{true});
}

TEST_F(CallWindowTest, WhileThePanelStaysMinimisedTheCallHearsItIsHidden) {
    launch();
    // The fake stays minimised even when the controller shows it again.
    panel->keepsMinimized = true;
    panel->minimise();
    scheduler.advance(15s);
    EXPECT_EQ(reportedVisibility(), std::vector<bool>{false});
    // Polled as a hidden panel is.
    const int queries = windows.windowQueries;
    scheduler.advance(1s);
    // Five queries a second is the hidden rate.
    EXPECT_EQ(windows.windowQueries - queries, 5);

    // Hidden by the dock meanwhile: ordered out, and restored when shown again.
    controller->updateDock(withDock([](DockRect& d) { d.blocked = true; }));
    EXPECT_FALSE(panel->isVisible());
    panel->keepsMinimized = false;
    // Unblocked, the panel is shown and, since the fake now allows it, no longer minimised.
    controller->updateDock(dock());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isMinimized());
    scheduler.advance(15s);
    EXPECT_EQ(reportedVisibility(), (std::vector<bool>{false, true}));
}

TEST_F(CallWindowTest, TheFrameStaysOnTheHostWindowAndADockPastItHidesThePanel) {
    launch();
    // One unit of overhang on a viewport a thousandth of a unit wide: the whole window, no
    // more.
    controller->updateDock(withDock([](DockRect& d) {
        d = DockRect{};
        d.width = 1.001;
        d.height = 1.001;
        d.viewportWidth = 0.001;
        d.viewportHeight = 0.001;
    }));
    EXPECT_TRUE(panel->isVisible());
    // However far the scaled dock runs past the window, the frame stops at the host window's
    // bounds.
    EXPECT_EQ(panel->frame(), (Rect{100, 50, 1200, 800}));

    controller->updateDock(withDock([](DockRect& d) {
        d = DockRect{};
        // Starting at 1 on a viewport 0.5 wide, the dock lies wholly past the viewport's right
        // edge, so the panel hides.
        d.left = 1;
        d.width = 0.5;
        d.height = 0.5;
        d.viewportWidth = 0.5;
        d.viewportHeight = 0.5;
    }));
    EXPECT_FALSE(panel->isVisible());
    controller->updateDock(dock());
    EXPECT_EQ(panel->frame(), kDockFrame);
}

TEST_F(CallWindowTest, PrefersTheWindowWhoseAspectRatioMatchesTheViewportAndRemembersIt) {
    // A viewport of 1500 × 1000 has ratio 1.5, as the 1200 × 800 window has; the 800 × 800 window,
    // ratio 1, loses although it is frontmost.
    DockRect wide = dock();
    wide.viewportWidth = 1500;
    wide.viewportHeight = 1000;
    // At 1200, the 300-wide dock ends exactly at the viewport's right edge of 1500.
    wide.left = 1200;
    makeWindow(wide);
    windows.windows = {hostWindow(kOtherWindow, {0, 0, 800, 800}),
                       hostWindow(kHostWindow, {100, 50, 1200, 800})};
    windows.stacking = {kHostWindow, kOtherWindow};
    launch();
    EXPECT_EQ(controller->hostWindowID(), kHostWindow);
    EXPECT_TRUE(panelDirectlyAboveHost());

    // Remembered: later passes ask for that window only.
    const int processQueries = windows.processQueries;
    // Later passes ask about the remembered window only, so the process's window list is not
    // queried again.
    scheduler.advance(1s);
    EXPECT_EQ(windows.processQueries, processQueries);
}

TEST_F(CallWindowTest, OfTwoWindowsOfTheSameShapeTheFrontmostIsChosen) {
    // Both windows share the viewport's 3:2 ratio; kOtherWindow is last in the stacking order, so
    // it is frontmost and wins.
    windows.windows = {hostWindow(kOtherWindow, {0, 0, 600, 400}),
                       hostWindow(kHostWindow, {100, 50, 1200, 800})};
    windows.stacking = {kHostWindow, kOtherWindow};
    launch();
    EXPECT_EQ(controller->hostWindowID(), kOtherWindow);
}

TEST_F(CallWindowTest, IgnoresOtherLayersOtherProcessesAndWindowsOffScreen) {
    // Three 1200 × 800 windows that match the viewport but must be skipped: one on the floating
    // layer, one in another process, one off screen.
    HostWindowEntry floating = hostWindow(21, {0, 0, 1200, 800});
    floating.layer = dock::kFloatingLayer;
    HostWindowEntry hidden = hostWindow(22, {0, 0, 1200, 800});
    hidden.onScreen = false;
    windows.windows = {floating, hostWindow(23, {0, 0, 1200, 800}, kHostPID + 1), hidden,
                       hostWindow(kHostWindow, {100, 50, 1200, 800})};
    launch();
    EXPECT_EQ(controller->hostWindowID(), kHostWindow);
}

TEST_F(CallWindowTest, StaysHiddenWhenTheFollowedWindowIsDestroyedAndAnotherOpens) {
    launch();
    // The followed window is gone and a new window of the same size opens; the controller keeps
    // kHostWindow and does not switch.
    windows.windows = {hostWindow(kOtherWindow, {100, 50, 1200, 800})};
    windows.stacking = {kOtherWindow, FakePanel::kNumber};
    scheduler.advance(5s);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(controller->hostWindowID(), kHostWindow);
}

TEST_F(CallWindowTest, AHostWindowThatNeverShowsNeverStartsTheCall) {
    windows.windows.clear();
    launch();
    scheduler.advance(60s);
    EXPECT_FALSE(controller->started());
    EXPECT_EQ(permission->requests, 0);
    EXPECT_EQ(panel->shows, 0);
}

// --- Dock updates ---------------------------------------------------------------------------

TEST_F(CallWindowTest, AnUpdateChangingOnlyTheAppearanceRestylesWithoutMoving) {
    launch();
    const int framesSet = panel->framesSet;
    // Only the appearance changes: the panel restyles and the call takes the new appearance, but
    // no frame is set.
    controller->updateDock(withDock([](DockRect& d) { d.appearance = "dark"; }));
    EXPECT_EQ(panel->appearance, PanelAppearance::dark);
    EXPECT_EQ(controller->call()->appearance(), "dark");
    EXPECT_EQ(panel->framesSet, framesSet);
}

TEST_F(CallWindowTest, AnUpdateChangingTheLocaleRetitlesThePanel) {
    launch();
    controller->updateDock(withDock([](DockRect& d) { d.locale = "de"; }));
    EXPECT_EQ(controller->call()->locale(), "de");
    EXPECT_EQ(panel->title, controller->call()->copy().text(VoiceCopy::Key::title));
}

TEST_F(CallWindowTest, AnUpdateFollowsTheHostAtOnceEvenWhenNothingElseChanged) {
    launch();
    // The host moved with no report or poll; the update runs a pass at once, placing the panel at
    // (300 + 900, 150 + 0).
    windows.windows[0].bounds = Rect{300, 150, 1200, 800};
    controller->updateDock(dock());
    EXPECT_EQ(panel->frame(), (Rect{1200, 150, 300, 400}));
}

TEST_F(CallWindowTest, UpdatesBeforeLaunchOnlyRecordTheDockAndChrome) {
    DockRect rounded = dock();
    rounded.chrome = VoiceDockChrome{"rgb(1,2,3)", "rgb(4,5,6)", {12, 12, 0, 0}};
    controller->updateDock(rounded);
    EXPECT_EQ(controller->dock(), rounded);
    EXPECT_EQ(controller->hostStyle().chrome(), rounded.chrome);
    // Before launch the dock and chrome are only stored, and the window server is never asked.
    EXPECT_EQ(windows.processQueries, 0);

    launch();
    // Corners 12, 12, 0, 0: the two nonzero ones set the top-left and top-right bits, with radius
    // 12 and clipping on.
    EXPECT_EQ(panel->corners,
              (PanelCorners{12, PanelCorners::kTopLeft | PanelCorners::kTopRight, true}));
}

// --- Chrome ---------------------------------------------------------------------------------

TEST_F(CallWindowTest, ChromeReachesTheStyleAndThePanelOnlyWhenItChanges) {
    launch();
    const int cornersSet = panel->cornersSet;
    DockRect rounded = dock();
    // Corners 8, 16, 16, 8 are all nonzero, so the mask is 1 + 2 + 4 + 8 = 15 and the radius is
    // 16, the largest.
    rounded.chrome = VoiceDockChrome{"rgb(1,2,3)", "rgb(4,5,6)", {8, 16, 16, 8}};
    controller->updateDock(rounded);
    EXPECT_EQ(controller->hostStyle().chrome(), rounded.chrome);
    EXPECT_EQ(panel->corners, (PanelCorners{16, 15, true}));
    EXPECT_EQ(panel->cornersSet, cornersSet + 1);

    // The same chrome again sets no corners.
    controller->updateDock(rounded);
    EXPECT_EQ(panel->cornersSet, cornersSet + 1);

    // An update without chrome resets colours and corners.
    controller->updateDock(dock());
    EXPECT_EQ(controller->hostStyle().chrome(), std::nullopt);
    EXPECT_EQ(panel->corners, PanelCorners{});
    EXPECT_EQ(panel->cornersSet, cornersSet + 2);
}

// --- Quitting -------------------------------------------------------------------------------

TEST_F(CallWindowTest, EveryWayOutTogetherSendsOneEndNoticeAndTerminatesOnce) {
    launch();
    // Three ways out together: quit, closing the panel, and a system termination request.
    controller->quit();
    panel->close();
    // The system asks while the call is being ended: the end notice is not cut short.
    EXPECT_EQ(controller->applicationShouldTerminate(), CallWindow::TerminateReply::cancel);
    controller->quit();
    EXPECT_FALSE(panel->isVisible());
    scheduler.runUntilIdle();
    // Together they send one end notice, with reason user_ended.
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_EQ(nlohmann::json::parse(service->requestsTo("end")[0].body)["reason"], "user_ended");
    // The direct applicationShouldTerminate call bypasses requestTermination, so the one counted
    // request is the controller's own, made once the call has ended.
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(controller->call()->phase(), VoiceCall::Phase::ended);
}

TEST_F(CallWindowTest, ATerminationRequestIsPutOffUntilTheCallHasEnded) {
    launch();
    // The request starts quitting and is cancelled until the end notice has gone.
    EXPECT_EQ(controller->applicationShouldTerminate(), CallWindow::TerminateReply::cancel);
    EXPECT_TRUE(controller->quitting());
    EXPECT_EQ(exits, 0);
    scheduler.runUntilIdle();
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_EQ(exits, 1);
    // Once the call has ended, the answer is to terminate now.
    EXPECT_EQ(controller->applicationShouldTerminate(), CallWindow::TerminateReply::now);
}

TEST_F(CallWindowTest, TheEndOfTheCallIsAwaitedBeforeTerminating) {
    // The end notice fails with a timeout.
    service->enqueue("end", ServiceReply{.failure = HttpTransportError::Kind::timedOut});
    launch();
    controller->quit();
    scheduler.runUntilIdle();
    // A failed end notice does not hold termination up.
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(service->shutDown);
}

TEST_F(CallWindowTest, AnEndNoticeThatNeverFinishesHoldsTheExitOnlyUntilTheQuitsDeadline) {
    // The end notice never completes on its own.
    service->enqueue("end", ServiceReply{.unending = true});
    launch();
    controller->quit();
    // One ms before kEndWindow runs out, the exit is still held.
    scheduler.advance(CallWindow::kEndWindow - 1ms);
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_EQ(controller->applicationShouldTerminate(), CallWindow::TerminateReply::cancel);
    EXPECT_EQ(exits, 0);
    // At the deadline the controller asks to terminate, and now the answer is to terminate.
    scheduler.advance(1ms);
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(controller->applicationShouldTerminate(), CallWindow::TerminateReply::now);
    // The ending that finishes later asks nothing more.
    scheduler.advance(10s);
    service->finishUnending();
    scheduler.runUntilIdle();
    EXPECT_EQ(terminateRequests, 1);
}

TEST_F(CallWindowTest, AfterQuittingNothingMovesAndPollingStops) {
    launch();
    controller->quit();
    scheduler.runUntilIdle();
    const int queries = windows.windowQueries + windows.processQueries;
    const int framesSet = panel->framesSet;
    windows.windows[0].bounds = Rect{300, 150, 600, 400};
    // After quitting, neither a dock update nor ten seconds run a pass.
    controller->updateDock(dock());
    scheduler.advance(10s);
    EXPECT_EQ(windows.windowQueries + windows.processQueries, queries);
    EXPECT_EQ(panel->framesSet, framesSet);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(CallWindowTest, AQuitBeforeThePanelWasEverShownStillSendsTheEndNotice) {
    // With no host window, the panel is never shown and the call never starts.
    windows.windows.clear();
    launch();
    controller->quit();
    scheduler.runUntilIdle();
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_EQ(exits, 1);
    // The host hears the ringback's end when the call ends unstarted.
    EXPECT_EQ(output.lines(), std::vector<std::string>{"ringback-stop"});
}

TEST_F(CallWindowTest, AQuitBeforeLaunchingHasFinishedStillSendsTheEndNotice) {
    // Quit comes before applicationDidFinishLaunching.
    controller->quit();
    scheduler.runUntilIdle();
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace voicedock::testing
