#include "call/CaptionHistory.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace voicedock {
namespace {

const CaptionSpeakers kSpeakers{"You", "Agent"};

// A full history of final captions, as after a long call.
void fill(CaptionHistory& history) {
    for (int i = 0; i < static_cast<int>(CaptionHistory::kLimit); ++i) {
        const nlohmann::json text =
            "An earlier sentence of the conversation, number " + std::to_string(i);
        history.add(i % 2 == 0, "item_" + std::to_string(i), &text, true, kSpeakers);
    }
}

// One streamed word of the bubble being spoken, at the end of a full history.
void BM_DeltaIntoTheNewestCaption(benchmark::State& state) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    fill(history);
    const nlohmann::json start = "Hello";
    history.add(false, "item_live", &start, false, kSpeakers);
    const nlohmann::json word = " word";
    for (auto _ : state) {
        history.add(false, "item_live", &word, false, kSpeakers);
        // Keep the bubble from growing without bound across iterations.
        if (history.captions().back().text.size() > 4096) {
            const nlohmann::json done = "done";
            history.add(false, "item_live", &done, true, kSpeakers);
            history.add(false, "item_live_" + std::to_string(state.iterations()), &start, false,
                        kSpeakers);
        }
    }
}
BENCHMARK(BM_DeltaIntoTheNewestCaption);

// A new bubble when the history is full: the oldest caption goes.
void BM_NewCaptionAtTheLimit(benchmark::State& state) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    fill(history);
    const nlohmann::json text = "A new sentence arrives";
    std::int64_t n = 0;
    for (auto _ : state) {
        history.add(true, "new_" + std::to_string(n++), &text, true, kSpeakers);
    }
}
BENCHMARK(BM_NewCaptionAtTheLimit);

// An anonymous turn at the limit: its first piece searches the whole history and opens a
// bubble, its final piece completes it.
void BM_AnonymousTurnAtTheLimit(benchmark::State& state) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    fill(history);
    const nlohmann::json text = "x";
    const nlohmann::json done = "x";
    for (auto _ : state) {
        history.add(true, std::nullopt, &text, false, kSpeakers);
        history.add(true, std::nullopt, &done, true, kSpeakers);
    }
}
BENCHMARK(BM_AnonymousTurnAtTheLimit);

}  // namespace
}  // namespace voicedock
