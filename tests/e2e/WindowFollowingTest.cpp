/*
 * End-to-end checks of how the helper's panel window follows a host window on an X server. SetUp
 * starts an Xvfb display, starts openbox for the openbox parameter, and connects a HostWindows
 * client that opens, moves, maps and stacks the host windows. Each test then starts the helper
 * with a launch line and dock JSON, feeds it dock updates on its input, and polls window geometry,
 * stacking, shape and exit status until they match. `eventually` drains the helper's output while
 * it waits. TearDown closes the helper's input and waits before the display goes away, and
 * WestonSession adds a headless Wayland session for one test.
 */
#include "HelperEnvironment.h"
#include "HelperProcess.h"
#include "HostWindows.h"
#include "SimulatedService.h"
#include "dock/XvfbDisplay.h"
#include "front/qt/LocalHttpsServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using dock::testing::XvfbDisplay;
using nlohmann::json;

// Chooses the suite's window manager: `none` leaves the bare X server managing windows, and
// `openbox` makes SetUp start one before any window opens.
enum class WindowManager { none, openbox };

// The panel frame for `dock` over a host window with client area `host`, as the window server
// reports both (the primary output at the root's origin), rounded outward.
dock::Rect expectedFrame(const json& dock, const dock::Rect& host) {
    // Scales dock coordinates from the page viewport to the host's client area. For example, a
    // 1200x800 host at 100,100 with a 1500x1000 viewport gives sx = sy = 0.8, so a dock `left` of
    // 1200 lands at x = 100 + 960 = 1060.
    const double sx = host.width / dock["viewportWidth"].get<double>();
    const double sy = host.height / dock["viewportHeight"].get<double>();
    const double left = host.x + dock["left"].get<double>() * sx;
    const double top = host.y + dock["top"].get<double>() * sy;
    const double right = left + dock["width"].get<double>() * sx;
    const double bottom = top + dock["height"].get<double>() * sy;
    // Rounding outward: the origin is floored and the far edges are ceiled before the size is
    // taken, so left 10.4 and right 20.2 give x 10 and width 11, not 10.
    const double x = std::floor(left);
    const double y = std::floor(top);
    return {x, y, std::ceil(right) - x, std::ceil(bottom) - y};
}

// Every test in this fixture runs once per WindowManager value given at instantiation.
class WindowFollowing : public ::testing::TestWithParam<WindowManager> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display_.start(1920, 1080)) << display_.error();
        // The window manager starts before HostWindows connects, so every host window opened later
        // is managed by it.
        if (GetParam() == WindowManager::openbox) {
            ASSERT_TRUE(display_.startWindowManager()) << display_.error();
        }
        windows_ = std::make_unique<HostWindows>(display_.name());
        ASSERT_TRUE(windows_->connected());
    }

    void TearDown() override {
        // Closing input first lets a running helper quit on its own while the display still
        // exists; the 10 s wait result is not checked here.
        if (helper_) {
            helper_->closeInput();
            helper_->wait(10s);
        }
        helper_.reset();
        windows_.reset();
        display_.stop();
    }

    // Runs the helper on X11 against `launchLine`.
    void startHelper(const std::string& launchLine) {
        // Order of entries: the base helper environment, then DISPLAY, then whatever the test put
        // in extraEnvironment_. extraEnvironment_ is never cleared, so it also applies to any
        // later helper the same test starts.
        HelperProcess::Environment environment = helperEnvironment(std::nullopt);
        environment.push_back({"DISPLAY", display_.name()});
        environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        helper_ = std::make_unique<HelperProcess>(environment);
        ASSERT_TRUE(helper_->write(launchLine));
    }
    void startHelper(const json& dock = rightDock()) {
        startHelper(launchLineFor("https://127.0.0.1:" + std::to_string(closedLocalPort()), dock,
                                  TestCertificates::get().caPEM));
    }

    // Each dock update is one JSON object on one newline-terminated line of the helper's input.
    void sendDock(const json& dock) { ASSERT_TRUE(helper_->write(dock.dump() + "\n")); }

    // Polls `done` until it holds or the deadline passes; each miss spends 20 ms in readFor, which
    // also collects the helper's output and errors used in failure messages. After the deadline it
    // returns false without a final check.
    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            helper_->readFor(20ms);
        }
        return true;
    }

    // Empty when the helper process has no viewable window, which is how a hidden panel shows up
    // here.
    std::optional<std::uint32_t> panel() { return windows_->viewableWindowOf(helper_->pid()); }

    // The panel is shown exactly over `dock` of `host`.
    bool panelPlacedOver(std::uint32_t host, const json& dock = rightDock()) {
        const auto shown = panel();
        const auto hostBounds = windows_->bounds(host);
        // Exact equality with the outward-rounded frame; false when the panel is missing or either
        // window's bounds cannot be read.
        return shown && hostBounds && windows_->bounds(*shown) == expectedFrame(dock, *hostBounds);
    }

    // ... and directly above it in the stack.
    bool panelOverDock(std::uint32_t host, const json& dock = rightDock()) {
        // panel() is queried again here only after panelPlacedOver has found a panel, and the
        // stacking check needs the panel immediately above the host, not merely higher.
        return panelPlacedOver(host, dock) && windows_->directlyAbove(*panel(), host);
    }

    bool panelHidden() {
        // Two looks a pass apart: a panel on its way out is not yet hidden.
        return !panel() && (helper_->readFor(100ms), !panel());
    }

    static std::string describe(const dock::Rect& rect) {
        // Coordinates are truncated to int, so fractional frames print without their fraction.
        return std::to_string(static_cast<int>(rect.x)) + "," +
               std::to_string(static_cast<int>(rect.y)) + " " +
               std::to_string(static_cast<int>(rect.width)) + "x" +
               std::to_string(static_cast<int>(rect.height));
    }

    // Builds the failure text: host bounds, then either the helper's errors when no panel exists,
    // or the panel's bounds, whether it is directly above the host, and the full stacking order.
    std::string describe(std::uint32_t host) {
        const auto shown = panel();
        const auto hostBounds = windows_->bounds(host);
        std::string text = "host " + std::to_string(host);
        if (hostBounds) {
            text += " at " + describe(*hostBounds);
        }
        if (!shown) {
            return text + "; no panel; helper says: " + helper_->errors();
        }
        const auto bounds = windows_->bounds(*shown);
        if (bounds) {
            text += "; panel at " + describe(*bounds);
        }
        text += windows_->directlyAbove(*shown, host) ? ", directly above" : ", not directly above";
        text += "; panel " + std::to_string(*shown) + "; " + windows_->describeStacking();
        return text;
    }

    XvfbDisplay display_;
    std::unique_ptr<HostWindows> windows_;
    std::unique_ptr<HelperProcess> helper_;
    // Given to the next helper started.
    HelperProcess::Environment extraEnvironment_;
};

TEST_P(WindowFollowing, ThePanelAppearsOverTheDockDirectlyAboveTheHostWithoutTaskbarEntry) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    const std::uint32_t shown = *panel();
    // The panel must be transient for the host and carry both skip atoms, which keep it off
    // taskbars and pagers.
    EXPECT_EQ(windows_->transientFor(shown), host);
    const auto state = windows_->netWMState(shown);
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_PAGER"), state.end());
}

TEST_P(WindowFollowing, ThePanelFollowsAMoveAndAResize) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    windows_->moveResize(host, {400, 200, 600, 400});
    EXPECT_TRUE(eventually([&] {
        const auto bounds = windows_->bounds(host);
        // Waiting for the host's new width first keeps the check from passing on the old geometry
        // before the move is seen.
        return bounds && bounds->width == 600 && panelOverDock(host);
    })) << describe(host);
}

TEST_P(WindowFollowing, ThePanelHidesWhileTheHostWindowIsUnmappedAndComesBack) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    windows_->unmap(host);
    EXPECT_TRUE(eventually([&] { return panelHidden(); })) << describe(host);
    windows_->map(host);
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

TEST_P(WindowFollowing, ThePanelHidesWhileTheDockIsBlockedOrInvalidAndComesBack) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    // A blocked dock and one with zero width each hide the panel, and a plain rightDock after each
    // brings it back over the host.
    json blocked = rightDock();
    blocked["blocked"] = true;
    sendDock(blocked);
    EXPECT_TRUE(eventually([&] { return panelHidden(); })) << describe(host);
    sendDock(rightDock());
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    json invalid = rightDock();
    invalid["width"] = 0;
    sendDock(invalid);
    EXPECT_TRUE(eventually([&] { return panelHidden(); })) << describe(host);
    sendDock(rightDock());
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

TEST_P(WindowFollowing, ThePanelPrefersTheWindowWhoseShapeMatchesTheViewport) {
    // The 1200x800 window has the 3:2 shape of the 1500x1000 viewport while the other is square
    // and opened later, so only shape, not recency, can pick the first one.
    const std::uint32_t matching = windows_->open({100, 100, 1200, 800});
    const std::uint32_t square = windows_->open({200, 150, 800, 800});
    json dock = rightDock();
    dock["viewportWidth"] = 1500;
    dock["viewportHeight"] = 1000;
    dock["left"] = 1200;
    startHelper(dock);
    // Openbox takes a request to stack a window above a sibling as "raise it": with the
    // square window in front, the panel goes to the top, not between the two.
    EXPECT_TRUE(eventually([&] { return panelPlacedOver(matching, dock); })) << describe(matching);
    // The square window is kept only as a distractor; the cast marks the unused variable.
    static_cast<void>(square);
}

TEST_P(WindowFollowing, ThePanelIgnoresTheHostsOverrideRedirectAndKeepAboveWindows) {
    // The keep-above and override-redirect windows open after the host and overlap it, yet the
    // panel must still follow and stack directly above the host.
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    windows_->open({300, 300, 1200, 800}, HostWindows::Kind::keepAbove);
    windows_->open({500, 200, 1200, 800}, HostWindows::Kind::overrideRedirect);
    startHelper();
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

TEST_P(WindowFollowing, ThePanelStaysHiddenWhenTheFollowedWindowIsDestroyedAndAnotherOpens) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    windows_->destroy(host);
    EXPECT_TRUE(eventually([&] { return panelHidden(); }));
    // A new window with the host's exact geometry must not be adopted; one second of reading gives
    // the helper time to show a panel if it would.
    windows_->open({100, 100, 1200, 800});
    helper_->readFor(1s);
    EXPECT_FALSE(panel());
}

TEST_P(WindowFollowing, ThePanelComesBackAboveTheHostAfterAnotherWindowWasRaisedOverIt) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    // The host is raised over the panel, as a click into it would do.
    windows_->raise(host);
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

TEST_P(WindowFollowing, WithoutACompositorTheHostsRadiiRoundThePanelByItsShape) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    json dock = rightDock();
    // Radii of 0, 16, 16, 0 should make the panel's shape more than one rectangle; a later dock
    // without chrome must bring it back to exactly one.
    dock["chrome"] = {
        {"canvas", "rgb(250, 250, 250)"}, {"ink", "rgb(20, 20, 20)"}, {"radii", {0, 16, 16, 0}}};
    startHelper(dock);
    ASSERT_TRUE(eventually([&] { return panelOverDock(host, dock); })) << describe(host);
    EXPECT_TRUE(eventually([&] { return windows_->shapeRectangles(*panel()) > 1; }));

    // Square again when the host's chrome goes.
    sendDock(rightDock());
    EXPECT_TRUE(eventually([&] { return panel() && windows_->shapeRectangles(*panel()) == 1; }));
}

TEST_P(WindowFollowing, AtTwiceTheScaleThePanelIsPlacedToTheDevicePixelAndLeftThere) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    // Odd edges in device pixels, which Qt's scaled pixels cannot hold at a ratio of 2.
    json dock = rightDock();
    // At QT_SCALE_FACTOR 2 these odd device-pixel edges fall on half logical pixels, so exact
    // placement needs device-pixel positioning.
    dock["left"] = 901;
    dock["top"] = 1;
    dock["width"] = 299;
    dock["height"] = 401;
    extraEnvironment_ = {{"QT_SCALE_FACTOR", "2"}};
    startHelper(dock);
    ASSERT_TRUE(eventually([&] { return panelOverDock(host, dock); })) << describe(host);
    // A still host: the panel is not placed again on every pass.
    const std::uint32_t shown = *panel();
    // Counts configure events for one second of a still host; more than one would mean the panel
    // is placed again on every pass.
    windows_->watch(shown);
    helper_->readFor(1s);
    EXPECT_LE(windows_->seen(shown).configures, 1);
    EXPECT_TRUE(panelOverDock(host, dock)) << describe(host);
}

TEST_P(WindowFollowing, APanelMinimisedOnItsOwnComesBackOverTheDock) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    const std::uint32_t shown = *panel();
    windows_->watch(shown);
    // With openbox the host is mapped again after the panel's unmap is seen; without a window
    // manager only the panel is iconified.
    if (GetParam() == WindowManager::openbox) {
        // Openbox minimises a transient with its parent: the host goes with the panel, and
        // both come back together.
        windows_->minimise(shown);
        ASSERT_TRUE(eventually([&] { return windows_->seen(shown).unmaps > 0; }));
        EXPECT_TRUE(eventually([&] { return panelHidden(); })) << describe(host);
        windows_->map(host);
    } else {
        // What a window manager that minimises the panel alone does to it.
        windows_->iconifyAlone(shown);
    }
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

TEST_P(WindowFollowing, EscapeInThePanelClosesTheCallWithOneEndNotice) {
    // A simulated service supplies the launch line here so the end notice can be counted.
    SimulatedService service;
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper(service.launchLine(rightDock()));
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    windows_->pressEscapeIn(*panel());
    EXPECT_EQ(helper_->wait(10s), 0);
    EXPECT_EQ(service.count(sim::Endpoint::end), 1u);
    // Resetting helper_ after it has exited leaves TearDown nothing to close or wait for, before
    // the local service goes out of scope.
    helper_.reset();
}

// Logging out, or Xwayland or Xvfb ending, mid-call: the helper leaves its own way, with the
// end notice and the lines still due to the host, and exits with 0 as any quit does. Drawn by
// Qt Quick's software renderer (as on this machine's llvmpipe), and with OpenGL (as on a
// desktop's GPU), where Xlib on a render thread of its own would notice the loss first.
TEST_P(WindowFollowing, TheXServerGoingAwayEndsTheCallAsAQuitWould) {
    // Each backend gets its own service, HostWindows connection and helper; the X server is killed
    // and restarted with its window manager, so the next pass and TearDown find a working display.
    for (const char* backend : {"software", "opengl"}) {
        SCOPED_TRACE(backend);
        extraEnvironment_ = {{"QT_QUICK_BACKEND", backend}};
        SimulatedService service;
        windows_ = std::make_unique<HostWindows>(display_.name());
        const std::uint32_t host = windows_->open({100, 100, 1200, 800});
        startHelper(service.launchLine(rightDock()));
        ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
        // The test's own X connection is dropped before the kill, so only the helper meets the
        // lost display.
        windows_.reset();
        ASSERT_EQ(::kill(display_.serverPID(), SIGKILL), 0);
        EXPECT_EQ(helper_->wait(10s), 0) << helper_->errors();
        EXPECT_EQ(service.count(sim::Endpoint::end), 1u);
        EXPECT_EQ(helper_->output(), "ringback-stop\n");
        // An exit with status 0, one end notice, only ringback-stop on output and nothing on
        // errors are all required for each backend.
        EXPECT_EQ(helper_->errors(), "");
        helper_.reset();
        display_.stop();
        ASSERT_TRUE(display_.start(1920, 1080)) << display_.error();
        if (GetParam() == WindowManager::openbox) {
            ASSERT_TRUE(display_.startWindowManager()) << display_.error();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers,
                         WindowFollowing,
                         ::testing::Values(WindowManager::none, WindowManager::openbox),
                         [](const ::testing::TestParamInfo<WindowManager>& param) {
                             // Names the instances noWindowManager and openbox in test output.
                             return param.param == WindowManager::none ? "noWindowManager"
                                                                       : "openbox";
                         });

// A headless Wayland compositor with its socket in a private runtime directory.
class WestonSession {
  public:
    WestonSession() {
        // mkdtemp replaces the trailing Xs in place, and the resulting path becomes the
        // compositor's XDG_RUNTIME_DIR.
        char directory[] = "/tmp/voicedock-e2e-wayland-XXXXXX";
        runtime_ = ::mkdtemp(directory);
        // Started through env so only the compositor gets the private runtime directory; headless
        // backend, fixed socket name, no idle timeout and no config file.
        pid_ = startProgram({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime_, "weston",
                             "--backend=headless-backend.so", "--socket=" + std::string(kSocket),
                             "--idle-time=0", "--no-config"});
    }
    ~WestonSession() {
        // A pid of 0 or less means no compositor process to stop; the runtime directory is removed
        // either way.
        if (pid_ > 0) {
            stopProgram(pid_);
        }
        std::filesystem::remove_all(runtime_);
    }

    bool ready() const {
        // The socket file appearing in the runtime directory is taken as readiness; it is checked
        // every 20 ms for up to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(runtime_ + "/" + kSocket)) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // What a client of this session finds in its environment.
    HelperProcess::Environment environment() const {
        // WAYLAND_DISPLAY is the bare socket name, which clients resolve inside XDG_RUNTIME_DIR.
        return {{"XDG_SESSION_TYPE", "wayland"},
                {"XDG_RUNTIME_DIR", runtime_},
                {"WAYLAND_DISPLAY", kSocket},
                {"XDG_CURRENT_DESKTOP", "weston"}};
    }

  private:
    static constexpr const char* kSocket = "wayland-voicedock-e2e";
    std::string runtime_;
    pid_t pid_ = 0;
};

// An Xwayland host on a Wayland session, with Qt's Wayland platform installed (as on most
// desktops): Qt left to itself would take Wayland, where the helper sees no host window.
TEST_P(WindowFollowing, OnAWaylandSessionThePanelStillUsesX11) {
    const WestonSession wayland;
    ASSERT_TRUE(wayland.ready());
    // Setting this before startHelper gives the helper a Wayland session's variables, while the
    // host window still lives on the Xvfb display.
    extraEnvironment_ = wayland.environment();
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

// Same fixture, instantiated only with openbox, so this test never runs without a window manager
// to minimise the host.
class MinimisingWithOpenbox : public WindowFollowing {};

TEST_P(MinimisingWithOpenbox, ThePanelHidesWhileTheHostIsMinimisedAndComesBack) {
    const std::uint32_t host = windows_->open({100, 100, 1200, 800});
    startHelper();
    ASSERT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
    windows_->minimise(host);
    EXPECT_TRUE(eventually([&] { return panelHidden(); })) << describe(host);
    windows_->map(host);
    EXPECT_TRUE(eventually([&] { return panelOverDock(host); })) << describe(host);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers,
                         MinimisingWithOpenbox,
                         ::testing::Values(WindowManager::openbox),
                         [](const ::testing::TestParamInfo<WindowManager>&) {
                             // The lone instance is named openbox.
                             return std::string("openbox");
                         });

}  // namespace
}  // namespace voicedock::testing
