#include "call/CaptionHistory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace voicedock {
namespace {

const CaptionSpeakers kSpeakers{"You", "Agent"};

TranscriptPiece piece(TranscriptSpeaker speaker,
                      std::optional<std::string> item,
                      std::string text,
                      TranscriptPieceKind kind) {
    return {speaker, std::move(item), std::move(text), kind};
}

// A full history of final captions, as after a long call.
void fill(CaptionHistory& history) {
    for (int i = 0; i < static_cast<int>(CaptionHistory::kLimit); ++i) {
        history.add(piece(i % 2 == 0 ? TranscriptSpeaker::user : TranscriptSpeaker::agent,
                          "item_" + std::to_string(i),
                          "An earlier sentence of the conversation, number " + std::to_string(i),
                          TranscriptPieceKind::final),
                    kSpeakers);
    }
}

// One streamed word of the bubble being spoken, at the end of a full history.
void BM_DeltaIntoTheNewestCaption(benchmark::State& state) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    fill(history);
    const TranscriptPiece start =
        piece(TranscriptSpeaker::agent, "item_live", "Hello", TranscriptPieceKind::delta);
    history.add(start, kSpeakers);
    const TranscriptPiece word =
        piece(TranscriptSpeaker::agent, "item_live", " word", TranscriptPieceKind::delta);
    for (auto _ : state) {
        history.add(word, kSpeakers);
        // Keep the bubble from growing without bound across iterations.
        if (history.captions().back().text.size() > 4096) {
            history.add(
                piece(TranscriptSpeaker::agent, "item_live", "done", TranscriptPieceKind::final),
                kSpeakers);
            history.add(
                piece(TranscriptSpeaker::agent, "item_live_" + std::to_string(state.iterations()),
                      "Hello", TranscriptPieceKind::delta),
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
    std::int64_t n = 0;
    for (auto _ : state) {
        history.add(piece(TranscriptSpeaker::user, "new_" + std::to_string(n++),
                          "A new sentence arrives", TranscriptPieceKind::final),
                    kSpeakers);
    }
}
BENCHMARK(BM_NewCaptionAtTheLimit);

// An anonymous turn at the limit: its first piece searches the whole history and opens a
// bubble, its final piece completes it.
void BM_AnonymousTurnAtTheLimit(benchmark::State& state) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    fill(history);
    const TranscriptPiece text =
        piece(TranscriptSpeaker::user, std::nullopt, "x", TranscriptPieceKind::delta);
    const TranscriptPiece done =
        piece(TranscriptSpeaker::user, std::nullopt, "x", TranscriptPieceKind::final);
    for (auto _ : state) {
        history.add(text, kSpeakers);
        history.add(done, kSpeakers);
    }
}
BENCHMARK(BM_AnonymousTurnAtTheLimit);

}  // namespace
}  // namespace voicedock
