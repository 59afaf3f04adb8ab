#include "dock/DockGeometry.h"
#include "dock/HostWindowChoice.h"
#include "dock/TestWindows.h"
#include "dock/XvfbDisplay.h"
#include "dock/x11/X11WindowServer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace voicedock::dock {
namespace {

using testing::TestWindows;
using testing::XvfbDisplay;

// The X server's own CPU time so far, in seconds (its work answering us counts too).
double serverCPUSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A host window with the panel already directly above it, on a private Xvfb, with or
// without openbox: what a following pass finds while nothing moves.
class StillHost {
  public:
    explicit StillHost(bool windowManager) {
        if (!display_.start() || (windowManager && !display_.startWindowManager())) {
            return;
        }
        windows_ = std::make_unique<TestWindows>(display_.name());
        server_ = X11WindowServer::connect(display_.name());
        host_ = windows_->create({.bounds = {100, 100, 1200, 800}});
        panel_ = windows_->create({.bounds = {1000, 500, 300, 400}, .transientFor = host_});
        server_->orderAbove(panel_, host_);
        windows_->waitUntil([&] { return server_->isDirectlyAbove(panel_, host_); });
    }

    bool ready() const { return server_ && server_->isDirectlyAbove(panel_, host_); }
    X11WindowServer& server() { return *server_; }
    std::uint32_t host() const { return host_; }
    std::uint32_t panel() const { return panel_; }
    pid_t serverPID() const { return display_.serverPID(); }

  private:
    XvfbDisplay display_;
    std::unique_ptr<TestWindows> windows_;
    std::unique_ptr<X11WindowServer> server_;
    xcb_window_t host_ = XCB_NONE;
    xcb_window_t panel_ = XCB_NONE;
};

DockRect stillDock() {
    DockRect dock;
    dock.left = 900;
    dock.top = 0;
    dock.width = 300;
    dock.height = 400;
    dock.viewportWidth = 1200;
    dock.viewportHeight = 800;
    return dock;
}

// Runs `step` once per iteration against a still host and reports the X server's CPU time per
// iteration beside the benchmark's own.
template <typename Step>
void measure(benchmark::State& state, bool windowManager, Step step) {
    StillHost host(windowManager);
    if (!host.ready()) {
        state.SkipWithError("no X server, window manager or panel placement");
        return;
    }
    const double serverBefore = serverCPUSeconds(host.serverPID());
    for (auto _ : state) {
        step(host);
    }
    const double serverSeconds = serverCPUSeconds(host.serverPID()) - serverBefore;
    state.counters["server_cpu_us"] = serverSeconds * 1e6 / static_cast<double>(state.iterations());
}

// One pass over a still host window as host following runs it 24 times a second: the primary
// screen, the one window's entry and the already-above check asked together, the choice and
// the frame; no restack, since the panel is above already.
void stillPass(StillHost& host) {
    static const DockRect dock = stillDock();
    const auto hostPID = static_cast<std::int32_t>(getpid());
    const HostLookup lookup = host.server().lookUpHost(host.host(), hostPID, host.panel());
    const auto chosen = chooseHostWindow(*lookup.windows, hostPID, host.host(), dock);
    benchmark::DoNotOptimize(frame(dock, chosen->bounds, lookup.screen->top()));
    if (!lookup.panelDirectlyAbove) {
        benchmark::DoNotOptimize(host.server().orderAbove(host.panel(), host.host()));
    }
}

// The same pass with one question at a time (three round trips), for comparison.
void separatePass(StillHost& host) {
    static const DockRect dock = stillDock();
    const auto hostPID = static_cast<std::int32_t>(getpid());
    const auto screen = host.server().primaryScreen();
    const auto entries = host.server().window(host.host());
    const auto chosen = chooseHostWindow(*entries, hostPID, host.host(), dock);
    benchmark::DoNotOptimize(frame(dock, chosen->bounds, screen->top()));
    benchmark::DoNotOptimize(host.server().orderAbove(host.panel(), host.host()));
}

void BM_StillPassWithoutWindowManager(benchmark::State& state) {
    measure(state, false, stillPass);
}
void BM_StillPassUnderOpenbox(benchmark::State& state) {
    measure(state, true, stillPass);
}
void BM_SeparateQueriesWithoutWindowManager(benchmark::State& state) {
    measure(state, false, separatePass);
}
void BM_SeparateQueriesUnderOpenbox(benchmark::State& state) {
    measure(state, true, separatePass);
}

// The pass's parts alone, without a window manager.
void BM_PrimaryScreen(benchmark::State& state) {
    measure(state, false,
            [](StillHost& host) { benchmark::DoNotOptimize(host.server().primaryScreen()); });
}
void BM_WindowQuery(benchmark::State& state) {
    measure(state, false,
            [](StillHost& host) { benchmark::DoNotOptimize(host.server().window(host.host())); });
}
void BM_AlreadyAboveCheck(benchmark::State& state) {
    measure(state, false, [](StillHost& host) {
        benchmark::DoNotOptimize(host.server().orderAbove(host.panel(), host.host()));
    });
}

BENCHMARK(BM_StillPassWithoutWindowManager)->MinTime(2.0);
BENCHMARK(BM_StillPassUnderOpenbox)->MinTime(2.0);
BENCHMARK(BM_SeparateQueriesWithoutWindowManager)->MinTime(2.0);
BENCHMARK(BM_SeparateQueriesUnderOpenbox)->MinTime(2.0);
BENCHMARK(BM_PrimaryScreen)->MinTime(1.0);
BENCHMARK(BM_WindowQuery)->MinTime(1.0);
BENCHMARK(BM_AlreadyAboveCheck)->MinTime(1.0);

}  // namespace
}  // namespace voicedock::dock
