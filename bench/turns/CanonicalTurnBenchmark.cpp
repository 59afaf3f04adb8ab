#include "turns/CanonicalTurn.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using namespace std::chrono_literals;

// A recorded realtime session: a greeting, then twelve user utterances of which eight are
// handed on as turns, with the provider's transcription, response, audio transcript and
// rate-limit events in between, one JSON object per line.
std::vector<nlohmann::json> recordedSession() {
    std::ifstream file(VOICEDOCK_TURNS_SESSION_FIXTURE);
    if (!file) {
        throw std::runtime_error("missing fixture " VOICEDOCK_TURNS_SESSION_FIXTURE);
    }
    std::vector<nlohmann::json> events;
    for (std::string line; std::getline(file, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

// Every event of the session through a fresh engine, as the call controller feeds it, with
// the host answering each request at once.
void BM_AcceptRecordedSession(benchmark::State& state) {
    const std::vector<nlohmann::json> events = recordedSession();
    std::int64_t requests = 0;
    for (auto _ : state) {
        CanonicalTurn turn;
        async::Instant now = async::Instant{} + 1h;
        for (const nlohmann::json& event : events) {
            now += 40ms;
            if (auto request = turn.accept(event, /*eligible=*/true, now)) {
                ++requests;
                benchmark::DoNotOptimize(
                    turn.receive({std::string(CanonicalTurnResult::kExpectedType),
                                  request->requestID, CanonicalTurnResult::State::completed, "ok"},
                                 /*eligible=*/true, now));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
    state.counters["events"] = static_cast<double>(events.size());
    state.counters["requests/session"] =
        static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AcceptRecordedSession);

}  // namespace
}  // namespace voicedock
