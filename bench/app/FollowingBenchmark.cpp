// Host following as a whole process: the real helper, started by this process (its host) on a
// private Xvfb, with its panel visible over a still host window. Measures the helper's CPU time
// per second of wall time over 30 s, read from /proc. The call does not get going (no sound
// server: the microphone is unavailable), so what is measured is following and the idle panel.
// Goal: at most 0.5 % of one core.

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

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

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

// The helper's CPU share over kMeasured, after start-up has settled.
std::optional<double> cpuShare(HelperProcess& helper, double* wall) {
    helper.readFor(3s);
    const auto before = cpuSeconds(helper.pid());
    const auto startedAt = std::chrono::steady_clock::now();
    helper.readFor(std::chrono::duration_cast<std::chrono::milliseconds>(kMeasured));
    const auto after = cpuSeconds(helper.pid());
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    if (!before || !after) {
        return std::nullopt;
    }
    return (*after - *before) / *wall;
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
        HelperProcess helper(environment);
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

BENCHMARK(BM_FollowingAStillHostWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_HiddenWhileTheDockIsBlocked)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace voicedock::testing
