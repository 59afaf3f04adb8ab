/*
 * Times three stages of reading what the host sends. The first decodes one launch line built to
 * come within three bytes of Launch::kMaxLineBytes. The second passes single lines of five kinds
 * through decodeHostInput. The third frames a seeded 10,000-line mix from an in-memory file with
 * LineReader and decodes each line. Every fixture is built before its timed loop, so only reading
 * and decoding are measured. The same dock object fills the launch line's "dock" field and the
 * dock-update line.
 */
#include "host/HostInput.h"
#include "host/Launch.h"
#include "host/LineReader.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using nlohmann::json;

json dockJSON() {
    return json{
        {"left", 24},
        {"top", 96.5},
        {"width", 360},
        {"height", 520},
        {"viewportWidth", 1280},
        {"viewportHeight", 800},
        {"chrome",
         {{"canvas", "rgb(250, 250, 248)"}, {"ink", "rgb(20, 20, 20)"}, {"radii", {12, 12, 0, 0}}}},
        {"blocked", false}};
}

// A launch line of 512 KiB, nearly all of it the portrait's Base64, as a real host sends it.
std::string launchLine() {
    json line{{"base_url", "https://voice.example.test/front"},
              {"voice_session_id", "vs_0123456789"},
              {"app_access_token", std::string(2048, 't')},
              {"agent_name", "Ada"},
              {"canonical_dm_turns", true},
              {"dock", dockJSON()},
              {"portrait_jpeg", ""}};
    const std::size_t room = Launch::kMaxLineBytes - line.dump().size();
    line["portrait_jpeg"] = std::string(room / 4 * 4, 'Q');
    return line.dump();
}

void BM_DecodeLaunchLine(benchmark::State& state) {
    const std::string line = launchLine();
    for (auto _ : state) {
        auto launch = Launch::decode(line);
        benchmark::DoNotOptimize(launch);
    }
    // Each iteration decodes the whole line, so bytes per second here is launch-line throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeLaunchLine)->Unit(benchmark::kMillisecond);

// kKinds only counts the kinds; lineOf returns an empty string for it and it is never registered
// as an argument.
enum LineKind { kTurnResult, kDockUpdate, kMistypedResult, kNotJSON, kOversized, kKinds };

std::string lineOf(LineKind kind) {
    switch (kind) {
        case kTurnResult:
            return json{{"type", "dm_turn_result"},
                        {"request_id", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
                        {"state", "completed"},
                        {"text", std::string(600, 'r')}}
                .dump();
        case kDockUpdate:
            return dockJSON().dump();
        case kMistypedResult:
            // Same request_id shape as the turn-result line, but a different "type" value and no
            // text.
            return R"({"type":"dm_turn","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"sent"})";
        case kNotJSON:
            return "this is not a line the host would send";
        case kOversized:
            // All spaces, one byte longer than kMaxTurnResultLineBytes.
            return std::string(kMaxTurnResultLineBytes + 1, ' ');
        case kKinds:
            break;
    }
    return {};
}

void BM_DecodeHostLine(benchmark::State& state) {
    // range(0) is the kind passed by the Arg calls below, one benchmark run per kind.
    const std::string line = lineOf(static_cast<LineKind>(state.range(0)));
    for (auto _ : state) {
        auto input = decodeHostInput(line);
        benchmark::DoNotOptimize(input);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeHostLine)
    ->ArgName("kind")
    ->Arg(kTurnResult)
    ->Arg(kDockUpdate)
    ->Arg(kMistypedResult)
    ->Arg(kNotJSON)
    ->Arg(kOversized);

// 10,000 lines in a realistic mix, framed from a file descriptor and decoded, as the reader
// thread does.
void BM_HostLineStream(benchmark::State& state) {
    // A fixed seed makes every run build the same stream.
    std::mt19937 random(7);
    std::string stream;
    std::vector<LineKind> kinds;
    for (int i = 0; i < 10000; ++i) {
        // roll is 0 to 99, giving about 70% dock updates, 20% turn results, 6% mistyped, 3% not
        // JSON and 1% oversized.
        const auto roll = random() % 100;
        const LineKind kind = roll < 70   ? kDockUpdate
                              : roll < 90 ? kTurnResult
                              : roll < 96 ? kMistypedResult
                              : roll < 99 ? kNotJSON
                                          : kOversized;
        stream += lineOf(kind) + "\n";
    }
    // The stream is written once; every iteration rereads the same descriptor.
    const int fd = memfd_create("host-lines", MFD_CLOEXEC);
    if (fd < 0 ||
        ::write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
        state.SkipWithError("memfd");
        return;
    }
    std::size_t delivered = 0;
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        // The rewind just above lets each iteration read from the start; without it every pass
        // after the first would hit end of file at once.
        LineReader reader(fd);
        while (auto line = reader.readLine(kMaxTurnResultLineBytes)) {
            // Lines the reader flags as too long are never decoded; delivered counts only lines
            // decodeHostInput returns a truthy result for.
            if (!line->tooLong && decodeHostInput(line->text)) {
                ++delivered;
            }
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    // delivered accumulates over all iterations, so dividing by the iteration count gives lines
    // accepted per pass of the stream.
    state.counters["delivered"] = benchmark::Counter(static_cast<double>(delivered) /
                                                     static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HostLineStream)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voicedock
