/*
 * Runs the X11WindowServer under test against an X server that each fixture starts: once without a
 * window manager and once under openbox. The test process creates windows through TestWindows, so
 * it is the host process, and reads the server's own view of them to check the answers. The window
 * server talks over a separate connection and a window manager acts on its own time, so the checks
 * wait with waitUntil or sync before reading. X11WindowServerReports adds watching a host and
 * draining its change reports, ManagedWindowServerTest runs only under openbox, and X11DisplayTest
 * uses a fixed 1280x1024 screen with no window manager.
 */
#include "dock/HostWindowChoice.h"
#include "dock/TestWindows.h"
#include "dock/XvfbDisplay.h"
#include "dock/x11/X11WindowServer.h"

#include <xcb/randr.h>
#include <xcb/shape.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace voicedock::dock::testing {
namespace {

// The parameter of the parameterised suites: none means the test itself writes the root properties
// a window manager would, openbox means the display's window manager does.
enum class WindowManager { none, openbox };

// Gives each parameterised instance its readable suffix, so a test shows as …/WithoutWindowManager
// or …/UnderOpenbox.
std::string nameOf(const ::testing::TestParamInfo<WindowManager>& info) {
    return info.param == WindowManager::none ? "WithoutWindowManager" : "UnderOpenbox";
}

// The X server the test starts, the test's own windows (its process is the host) and the
// window server under test.
class X11WindowServerTest : public ::testing::TestWithParam<WindowManager> {
  protected:
    // The display comes first and the window manager starts before any test window exists, so
    // every window the test opens afterwards gets managed; an ASSERT failing here ends the test
    // before its body runs.
    void SetUp() override {
        ASSERT_TRUE(display_.start()) << display_.error();
        if (managed()) {
            ASSERT_TRUE(display_.startWindowManager()) << display_.error();
        }
        windows_ = std::make_unique<TestWindows>(display_.name());
        ASSERT_TRUE(windows_->connected());
        if (!managed()) {
            // Without a window manager nobody sets _NET_CURRENT_DESKTOP, so the test sets it to 0;
            // a window with _NET_WM_DESKTOP 1 is then on another desktop than the current one.
            windows_->setCurrentDesktop(0);
        }
        server_ = X11WindowServer::connect(display_.name());
        ASSERT_NE(server_, nullptr);
    }

    bool managed() const { return GetParam() == WindowManager::openbox; }

    // ICCCM's request to iconify, which the window manager answers by unmapping the window;
    // without one the window is unmapped directly.
    void minimise(xcb_window_t window) {
        // With no window manager to answer the iconify request, the window is unmapped at once,
        // which the tests treat as the unmanaged form of minimising.
        if (!managed()) {
            windows_->unmap(window);
            return;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = windows_->atom("WM_CHANGE_STATE");
        message.data.data32[0] = 3;  // IconicState
        // Sent to the root with the substructure masks, where a window manager receives it; sync
        // only makes sure the message went out, so callers still wait for the window to stop being
        // viewable.
        xcb_send_event(windows_->connection(), 0, windows_->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        windows_->sync();
    }

    // Opens a window and, under a window manager, waits until it manages (and shows) it.
    xcb_window_t open(const TestWindowOptions& options, bool expectShown = true) {
        const xcb_window_t window = windows_->create(options);
        // Only windows a window manager will manage are waited for: override-redirect and unmapped
        // windows never appear in its list, so waiting for them would only time out.
        if (managed() && !options.overrideRedirect && options.map) {
            // expectShown is false for a window on another desktop, which the window manager lists
            // but leaves unmapped; such a window is waited for only until it is listed.
            EXPECT_TRUE(windows_->waitUntil([&] {
                const auto listed = windows_->stacking(true);
                return std::ranges::find(listed, window) != listed.end() &&
                       (!expectShown || windows_->viewable(window));
            }));
        }
        return window;
    }

    std::vector<HostWindowEntry> hostWindows() {
        // A missing answer fails the current test but yields an empty list, so the caller's own
        // checks still run instead of throwing on value().
        auto entries = server_->processWindows(getpid());
        EXPECT_TRUE(entries.has_value());
        return entries.value_or(std::vector<HostWindowEntry>{});
    }

    std::vector<std::uint32_t> numbersOf(const std::vector<HostWindowEntry>& entries) {
        std::vector<std::uint32_t> numbers;
        for (const HostWindowEntry& entry : entries) {
            // An entry without a number shows as 0 in the comparison, a value no created window
            // has.
            numbers.push_back(entry.number.value_or(0));
        }
        return numbers;
    }

    // True when any of the process's listed entries passes isHostCandidate with this window as the
    // one asked about, so a window missing from the list also counts as not a candidate.
    bool isCandidate(xcb_window_t window) {
        const auto entries = hostWindows();
        return std::ranges::any_of(entries, [window](const HostWindowEntry& entry) {
            return isHostCandidate(entry, getpid(), window);
        });
    }

    // Members are destroyed in reverse order, so server_ and windows_ disconnect before display_
    // stops the X server.
    XvfbDisplay display_;
    std::unique_ptr<TestWindows> windows_;
    std::unique_ptr<X11WindowServer> server_;
};

TEST_P(X11WindowServerTest, ListsTheHostsWindowsFrontToBackWithTheirClientAreas) {
    // Each later window is stacked on top without a window manager, which gives the expected
    // front-to-back order c, b, a.
    const xcb_window_t a = open({.bounds = {100, 100, 400, 300}});
    const xcb_window_t b = open({.bounds = {300, 200, 500, 400}});
    const xcb_window_t c = open({.bounds = {50, 60, 300, 200}});

    // A window manager may open a window below the focused one: its own list is the order.
    std::vector<std::uint32_t> frontToBack{c, b, a};
    if (managed()) {
        const auto managedOrder = windows_->stacking(true);
        // stacking lists bottom to top and the entries run front to back, hence the reversal.
        frontToBack.assign(managedOrder.rbegin(), managedOrder.rend());
    }
    const auto entries = hostWindows();
    EXPECT_EQ(numbersOf(entries), frontToBack);
    for (const HostWindowEntry& entry : entries) {
        EXPECT_EQ(entry.ownerPID, getpid());
        EXPECT_EQ(entry.layer, kOrdinaryLayer);
        EXPECT_EQ(entry.onScreen, true);
        // The client area, where the host's viewport is; under a window manager it sits
        // inside the frame, so away from the frame's requested position.
        EXPECT_EQ(entry.bounds, windows_->rootBounds(*entry.number));
    }
    // Looks the entry up by its number through a projection onto HostWindowEntry::number.
    const auto first =
        std::ranges::find(entries, std::optional<std::uint32_t>(a), &HostWindowEntry::number);
    ASSERT_NE(first, entries.end());
    EXPECT_EQ(first->bounds->width, 400);
    EXPECT_EQ(first->bounds->height, 300);
    if (!managed()) {
        // Only without a frame does the client area sit exactly at the requested position.
        EXPECT_EQ(first->bounds, (Rect{100, 100, 400, 300}));
    }

    windows_->raise(a);
    if (managed()) {
        // Under a window manager the raise is carried out on its own time, so the test waits until
        // a tops the managed list.
        EXPECT_TRUE(windows_->waitUntil([&] { return windows_->stacking(true).back() == a; }));
    }
    const auto raised = numbersOf(hostWindows());
    ASSERT_EQ(raised.size(), 3U);
    EXPECT_EQ(raised.front(), a);
    if (!managed()) {
        // Without a window manager only a moves: the order c, b, a becomes a, c, b.
        EXPECT_EQ(raised, (std::vector<std::uint32_t>{a, c, b}));
    }
}

// One row of the filter table: a label for the failure message, how the window is made, and
// whether it should be a candidate.
struct FilterCase {
    const char* name;
    TestWindowOptions options;
    bool candidate;
};

TEST_P(X11WindowServerTest, OnlyOrdinaryWindowsOnScreenAreCandidates) {
    // Rows expected true cover ordinary and dialog windows, and a list whose first type is unknown
    // but which names normal later; rows expected false cover override-redirect, keep-above,
    // panels of the desktop, transient popups and a window that was never mapped.
    const FilterCase cases[] = {
        {"a window without a type", {}, true},
        {"a normal window", {.types = {"_NET_WM_WINDOW_TYPE_NORMAL"}}, true},
        {"a dialog", {.types = {"_NET_WM_WINDOW_TYPE_DIALOG"}}, true},
        {"an unknown type before normal",
         {.types = {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}},
         true},
        {"on every desktop", {.desktop = 0xFFFFFFFF}, true},
        {"override-redirect", {.overrideRedirect = true}, false},
        {"keep-above", {.states = {"_NET_WM_STATE_ABOVE"}}, false},
        {"a dock", {.types = {"_NET_WM_WINDOW_TYPE_DOCK"}}, false},
        {"a utility window", {.types = {"_NET_WM_WINDOW_TYPE_UTILITY"}}, false},
        {"a splash screen", {.types = {"_NET_WM_WINDOW_TYPE_SPLASH"}}, false},
        {"a notification", {.types = {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}}, false},
        {"never mapped", {.map = false}, false},
    };
    for (const FilterCase& c : cases) {
        const xcb_window_t window = open(c.options);
        EXPECT_EQ(isCandidate(window), c.candidate) << c.name;
        // Each case's window is destroyed before the next one opens, so no earlier window is left
        // stacked over it.
        windows_->destroy(window);
    }
}

TEST_P(X11WindowServerTest, AWindowOnAnotherDesktopIsNotACandidate) {
    // expectShown is false: under openbox a window on desktop 1 is listed but not shown while
    // desktop 0 is current.
    const xcb_window_t window = open({.desktop = 1}, false);
    EXPECT_FALSE(isCandidate(window));
}

TEST_P(X11WindowServerTest, AMinimisedWindowStopsBeingACandidateUntilRestored) {
    const xcb_window_t window = open({});
    ASSERT_TRUE(isCandidate(window));
    if (managed()) {
        minimise(window);
        // The iconify request is carried out by the window manager later, so the test waits for
        // the unmap before asking.
        ASSERT_TRUE(windows_->waitUntil([&] { return !windows_->viewable(window); }));
        EXPECT_FALSE(isCandidate(window));
        windows_->map(window);
        ASSERT_TRUE(windows_->waitUntil([&] { return windows_->viewable(window); }));
    } else {
        windows_->unmap(window);
        EXPECT_FALSE(isCandidate(window));
        windows_->map(window);
        // Still mapped, but marked hidden as a window manager marks a minimised window.
        const xcb_atom_t hidden = windows_->atom("_NET_WM_STATE_HIDDEN");
        xcb_change_property(windows_->connection(), XCB_PROP_MODE_REPLACE, window,
                            windows_->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
        windows_->sync();
        EXPECT_FALSE(isCandidate(window));
        // Removing the state shows the window again, so the final check expects it to be a
        // candidate on both paths.
        xcb_delete_property(windows_->connection(), window, windows_->atom("_NET_WM_STATE"));
        windows_->sync();
    }
    EXPECT_TRUE(isCandidate(window));
}

TEST_P(X11WindowServerTest, TheOwnerIsKnownFromTheServerWithoutTheWindowsOwnClaim) {
    // The window sets no _NET_WM_PID, so the owner checked below has to come from the X server
    // rather than from the window's own claim.
    const xcb_window_t window = open({.claimPID = false});
    const auto entry = server_->window(window);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->size(), 1U);
    EXPECT_EQ(entry->front().ownerPID, getpid());
    EXPECT_TRUE(isCandidate(window));
}

// A host in a PID namespace of its own, as a sandboxed application runs: a process forked
// into a new namespace (its number there is 1) opens a window and names itself by that number;
// the X server knows it by its number outside. Both numbers find the window.
TEST_P(X11WindowServerTest, AWindowOfAProcessInAPIDNamespaceIsFoundByEitherOfItsNumbers) {
    // ready carries the window and the inner process number from the client to the test; release
    // is never written, and closing its write end is what lets the client exit.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t outer = fork();
    ASSERT_GE(outer, 0);
    // The forked child runs in two steps: it unshares a PID namespace and forks again, and the
    // grandchild, process 1 there, is the X client.
    if (outer == 0) {
        // Only the ends the client uses stay open, so that closing the others ends the reads.
        close(ready[0]);
        close(release[1]);
        // The first child of a new namespace is its process 1.
        if (unshare(CLONE_NEWPID) != 0) {
            // Exit codes 2, 3 and 4 tell which step failed; the parent prints the code if no
            // answer arrives.
            _exit(2);
        }
        const pid_t inner = fork();
        // The middle process keeps none of the pipe ends, so only the client holds them; it waits
        // for the client and exits 3 only if the second fork failed.
        if (inner != 0) {
            close(ready[1]);
            close(release[0]);
            int status = 0;
            waitpid(inner, &status, 0);
            _exit(inner < 0 ? 3 : 0);
        }
        // A connection of its own, opened inside the namespace; the display name comes from the
        // copy of the fixture that fork made.
        TestWindows own(display_.name());
        const std::uint32_t window = own.create({.bounds = {100, 100, 400, 300}});
        // getpid() here returns the number inside the namespace, expected to be 1.
        const std::array<std::uint32_t, 2> answer{window, static_cast<std::uint32_t>(getpid())};
        if (write(ready[1], answer.data(), sizeof answer) != sizeof answer) {
            _exit(4);
        }
        char byte = 0;
        // Blocks until the parent closes release's write end; the result is ignored because end of
        // file and a byte both mean go on.
        static_cast<void>(read(release[0], &byte, 1));
        // _exit keeps the forked copy from running the test framework's exit handlers; the
        // client's window goes away with its connection.
        _exit(0);
    }
    // Closing these ends here means the read below sees end of file if the client dies without
    // writing, so answered becomes false instead of blocking.
    close(ready[1]);
    close(release[0]);
    std::array<std::uint32_t, 2> answer{};
    const bool answered = read(ready[0], answer.data(), sizeof answer) == sizeof answer;
    const auto [window, insidePID] = answer;
    const auto listed = [&](std::int32_t pid) {
        const auto entries = server_->processWindows(pid);
        // The window counts as found by a number only if it is listed for that process and passes
        // the candidate check for it.
        return entries && std::ranges::any_of(*entries, [&](const HostWindowEntry& entry) {
                   return entry.number == window && isHostCandidate(entry, pid, std::nullopt);
               });
    };
    // No assertion returns before the client is released below.
    if (answered) {
        EXPECT_EQ(insidePID, 1U);
        // Under a window manager the window is listed once it is managed and shown.
        EXPECT_TRUE(windows_->waitUntil([&] { return listed(1); }))
            << "by the number the host knows itself by";
        const auto entry = server_->window(window);
        // Requires exactly one entry whose server-side owner is known, because the checks below
        // dereference ownerPID.
        const bool one = entry && entry->size() == 1 && entry->front().ownerPID;
        EXPECT_TRUE(one);
        if (one) {
            // The claim is the inside number and the owner the outside one; isHostCandidate must
            // accept the window when asked with the inside number 1.
            EXPECT_EQ(entry->front().claimedPID, 1);
            EXPECT_NE(entry->front().ownerPID, 1);
            EXPECT_TRUE(listed(*entry->front().ownerPID)) << "by the number the server knows";
            EXPECT_TRUE(isHostCandidate(entry->front(), 1, window));
        }
    }
    // Closing release ends the client's read, so it exits and the middle process can return; then
    // the test reaps it.
    close(release[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(outer, &status, 0), outer);
    // The exit status is printed only when no answer came, to tell which step of the client
    // failed.
    ASSERT_TRUE(answered) << "the namespaced client exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(X11WindowServerTest, BoundsLeaveOutTheShadowsAClientDrawsItself) {
    // Frame extents are left, right, top and bottom.
    const xcb_window_t window =
        open({.bounds = {100, 100, 500, 400},
              .frameExtents = std::array<std::uint32_t, 4>{20, 20, 10, 30}});
    const auto client = windows_->rootBounds(window);
    ASSERT_TRUE(client);
    const auto entries = hostWindows();
    ASSERT_EQ(entries.size(), 1U);
    // Worked from the extents: x moves in by the left 20 and y by the top 10; width 500 − 20 − 20
    // = 460 and height 400 − 10 − 30 = 360.
    EXPECT_EQ(entries[0].bounds, (Rect{client->x + 20, client->y + 10, 460, 360}));
}

TEST_P(X11WindowServerTest, OneWindowByNumberUntilItIsGone) {
    const xcb_window_t other = open({.bounds = {10, 10, 200, 100}});
    const xcb_window_t window = open({.bounds = {100, 100, 400, 300}});
    const auto listed = hostWindows();
    const auto single = server_->window(window);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->size(), 1U);
    // The single lookup equals the front entry of the process list, which is the window opened
    // last and not the other one.
    EXPECT_EQ(single->front(), listed.front());
    EXPECT_EQ(single->front().number, window);
    EXPECT_NE(listed.front().number, other);

    windows_->destroy(window);
    const auto gone = server_->window(window);
    ASSERT_TRUE(gone);
    // A gone window gives an answered but empty list, which differs from no answer at all.
    EXPECT_TRUE(gone->empty());
}

TEST_P(X11WindowServerTest, ALookUpAnswersWhatTheSeparateQuestionsAnswer) {
    const xcb_window_t host = open({.bounds = {100, 100, 800, 600}});
    const xcb_window_t panel = open({.bounds = {600, 100, 200, 300}, .transientFor = host});
    // The answer built from three separate calls; panelDirectlyAbove is asked only when both the
    // host and the panel are known, and with no known host the process's windows stand for it.
    const auto separately = [&](std::optional<std::uint32_t> known,
                                std::optional<std::uint32_t> shown) {
        return HostLookup{
            .screen = server_->primaryScreen(),
            .windows = known ? server_->window(*known) : server_->processWindows(getpid()),
            .panelDirectlyAbove = known && shown && server_->isDirectlyAbove(*shown, *known),
        };
    };
    const auto check = [&](std::optional<std::uint32_t> known, std::optional<std::uint32_t> shown) {
        EXPECT_EQ(server_->lookUpHost(known, getpid(), shown), separately(known, shown))
            << "known " << known.value_or(0) << ", panel " << shown.value_or(0);
    };

    // The panel is first ordered above the host so that the combined lookup also has a true
    // panelDirectlyAbove to match, not only false ones.
    server_->orderAbove(panel, host);
    ASSERT_TRUE(windows_->waitUntil([&] { return server_->isDirectlyAbove(panel, host); }));
    EXPECT_TRUE(server_->lookUpHost(host, getpid(), panel).panelDirectlyAbove);
    for (const auto& [known, shown] :
         std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>>{
             {host, panel}, {host, std::nullopt}, {panel, host}, {std::nullopt, panel}}) {
        check(known, shown);
    }

    windows_->destroy(host);
    const HostLookup gone = server_->lookUpHost(host, getpid(), panel);
    ASSERT_TRUE(gone.windows);
    // Whether the panel still counts as above it follows the window manager's list, which may
    // lag; an empty list is what makes the panel hide.
    EXPECT_TRUE(gone.windows->empty());
}

TEST_P(X11WindowServerTest, OrdersAPanelDirectlyAboveItsHostOnlyWhenNeeded) {
    // The panel is opened first, so the host starts above it and the first check finds it not
    // directly above.
    const xcb_window_t panel = open({.bounds = {600, 100, 200, 300}});
    const xcb_window_t host = open({.bounds = {100, 100, 800, 600}});
    std::optional<xcb_window_t> other;
    if (managed()) {
        // The panel is transient for its host, as the helper's panel is: the window manager
        // then keeps it with the host.
        windows_->setTransientFor(panel, host);
    } else {
        // Without a window manager a third window is opened on top, giving panel, host, other from
        // the bottom.
        other = open({.bounds = {200, 200, 300, 300}});
    }
    // Under a window manager the managed list is read, because the root's children are then frames
    // rather than the test's windows.
    const auto stacked = [&] { return windows_->stacking(managed()); };
    const auto directlyAbove = [&] {
        const auto order = stacked();
        const auto hostAt = std::ranges::find(order, host);
        return hostAt != order.end() && std::next(hostAt) != order.end() &&
               *std::next(hostAt) == panel;
    };
    ASSERT_FALSE(directlyAbove());
    EXPECT_FALSE(server_->isDirectlyAbove(panel, host));

    // Without a window manager the order becomes host, panel, other.
    EXPECT_TRUE(server_->orderAbove(panel, host));
    ASSERT_TRUE(windows_->waitUntil(directlyAbove)) << ::testing::PrintToString(stacked());
    EXPECT_TRUE(server_->isDirectlyAbove(panel, host));
    EXPECT_FALSE(server_->isDirectlyAbove(host, panel));
    EXPECT_FALSE(server_->orderAbove(panel, host)) << "already there";
    if (managed()) {
        // Another window raised over the host goes over the panel too.
        other = open({.bounds = {200, 200, 300, 300}});
        windows_->raise(*other);
        ASSERT_TRUE(windows_->waitUntil([&] { return stacked().back() == *other; }));
        // The window manager keeps the transient panel with its host, so other goes over both and
        // the panel is still directly above.
        EXPECT_TRUE(server_->isDirectlyAbove(panel, host));
    } else {
        // Only the panel moved: the other window stays on top.
        EXPECT_EQ(stacked().back(), other);
    }
}

// The reports that following waits for, instead of polling alone.
class X11WindowServerReports : public X11WindowServerTest {
  public:
    using X11WindowServerTest::minimise;
    using X11WindowServerTest::windows_;

    // X takes the values in the order of the mask's bits, so X comes before Y and width before
    // height.
    void configure(xcb_window_t window, std::uint16_t mask, std::vector<std::uint32_t> values) {
        xcb_configure_window(windows_->connection(), window, mask, values.data());
        windows_->sync();
    }

    void setCardinal(xcb_window_t window, const char* property, std::uint32_t value) {
        xcb_change_property(windows_->connection(), XCB_PROP_MODE_REPLACE, window,
                            windows_->atom(property), XCB_ATOM_CARDINAL, 32, 1, &value);
        windows_->sync();
    }

    // Following as the helper starts it: the host found, then watched.
    std::pair<xcb_window_t, xcb_window_t> followed() {
        // The host is opened last so that it is the front window, which the next check relies on.
        const xcb_window_t other = open({.bounds = {50, 50, 300, 200}});
        const xcb_window_t host = open({.bounds = {100, 100, 800, 600}});
        EXPECT_EQ(numbersOf(hostWindows()).front(), host);
        server_->watch(host, std::nullopt);
        // Drains the reports caused by opening and watching, so the next takeChanges answers only
        // for the change a case makes.
        settle();
        return {host, other};
    }

    // Takes what the window manager's own handling of earlier requests still sends: until
    // nothing has come for a fifth of a second.
    void settle() {
        windows_->sync();
        // The deadline moves 200 ms past each report; for reports at 0 and 150 ms the loop ends at
        // about 350 ms, polling every 5 ms.
        auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < quietUntil) {
            if (server_->takeChanges()) {
                quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Each kind of change that moves, hides or restacks a shown host window (over another window
// of the test's).
struct ReportCase {
    const char* name;
    std::function<void(X11WindowServerReports&, xcb_window_t host, xcb_window_t other)> change;
};

// Each case starts from a fresh pair of windows, applies one change and passes once takeChanges
// reports it.
TEST_P(X11WindowServerReports, ReportsEachChangeThatMovesHidesOrRestacksTheHost) {
    for (const ReportCase& report : std::vector<ReportCase>{
             {"move",
              [](auto&test, xcb_window_t host, xcb_window_t) {
                  test.configure(host, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {220, 180});
              }},
             {"resize",
              [](auto&test, xcb_window_t host, xcb_window_t) {
                  test.configure(host, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 {640, 480});
              }},
             {"restack",
              [](auto&test, xcb_window_t, xcb_window_t other) { test.windows_->raise(other); }},
             {"desktop switch",
              [](auto&test, xcb_window_t, xcb_window_t) {
                  test.setCardinal(test.windows_->root(), "_NET_CURRENT_DESKTOP", 1);
              }},
             {"host sent to another desktop",
              [](auto&test, xcb_window_t host, xcb_window_t) {
                  test.setCardinal(host, "_NET_WM_DESKTOP", 1);
              }},
             {"output change",
              [](auto&test, xcb_window_t, xcb_window_t) {
                  // Defines a primary monitor, a change in the outputs rather than in the window
                  // itself.
                  test.windows_->setMonitor("SIDE", {0, 0, 640, 480}, true);
              }},
             {"minimise", [](auto&test, xcb_window_t host, xcb_window_t) { test.minimise(host); }},
             {"close",
              [](auto&test, xcb_window_t host, xcb_window_t) { test.windows_->destroy(host); }},
         }) {
        SCOPED_TRACE(report.name);
        const auto [host, other] = followed();
        report.change(*this, host, other);
        EXPECT_TRUE(windows_->waitUntil([&] { return server_->takeChanges(); }));
        windows_->destroy(host);
        windows_->destroy(other);
        // Undoes the desktop switch case's change so that the next case's windows are on the
        // current desktop.
        windows_->setCurrentDesktop(0);
        // Drains the reports the clean-up causes, so they are not credited to the next case.
        settle();
    }
}

TEST_P(X11WindowServerReports, WhatCannotMoveOrHideTheHostIsNotReported) {
    const auto [host, other] = followed();
    const std::string title = "renamed";
    // The title cannot move, hide or restack the host, so it must not be reported.
    xcb_change_property(windows_->connection(), XCB_PROP_MODE_REPLACE, host, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    windows_->sync();
    // Whatever was sent has arrived once the server has answered a question asked after it.
    EXPECT_TRUE(server_->window(host));
    // Reports are expected only for the host, not for anything said about the panel.
    EXPECT_FALSE(server_->takeChanges());
}

TEST_P(X11WindowServerReports, ThePanelsOwnMovesAreNotReported) {
    const auto [host, other] = followed();
    const xcb_window_t panel = open({.bounds = {600, 100, 200, 300}, .transientFor = host});
    // Watching again with the panel named is what tells the server which window's moves are the
    // panel's own.
    server_->watch(host, panel);
    settle();
    configure(panel, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {620, 140});
    // Waits until the move has taken effect; the result is not checked because the report check
    // below is what counts.
    windows_->waitUntil([&] { return windows_->rootBounds(panel) == Rect{620, 140, 200, 300}; });
    EXPECT_TRUE(server_->window(host));
    EXPECT_FALSE(server_->takeChanges());
}

INSTANTIATE_TEST_SUITE_P(X11,
                         X11WindowServerReports,
                         ::testing::Values(WindowManager::none, WindowManager::openbox),
                         nameOf);

// Under a window manager only: without one every restack takes effect.
class ManagedWindowServerTest : public X11WindowServerTest {};

// Under openbox a panel that is not transient goes to the top, so asking once changes nothing, and
// the server must not ask again for the same order.
TEST_P(ManagedWindowServerTest, ARestackThatChangedNothingIsNotAskedForAgainUntilTheOrderChanges) {
    // Not transient: openbox raises the panel to the top, which is where it already is.
    const xcb_window_t host = open({.bounds = {100, 100, 800, 600}});
    const xcb_window_t other = open({.bounds = {200, 200, 300, 300}});
    const xcb_window_t panel = open({.bounds = {600, 100, 200, 300}});
    // Bottom to top: host, other, panel, with the panel already on top.
    ASSERT_EQ(windows_->stacking(true), (std::vector<xcb_window_t>{host, other, panel}));

    EXPECT_TRUE(server_->orderAbove(panel, host));
    windows_->sync();
    // The order is unchanged since the first request, so no second request is made, and other
    // still sits between host and panel.
    EXPECT_FALSE(server_->orderAbove(panel, host));
    EXPECT_FALSE(server_->isDirectlyAbove(panel, host));

    // The user raises the host: now raising the panel puts it right above.
    windows_->raise(host);
    ASSERT_TRUE(windows_->waitUntil([&] { return windows_->stacking(true).back() == host; }));
    // With the host now on top the order differs, so the request is made again, and this time it
    // puts the panel directly above.
    EXPECT_TRUE(server_->orderAbove(panel, host)) << "the order changed";
    EXPECT_TRUE(windows_->waitUntil([&] { return server_->isDirectlyAbove(panel, host); }));
}

INSTANTIATE_TEST_SUITE_P(X11,
                         X11WindowServerTest,
                         ::testing::Values(WindowManager::none, WindowManager::openbox),
                         nameOf);
// Only the openbox parameter is given, as without a window manager every restack takes effect.
INSTANTIATE_TEST_SUITE_P(X11,
                         ManagedWindowServerTest,
                         ::testing::Values(WindowManager::openbox),
                         nameOf);

// Without a window manager; the cases here do not depend on one.
class X11DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed screen size, so the expected rectangles below are exact.
        ASSERT_TRUE(display_.start(1280, 1024)) << display_.error();
        windows_ = std::make_unique<TestWindows>(display_.name());
        server_ = X11WindowServer::connect(display_.name());
        ASSERT_NE(server_, nullptr);
    }

    XvfbDisplay display_;
    std::unique_ptr<TestWindows> windows_;
    std::unique_ptr<X11WindowServer> server_;
};

TEST_F(X11DisplayTest, ThePrimaryOutputIsTheWholeScreenWhenItIsTheOnlyOne) {
    // With no monitor defined, the primary screen is the whole root window.
    EXPECT_EQ(server_->primaryScreen(), (PrimaryScreen{Rect{0, 0, 1280, 1024}}));
}

TEST_F(X11DisplayTest, WindowsOnAnOutputAboveThePrimaryHaveNegativeWindowServerY) {
    // Two monitors stacked in the root: a secondary one on top, the primary below it.
    windows_->setMonitor("SECONDARY", Rect{0, 0, 1280, 424}, false);
    // Secondary covers root y 0 to 424 and primary y 424 to 1024.
    windows_->setMonitor("PRIMARY", Rect{0, 424, 1280, 600}, true);
    const PrimaryScreen expected{Rect{0, 424, 1280, 600}};
    ASSERT_EQ(server_->primaryScreen(), expected);

    const xcb_window_t window = windows_->create({.bounds = {100, 100, 400, 300}});
    const auto entries = server_->processWindows(getpid());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1U);
    EXPECT_EQ(entries->front().number, window);
    // Window-server y is measured from the primary's top: 100 − 424 = −324.
    EXPECT_EQ(entries->front().bounds, (Rect{100, -324, 400, 300}));
    // Back through the screen system to where the window is.
    EXPECT_EQ(expected.rootFromScreen(expected.screenFromRoot(Rect{100, 100, 400, 300})),
              (Rect{100, 100, 400, 300}));
}

TEST_F(X11DisplayTest, ACompositingManagerIsSeenByItsSelection) {
    EXPECT_FALSE(server_->compositorRunning());
    // The client owns the compositing selection of screen 0, which is how the server tells that a
    // compositing manager runs.
    windows_->ownCompositorSelection();
    EXPECT_TRUE(server_->compositorRunning());
}

TEST_F(X11DisplayTest, AShapeRoundsTheWindowsCornersAndCanBeTakenBack) {
    const xcb_window_t window = windows_->create({.bounds = {0, 0, 100, 80}});
    // Reads the window's bounding shape as the X server has it, through the SHAPE extension; the
    // reply is freed with std::free.
    const auto bounding = [&] {
        auto* c = windows_->connection();
        std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
            xcb_shape_get_rectangles_reply(
                c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr),
            &std::free);
        std::vector<ShapeSpan> spans;
        const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i) {
            spans.push_back(ShapeSpan{rectangles[i].x, rectangles[i].y, rectangles[i].width,
                                      rectangles[i].height});
        }
        return spans;
    };
    // Compared against shapeSpans of the same CornerShape, so only agreement with that function is
    // checked, not particular rectangles.
    const CornerShape shape{100, 80, 12, {true, true, false, false}};
    // The window server's requests go over its own connection: wait for the X server to
    // have carried them out.
    server_->setShape(window, shape);
    EXPECT_TRUE(windows_->waitUntil([&] { return bounding() == shapeSpans(shape); }));

    // Taking the shape back leaves an unshaped window, which reports its whole extent as one
    // rectangle.
    server_->setShape(window, std::nullopt);
    EXPECT_TRUE(windows_->waitUntil([&] {
        return bounding() == std::vector<ShapeSpan>{{0, 0, 100, 80}};
    }));
}

TEST_F(X11DisplayTest, AnXServerThatGoesAwayGivesNoAnswersAndNoCrash) {
    const xcb_window_t window = windows_->create({});
    // Stopping the display cuts the window server's connection under it.
    display_.stop();
    // Every question answers empty, false or a default lookup, and the two requests return nothing
    // to check; the test only needs them not to crash and the connection to count as lost.
    EXPECT_FALSE(server_->processWindows(getpid()));
    EXPECT_FALSE(server_->window(window));
    EXPECT_FALSE(server_->primaryScreen());
    EXPECT_FALSE(server_->isDirectlyAbove(window, window));
    EXPECT_EQ(server_->lookUpHost(window, getpid(), window), HostLookup{});
    EXPECT_FALSE(server_->compositorRunning());
    server_->orderAbove(window, window);
    server_->setShape(window, std::nullopt);
    EXPECT_FALSE(server_->connected());
}

TEST(X11WindowServerConnectTest, NoDisplayGivesNoServer) {
    // A display number with no server socket.
    int free = 999;
    struct stat status {};
    while (stat(("/tmp/.X11-unix/X" + std::to_string(free)).c_str(), &status) == 0) {
        ++free;
    }
    EXPECT_EQ(X11WindowServer::connect(":" + std::to_string(free)), nullptr);
    EXPECT_EQ(X11WindowServer::connect(""), nullptr);
}

}  // namespace
}  // namespace voicedock::dock::testing
