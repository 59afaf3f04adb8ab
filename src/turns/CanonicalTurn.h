#pragma once

#include "async/Clock.h"
#include "base/Uuid.h"
#include "turns/CanonicalTurnRequest.h"
#include "turns/CanonicalTurnResult.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace voicedock {

// Decides which user utterances become turns for the host and where the host's answers go.
//
// The caller feeds every provider event to `accept` and every host result to `receive`,
// with the current instant of the boot clock; the engine never reads a clock and owns no
// timers. An utterance becomes a request once it is committed, transcribed, and answered by
// the model with exactly one new call of the turn function; any doubt drops it. A broken
// commit/response order silences the engine until `disconnect`; outgrowing the bookkeeping
// limits silences it for good.
class CanonicalTurn {
  public:
    // A result that belongs to the current turn, ready for the voice model.
    struct Output {
        std::string callID;
        CanonicalTurnResult::State state = CanonicalTurnResult::State::pending;
        std::optional<std::string> text;

        friend bool operator==(const Output&, const Output&) = default;
    };

    static constexpr async::Duration kSpeechWindow = std::chrono::seconds(45);
    static constexpr async::Duration kCommitWindow = std::chrono::seconds(12);
    static constexpr async::Duration kRequestWindow = std::chrono::seconds(130);
    static constexpr std::size_t kSeenItemsLimit = 2048;
    static constexpr std::size_t kSeenResponsesLimit = 4096;
    static constexpr std::size_t kSeenCallsLimit = 2048;
    static constexpr std::size_t kPendingLimit = 8;
    static constexpr std::size_t kReplyLength = 1500;  // grapheme clusters
    // And bytes of UTF-8: a cluster may be any length, and the reply must fit one message of
    // the realtime channel. JSON written twice over (the output is a document inside a
    // string) turns a byte into at most 7 (a control character: \u0001, then its backslash
    // escaped), so this much fits the smallest message size a channel offers, 64 KiB.
    static constexpr std::size_t kReplyBytes = 8192;

    // One provider event (a JSON object). `eligible` says whether the caller can route a
    // turn right now; an ineligible moment drops the tracked utterance.
    std::optional<CanonicalTurnRequest> accept(const nlohmann::json& event,
                                               bool eligible,
                                               async::Instant now);

    // A host result. Answers an output only for a final result of the request made for the
    // utterance that is still tracked; any final result clears its request's waiting entry.
    std::optional<Output> receive(const CanonicalTurnResult& result,
                                  bool eligible,
                                  async::Instant now);

    // Drops the tracked utterance; its outstanding request keeps waiting.
    void discard();

    // Forgets the state of the closed realtime channel. The seen IDs, the outstanding
    // requests and exhaustion outlive it.
    void disconnect();

  private:
    struct Speech {
        std::string itemID;
        async::Instant deadline;
        bool committed = false;
        std::optional<std::string> transcript;
        std::optional<std::string> responseID;
        std::optional<std::string> callID;
        std::optional<Uuid> requestID;
    };

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

    enum class Step { finish, stop };

    Step speechStarted(std::optional<std::string_view> item, bool eligible, async::Instant now);
    Step committed(std::optional<std::string_view> item, async::Instant now);
    Step transcriptionCompleted(std::optional<std::string_view> item, const nlohmann::json& event);
    Step transcriptionFailed(std::optional<std::string_view> item);
    Step responseCreated(const nlohmann::json* response);
    Step responseDone(const nlohmann::json* response);
    Step interrupted();
    std::optional<CanonicalTurnRequest> finish(async::Instant now);

    // Inserts `text` unless present; true when it was new.
    static bool insert(TextSet& set, std::string_view text);

    std::optional<Speech> speech_;
    TextSet seenItems_;
    TextSet seenResponses_;
    TextSet seenCalls_;
    TextSet activeResponses_;
    std::map<Uuid, async::Instant> pending_;
    bool exhausted_ = false;
    bool awaitingResponse_ = false;
    bool ambiguousResponseOrder_ = false;
};

}  // namespace voicedock
