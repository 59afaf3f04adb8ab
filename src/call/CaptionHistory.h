#pragma once

#include "call/Observable.h"
#include "call/TranscriptPiece.h"
#include "call/VoiceCallModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// The speaker labels of the moment: the user's word and the agent's display name.
struct CaptionSpeakers {
    std::string user;
    std::string agent;

    friend bool operator==(const CaptionSpeakers&, const CaptionSpeakers&) = default;
};

// The caption list the panel shows, fed by transcript pieces from the provider and from the
// service's event stream. Pieces join their bubble by provider item ID, or, without one, by
// the current anonymous turn. Oldest first, at most `kLimit` captions.
//
// A caption's text is bounded too: an item that never ends would otherwise cost every refresh
// of the panel more than the one before. Past `kTextLimit` bytes only the newest `kTextKept`
// bytes stay (whole characters), and the caption is marked cut; the slack between the two
// makes cutting rare while an item streams on.
class CaptionHistory {
  public:
    using Captions = std::vector<VoiceCallCaption>;

    static constexpr std::size_t kLimit = 300;
    static constexpr std::size_t kTextLimit = 4096;
    static constexpr std::size_t kTextKept = 3072;

    explicit CaptionHistory(const ObserverList<VoiceCallProperty>& observers);

    const Captions& captions() const { return captions_.get(); }
    std::int64_t anonymousTurn() const { return anonymousTurn_; }

    // One transcript piece: a final piece is trimmed and replaces what was streamed for its
    // item, a delta is appended.
    void add(const TranscriptPiece& piece, const CaptionSpeakers& speakers);

    // Pieces without an item ID from now on open new bubbles (a new connection, say).
    void startAnonymousTurn() { ++anonymousTurn_; }

    // Every open caption becomes final, trimmed; those with nothing left go. Assigns the list
    // only when some caption was open.
    void seal();

    // Relabels every caption, final ones included, in one assignment.
    void relabel(const CaptionSpeakers& speakers);

  private:
    Observable<Captions, VoiceCallProperty> captions_;
    std::int64_t anonymousTurn_ = 0;
};

}  // namespace voicedock
