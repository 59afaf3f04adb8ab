/*
 * Times turn_fields::transcript on two 4096-byte texts, one plain ASCII and one of mixed scripts,
 * and leadingGraphemeClusters cutting a long reply to 1500 clusters.
 */
#include "base/GraphemeClusters.h"
#include "turns/TurnFieldReaders.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace voicedock {
namespace {

// `piece` repeated up to exactly 4096 bytes, padded with spaces so no character is split.
std::string text4096(const std::string& piece) {
    std::string text;
    // Only whole copies are added, so no multibyte sequence is split; a 100-byte piece gives 40
    // copies (4000 bytes) and 96 spaces.
    while (text.size() + piece.size() <= 4096) {
        text += piece;
    }
    text.append(4096 - text.size(), ' ');
    return text;
}

void runTranscript(benchmark::State& state, const std::string& text) {
    const nlohmann::json value = text;
    for (auto _ : state) {
        auto result = turn_fields::transcript(&value);
        // A refused transcript ends the run with an error rather than timing the rejection path.
        if (!result) {
            state.SkipWithError("transcript refused");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_Transcript4096ASCII(benchmark::State& state) {
    runTranscript(state,
                  text4096("Please tell Mara the venue moved to the place on Fifth Street. "));
}
BENCHMARK(BM_Transcript4096ASCII);

// Accents, combining marks, CJK, full-width forms and emoji keep normalization busy.
void BM_Transcript4096Mixed(benchmark::State& state) {
    runTranscript(state, text4096("Caf\u00E9 Lumie\u0300re at 7\uFF1A30 \u2014 "
                                  "\u4E03\u70B9\u534A\u89C1 \U0001F44B\U0001F3FD, "
                                  "\uFF21\uFF22\uFF23 \u00BD price! "));
}
BENCHMARK(BM_Transcript4096Mixed);

void BM_ReplyCut1500(benchmark::State& state) {
    std::string reply;
    for (int i = 0; i < 2000; ++i) {
        // The three-step cycle adds e with a combining acute (3 bytes), a thumbs-up with skin tone
        // (8 bytes) and a (1 byte), so 2000 steps make 8003 bytes and the cut at 1500 lands inside
        // the string.
        reply += i % 3 == 0 ? "e\u0301" : (i % 3 == 1 ? "\U0001F44D\U0001F3FD" : "a");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(leadingGraphemeClusters(reply, 1500));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ReplyCut1500);

}  // namespace
}  // namespace voicedock
