/*
 * Follows the provider's realtime events for one user utterance at a time and turns it into a host
 * request once it is committed, transcribed, and answered by one new call of the turn function.
 * `accept` reads the event's item ID, response object and type, then hands the event to one
 * handler per type. A handler that answers finish leads to `finish`, which enforces the
 * bookkeeping limits, expires waiting requests and issues the request. `receive` pairs a host
 * result with the tracked utterance by request ID.
 */
#include "turns/CanonicalTurn.h"

#include "base/GraphemeClusters.h"
#include "base/JSONMembers.h"
#include "turns/TurnFieldReaders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace voicedock {

namespace {

using State = CanonicalTurnResult::State;

using json_members::member;

// False for a null pointer, so an absent or non-text member compares unequal.
bool isText(const std::string* value, std::string_view text) {
    return value && *value == text;
}

// A response's "output" counts only as an array of objects; anything else is no output.
const nlohmann::json& outputItems(const nlohmann::json& response) {
    static const nlohmann::json kNoItems = nlohmann::json::array();
    const nlohmann::json* output = member(response, "output");
    // An empty array passes the check and is returned as is.
    if (!output || !output->is_array() ||
        !std::all_of(output->begin(), output->end(),
                     [](const nlohmann::json& item) { return item.is_object(); })) {
        return kNoItems;
    }
    return *output;
}

}  // namespace

// TextHash and std::equal_to<> are transparent, so the lookup takes the view as it is; only a new
// entry is copied into a string.
bool CanonicalTurn::insert(TextSet& set, std::string_view text) {
    if (set.find(text) != set.end()) {
        return false;
    }
    set.emplace(text);
    return true;
}

std::optional<CanonicalTurnRequest> CanonicalTurn::accept(const nlohmann::json& event,
                                                          bool eligible,
                                                          async::Instant now) {
    // Runs before any other check, even for events that are then ignored: an expired deadline or
    // an ineligible moment drops the utterance.
    if (!eligible || (speech_ && speech_->deadline <= now)) {
        speech_.reset();
    }
    if (exhausted_ || ambiguousResponseOrder_) {
        return std::nullopt;
    }

    const std::optional<std::string_view> item = turn_fields::identifier(member(event, "item_id"));
    const nlohmann::json* response = member(event, "response");
    // A non-object response counts as absent, so handlers see only null or an object.
    if (response && !response->is_object()) {
        response = nullptr;
    }
    const std::string* typeText = json_members::textMember(event, "type");
    if (!typeText) {
        return std::nullopt;
    }
    const std::string& type = *typeText;

    Step step = Step::stop;
    if (type == "input_audio_buffer.speech_started") {
        step = speechStarted(item, eligible, now);
    } else if (type == "input_audio_buffer.committed") {
        step = committed(item, now);
    } else if (type == "conversation.item.input_audio_transcription.completed") {
        step = transcriptionCompleted(item, event);
    } else if (type == "conversation.item.input_audio_transcription.failed") {
        step = transcriptionFailed(item);
    } else if (type == "response.created") {
        step = responseCreated(response);
    } else if (type == "response.done") {
        step = responseDone(response);
    } else if (type == "error" || type == "input_audio_buffer.cleared") {
        step = interrupted();
    }
    if (step == Step::stop) {
        return std::nullopt;
    }
    return finish(now);
}

CanonicalTurn::Step CanonicalTurn::speechStarted(std::optional<std::string_view> item,
                                                 bool eligible,
                                                 async::Instant now) {
    // A new utterance ends the old one, even one whose request is still out.
    speech_.reset();
    // The item ID is recorded before eligibility is checked, so an utterance begun while
    // ineligible cannot be tracked through a replayed event later.
    if (!item || !insert(seenItems_, *item) || !eligible) {
        return Step::finish;
    }
    speech_.emplace();
    speech_->itemID = std::string(*item);
    speech_->deadline = now + kSpeechWindow;
    return Step::finish;
}

CanonicalTurn::Step CanonicalTurn::committed(std::optional<std::string_view> item,
                                             async::Instant now) {
    if (item && speech_ && speech_->itemID == *item && speech_->committed) {
        return Step::stop;
    }
    if (awaitingResponse_) {
        // Two commits wait for one response: neither can be paired with certainty.
        ambiguousResponseOrder_ = true;
        speech_.reset();
        return Step::stop;
    }
    // Each commit expects one response.created, even a commit that is not tracked; a commit that
    // arrives while any response is still active is not tracked.
    awaitingResponse_ = true;
    if (!item || !speech_ || speech_->itemID != *item || !activeResponses_.empty()) {
        speech_.reset();
        return Step::stop;
    }
    speech_->committed = true;
    // Example: speech started at 0 s with a deadline of 45 s and committed at 5 s, so the deadline
    // becomes 17 s.
    speech_->deadline = now + kCommitWindow;
    return Step::finish;
}

CanonicalTurn::Step CanonicalTurn::transcriptionCompleted(std::optional<std::string_view> item,
                                                          const nlohmann::json& event) {
    // Only the first transcript of the tracked item counts.
    if (!item || !speech_ || speech_->itemID != *item || speech_->transcript) {
        return Step::stop;
    }
    const std::optional<std::string_view> text =
        turn_fields::transcript(member(event, "transcript"));
    if (!text) {
        speech_.reset();
        return Step::stop;
    }
    speech_->transcript = std::string(*text);
    return Step::finish;
}

CanonicalTurn::Step CanonicalTurn::transcriptionFailed(std::optional<std::string_view> item) {
    if (item && speech_ && speech_->itemID == *item) {
        speech_.reset();
    }
    return Step::finish;
}

CanonicalTurn::Step CanonicalTurn::responseCreated(const nlohmann::json* response) {
    const std::optional<std::string_view> id =
        response ? turn_fields::identifier(member(*response, "id")) : std::nullopt;
    // A response ID seen before, whether created or done, is ignored and leaves
    // `awaitingResponse_` set.
    if (!id || !insert(seenResponses_, *id)) {
        return Step::stop;
    }
    insert(activeResponses_, *id);
    // The first new response after a commit is taken as that commit's response, whether or not the
    // utterance claims it.
    if (awaitingResponse_) {
        if (speech_ && speech_->committed && !speech_->responseID) {
            speech_->responseID = std::string(*id);
        }
        awaitingResponse_ = false;
    }
    return Step::finish;
}

CanonicalTurn::Step CanonicalTurn::responseDone(const nlohmann::json* response) {
    const std::optional<std::string_view> id =
        response ? turn_fields::identifier(member(*response, "id")) : std::nullopt;
    if (!id) {
        return Step::stop;
    }
    // Recorded even without a matching response.created, so a later creation with this ID is
    // ignored.
    insert(seenResponses_, *id);
    const auto active = activeResponses_.find(*id);
    const bool wasActive = active != activeResponses_.end();
    if (wasActive) {
        activeResponses_.erase(active);
    }

    const nlohmann::json& output = outputItems(*response);
    const std::optional<std::string_view> call = turn_fields::functionCall(output);
    // Checked before the loop below records this response's calls, which would otherwise make its
    // own call look old.
    const bool isNew = call && seenCalls_.find(*call) == seenCalls_.end();
    // Every call of the response is remembered, whatever its function or status, so that
    // a later response cannot reuse its ID.
    for (const auto& item : output) {
        if (!isText(json_members::textMember(item, "type"), "function_call")) {
            continue;
        }
        if (const auto callID = turn_fields::identifier(member(item, "call_id"))) {
            insert(seenCalls_, *callID);
        }
    }

    if (!wasActive || !speech_ || speech_->responseID != *id) {
        return Step::finish;
    }
    // Example: status completed with one valid call whose ID is new stores the call. Status
    // incomplete, no call or a reused call ID drops the utterance.
    if (isText(json_members::textMember(*response, "status"), "completed") && call && isNew) {
        speech_->callID = std::string(*call);
        return Step::finish;
    }
    speech_.reset();
    return Step::stop;
}

CanonicalTurn::Step CanonicalTurn::interrupted() {
    // An error or clear while a commit waits for its response leaves the next response unpairable,
    // so the engine stays silent until `disconnect`.
    if (awaitingResponse_) {
        ambiguousResponseOrder_ = true;
    }
    speech_.reset();
    return Step::finish;
}

std::optional<CanonicalTurnRequest> CanonicalTurn::finish(async::Instant now) {
    // Checked after the event's IDs were recorded. Exceeding a limit (the 2049th distinct item ID,
    // say) is permanent, since `disconnect` keeps `exhausted_`.
    if (seenItems_.size() > kSeenItemsLimit || seenResponses_.size() > kSeenResponsesLimit ||
        seenCalls_.size() > kSeenCallsLimit) {
        exhausted_ = true;
        speech_.reset();
    }
    // Waiting requests past their deadline are forgotten on every finished event.
    std::erase_if(pending_, [now](const auto& entry) { return entry.second <= now; });

    if (!speech_ || !speech_->committed || !speech_->callID || !speech_->transcript ||
        speech_->requestID) {
        return std::nullopt;
    }
    if (pending_.size() >= kPendingLimit) {
        speech_.reset();
        return std::nullopt;
    }
    // The utterance's deadline moves to the request's, 130 s from now, so it stays tracked while
    // the host works.
    CanonicalTurnRequest request{Uuid::random(), *speech_->transcript};
    const async::Instant until = now + kRequestWindow;
    speech_->requestID = request.requestID;
    speech_->deadline = until;
    pending_[request.requestID] = until;
    return request;
}

std::optional<CanonicalTurn::Output> CanonicalTurn::receive(const CanonicalTurnResult& result,
                                                            bool eligible,
                                                            async::Instant now) {
    // Every state but sent closes the request; a wrong type or sent leaves its waiting entry in
    // place.
    if (result.type != CanonicalTurnResult::kExpectedType || result.state == State::sent) {
        return std::nullopt;
    }
    // Erased before the eligibility checks, so a final result clears its entry even when the
    // utterance is gone.
    if (pending_.erase(result.requestID) == 0) {
        return std::nullopt;
    }
    if (!eligible || !speech_ || speech_->deadline <= now ||
        speech_->requestID != result.requestID || !speech_->callID) {
        return std::nullopt;
    }
    Output output{.callID = *speech_->callID, .state = result.state, .text = std::nullopt};
    // Cut first to 1500 grapheme clusters, then to as many leading clusters as fit in 8192 bytes;
    // other states carry no text.
    if (result.state == State::completed && result.text) {
        output.text = std::string(leadingGraphemeClustersWithin(
            leadingGraphemeClusters(*result.text, kReplyLength), kReplyBytes));
    }
    // One output per utterance: a second result for the same request finds no pending entry.
    speech_.reset();
    return output;
}

void CanonicalTurn::discard() {
    speech_.reset();
}

// Results for requests issued before this call still clear their entries, but with `speech_` gone
// they produce no output.
void CanonicalTurn::disconnect() {
    speech_.reset();
    activeResponses_.clear();
    awaitingResponse_ = false;
    ambiguousResponseOrder_ = false;
}

}  // namespace voicedock
