#pragma once

#include <optional>
#include <string>

namespace voicedock {

enum class TranscriptSpeaker { user, agent };

// A delta is appended to its caption; a final piece is the complete transcript of its item
// and replaces what was streamed.
enum class TranscriptPieceKind { delta, final };

// One piece of a transcript, from the provider or from the service's event stream.
struct TranscriptPiece {
    TranscriptSpeaker speaker = TranscriptSpeaker::user;
    // The provider's conversation item; an empty ID counts as none.
    std::optional<std::string> itemID;
    std::string text;
    TranscriptPieceKind kind = TranscriptPieceKind::delta;

    friend bool operator==(const TranscriptPiece&, const TranscriptPiece&) = default;
};

}  // namespace voicedock
