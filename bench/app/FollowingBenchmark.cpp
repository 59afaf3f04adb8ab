// Host following as a whole process: the real helper, started by this process (its host) on a
// private Xvfb, without a window manager and under openbox. The call does not get going (no
// sound server: the microphone is unavailable), so what is measured is following and the idle
// panel:
// - how far the panel trails its host: from the host's ConfigureNotify to the panel's, seen by
//   a client of our own, over a few hundred moves (goal: median 5 ms, p99 20 ms);
// - the helper's CPU time per second of wall time, read from /proc, over a still host
//   (goal: 0.1 % of one core) and during a drag of 60 moves a second.
// VOICEDOCK_BENCH_HELPER names another helper binary to measure (an earlier build, to compare).

#include "HelperEnvironment.h"
#include "HelperProcess.h"
#include "HostWindows.h"
#include "SimulatedService.h"
#include "dock/XvfbDisplay.h"
#include "front/qt/LocalHttpsServer.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kMeasured = 30s;

// User plus system CPU time of `pid` so far, in seconds.
std::optional<double> cpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    const std::string text(buffer, static_cast<std::size_t>(got));
    // Fields after the command name, which is in parentheses and may hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    // State is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stod(field);
        } else if (index == 15) {
            stime = std::stod(field);
        }
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The helper's CPU share over `measured` while `during` runs (or the helper's output is read),
// after start-up has settled.
std::optional<double> cpuShare(Subprocess& helper,
                               double* wall,
                               std::chrono::seconds measured = kMeasured,
                               const std::function<void(std::chrono::seconds)>& during = {}) {
    helper.readFor(3s);
    const auto before = cpuSeconds(helper.pid());
    const auto startedAt = std::chrono::steady_clock::now();
    if (during) {
        during(measured);
    } else {
        helper.readFor(std::chrono::duration_cast<std::chrono::milliseconds>(measured));
    }
    const auto after = cpuSeconds(helper.pid());
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    if (!before || !after) {
        return std::nullopt;
    }
    return (*after - *before) / *wall;
}

// The helper to measure: this build's, or the one VOICEDOCK_BENCH_HELPER names.
std::unique_ptr<Subprocess> startHelper(const HelperProcess::Environment& environment) {
    if (const char* other = std::getenv("VOICEDOCK_BENCH_HELPER")) {
        return std::make_unique<Subprocess>(other, Subprocess::environmentChanged(environment));
    }
    return std::make_unique<HelperProcess>(environment);
}

// With `blocked`, the host reports its dock covered once the panel has shown: the panel hides
// and following slows to five passes a second, for comparison.
void following(benchmark::State& state, bool blocked) {
    for (auto _ : state) {
        dock::testing::XvfbDisplay display;
        if (!display.start(1920, 1080)) {
            state.SkipWithError(display.error().c_str());
            return;
        }
        HostWindows windows(display.name());
        const std::uint32_t host = windows.open({100, 100, 1200, 800});
        HelperProcess::Environment environment = helperEnvironment(std::nullopt);
        environment.push_back({"DISPLAY", display.name()});
        const auto started = startHelper(environment);
        Subprocess& helper = *started;
        helper.write(launchLineFor("https://127.0.0.1:" + std::to_string(closedLocalPort()),
                                   rightDock(), TestCertificates::get().caPEM));
        // The panel maps first and is placed over the host by a later pass: wait for both.
        const auto shownOverHost = [&] {
            const auto panel = windows.viewableWindowOf(helper.pid());
            return panel && windows.directlyAbove(*panel, host);
        };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!shownOverHost() && std::chrono::steady_clock::now() < deadline) {
            helper.readFor(50ms);
        }
        if (!shownOverHost()) {
            state.SkipWithError("the panel did not show over the host window");
            return;
        }
        if (blocked) {
            nlohmann::json dock = rightDock();
            dock["blocked"] = true;
            helper.write(dock.dump() + "\n");
        }
        double wall = 0;
        const std::optional<double> share = cpuShare(helper, &wall);
        if (!share || windows.viewableWindowOf(helper.pid()).has_value() == blocked) {
            state.SkipWithError("the helper went away, or its panel is not as asked");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100.0 * *share;
        helper.closeInput();
        helper.wait(10s);
    }
}

void BM_FollowingAStillHostWindow(benchmark::State& state) {
    following(state, false);
}

void BM_HiddenWhileTheDockIsBlocked(benchmark::State& state) {
    following(state, true);
}

// ConfigureNotify of two windows as a third client sees them, stamped on arrival.
class ConfigureWatch {
  public:
    explicit ConfigureWatch(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~ConfigureWatch() { xcb_disconnect(connection_); }
    ConfigureWatch(const ConfigureWatch&) = delete;
    ConfigureWatch& operator=(const ConfigureWatch&) = delete;

    void watch(std::uint32_t window) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_aux_sync();
    }

    // Waits at most `limit` for a ConfigureNotify of `window`; when it arrived.
    std::optional<std::chrono::steady_clock::time_point> next(std::uint32_t window,
                                                              std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto now = std::chrono::steady_clock::now();
                const bool configure =
                    (event->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY &&
                    reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == window;
                std::free(event);
                if (configure) {
                    return now;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(left.count()));
        }
    }

    // Drops what has arrived.
    void drain() {
        xcb_aux_sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

  private:
    void xcb_aux_sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

constexpr int kMoves = 300;
constexpr auto kBetweenMoves = 80ms;
constexpr auto kDragStep = std::chrono::microseconds(1000000 / 60);

// Latency over kMoves separate moves, then CPU over a still host and during a drag.
void followingMoves(benchmark::State& state, bool windowManager) {
    for (auto _ : state) {
        dock::testing::XvfbDisplay display;
        if (!display.start(1920, 1080) || (windowManager && !display.startWindowManager())) {
            state.SkipWithError(display.error().c_str());
            return;
        }
        HostWindows windows(display.name());
        const dock::Rect start{100, 100, 1200, 800};
        const std::uint32_t host = windows.open(start);
        HelperProcess::Environment environment = helperEnvironment(std::nullopt);
        environment.push_back({"DISPLAY", display.name()});
        const auto helper = startHelper(environment);
        helper->write(launchLineFor("https://127.0.0.1:" + std::to_string(closedLocalPort()),
                                    rightDock(), TestCertificates::get().caPEM));
        std::optional<std::uint32_t> panel;
        const auto shownOverHost = [&] {
            panel = windows.viewableWindowOf(helper->pid());
            return panel && windows.directlyAbove(*panel, host);
        };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!shownOverHost() && std::chrono::steady_clock::now() < deadline) {
            helper->readFor(50ms);
        }
        if (!shownOverHost()) {
            state.SkipWithError("the panel did not show over the host window");
            return;
        }
        helper->readFor(1s);
        ConfigureWatch watch(display.name());
        watch.watch(host);
        watch.watch(*panel);
        watch.drain();

        std::mt19937 random(23);
        std::uniform_int_distribution<int> pause(
            0, static_cast<int>(std::chrono::microseconds(kBetweenMoves).count()));
        // A host alternating between two places: every move moves the panel.
        std::vector<double> behind;
        int missed = 0;
        for (int i = 0; i < kMoves; ++i) {
            dock::Rect bounds = start;
            bounds.x += (i % 2 == 0) ? 37 : 0;
            bounds.y += (i % 2 == 0) ? 21 : 0;
            windows.moveResize(host, bounds);
            const auto hostMoved = watch.next(host, 1s);
            const auto panelMoved = hostMoved ? watch.next(*panel, 2s) : std::nullopt;
            if (!hostMoved || !panelMoved) {
                ++missed;
            } else {
                behind.push_back(
                    std::chrono::duration<double, std::milli>(*panelMoved - *hostMoved).count());
            }
            // At a random phase against any timer of the helper's.
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            watch.drain();
        }
        if (behind.empty()) {
            state.SkipWithError("the panel never followed");
            return;
        }
        state.counters["behind_median_ms"] = percentile(behind, 0.5);
        state.counters["behind_p99_ms"] = percentile(behind, 0.99);
        state.counters["behind_max_ms"] = percentile(behind, 1.0);
        state.counters["moves_not_followed"] = missed;

        double wall = 0;
        const auto still = cpuShare(*helper, &wall, 20s);
        const auto drag = cpuShare(*helper, &wall, 20s, [&](std::chrono::seconds measured) {
            const auto begin = std::chrono::steady_clock::now();
            auto next = begin;
            for (int i = 0; std::chrono::steady_clock::now() - begin < measured; ++i) {
                dock::Rect bounds = start;
                bounds.x += i % 200;
                bounds.y += (i / 2) % 100;
                windows.moveResize(host, bounds);
                next += kDragStep;
                std::this_thread::sleep_until(next);
            }
        });
        if (!still || !drag) {
            state.SkipWithError("the helper went away");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_percent_still"] = 100.0 * *still;
        state.counters["cpu_percent_drag_60Hz"] = 100.0 * *drag;
        helper->closeInput();
        helper->wait(10s);
    }
}

void BM_FollowingMovesWithoutWindowManager(benchmark::State& state) {
    followingMoves(state, false);
}

void BM_FollowingMovesUnderOpenbox(benchmark::State& state) {
    followingMoves(state, true);
}

BENCHMARK(BM_FollowingMovesWithoutWindowManager)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_FollowingMovesUnderOpenbox)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FollowingAStillHostWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_HiddenWhileTheDockIsBlocked)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace voicedock::testing
