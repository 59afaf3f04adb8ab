/*
 * Keeps the observable caption list and merges transcript pieces into it. add looks for the newest
 * caption on the same side, matching the item ID or, for pieces without one, the current anonymous
 * turn. It then appends a delta or replaces the text with a final; with no match it opens a
 * caption and drops the oldest past kLimit. Changes go through mutate or set, so observers hear
 * once per piece. seal closes open captions at the end of a call, and relabel rewrites speaker
 * names after a locale change.
 */
#include "call/CaptionHistory.h"

#include "base/GraphemeClusters.h"
#include "base/UnicodeWhitespace.h"

#include <algorithm>
#include <utility>

namespace voicedock {

namespace {

// Example: a 5000-byte text is over kTextLimit (4096), so only the trailing grapheme clusters that
// fit in 3072 bytes are kept, possibly a little fewer so no character is split, and the front is
// erased.
void keepNewestText(VoiceCallCaption& caption) {
    if (caption.text.size() <= CaptionHistory::kTextLimit) {
        return;
    }
    const std::string_view kept =
        trailingGraphemeClustersWithin(caption.text, CaptionHistory::kTextKept);
    caption.text.erase(0, caption.text.size() - kept.size());
    caption.cut = true;
}

}  // namespace

CaptionHistory::CaptionHistory(const ObserverList<VoiceCallProperty>& observers)
    : captions_(observers, VoiceCallProperty::captions, {}) {}

void CaptionHistory::add(const TranscriptPiece& transcript, const CaptionSpeakers& speakers) {
    const bool human = transcript.speaker == TranscriptSpeaker::user;
    const bool final = transcript.kind == TranscriptPieceKind::final;
    std::string_view piece = transcript.text;
    // Only finals are trimmed: a delta's edge spaces are what separates it from the text already
    // streamed.
    if (final) {
        piece = trimUnicodeWhitespace(piece);
    }
    if (piece.empty()) {
        return;
    }
    // An engaged but empty item ID is treated as no ID.
    const bool hasItem = transcript.itemID && !transcript.itemID->empty();
    const std::string_view itemID =
        hasItem ? std::string_view(*transcript.itemID) : std::string_view();

    const Captions& list = captions_.get();
    // Searched newest first, so the most recent bubble of the item or turn is the one that grows.
    const auto match = std::find_if(list.rbegin(), list.rend(), [&](const VoiceCallCaption& c) {
        if (c.human != human) {
            return false;
        }
        if (hasItem) {
            return c.providerItemID == itemID;
        }
        return !c.providerItemID && c.anonymousTurn == anonymousTurn_;
    });

    if (match != list.rend()) {
        // A caption already final ignores later pieces of its item, repeated finals included.
        if (match->final) {
            return;
        }
        // Turns the reverse iterator into a forward index: rbegin gives distance 1, so index
        // size-1.
        const auto index = static_cast<std::size_t>(std::distance(match, list.rend()) - 1);
        captions_.mutate([&](Captions& captions) {
            VoiceCallCaption& caption = captions[index];
            if (final) {
                // A final is the whole text, so an earlier cut no longer applies; keepNewestText
                // checks the length again.
                caption.text = std::string(piece);
                caption.cut = false;
            } else {
                caption.text.append(piece);
            }
            keepNewestText(caption);
            caption.final = final;
        });
    } else {
        VoiceCallCaption caption{
            .id = Uuid::random(),
            .speaker = human ? speakers.user : speakers.agent,
            .human = human,
            .providerItemID =
                hasItem ? std::optional<std::string>(std::in_place, itemID) : std::nullopt,
            .anonymousTurn = anonymousTurn_,
            .text = std::string(piece),
            .final = final,
        };
        keepNewestText(caption);
        captions_.mutate([&](Captions& captions) {
            captions.push_back(std::move(caption));
            if (captions.size() > kLimit) {
                captions.erase(captions.begin());
            }
        });
    }

    // A final without an item closes the anonymous turn, so the next unidentified piece opens a
    // new bubble.
    if (!hasItem && final) {
        ++anonymousTurn_;
    }
}

void CaptionHistory::seal() {
    const Captions& list = captions_.get();
    // Nothing open means no assignment, so observers are not told.
    if (std::all_of(list.begin(), list.end(), [](const VoiceCallCaption& c) { return c.final; })) {
        return;
    }
    Captions sealed;
    sealed.reserve(list.size());
    for (const VoiceCallCaption& caption : list) {
        if (caption.final) {
            sealed.push_back(caption);
            continue;
        }
        const std::string_view trimmed = trimUnicodeWhitespace(caption.text);
        // An open caption holding only whitespace is dropped instead of closed.
        if (trimmed.empty()) {
            continue;
        }
        VoiceCallCaption closed = caption;
        closed.text = std::string(trimmed);
        closed.final = true;
        sealed.push_back(std::move(closed));
    }
    captions_.set(std::move(sealed));
}

void CaptionHistory::relabel(const CaptionSpeakers& speakers) {
    captions_.mutate([&](Captions& captions) {
        for (VoiceCallCaption& caption : captions) {
            caption.speaker = caption.human ? speakers.user : speakers.agent;
        }
    });
}

}  // namespace voicedock
