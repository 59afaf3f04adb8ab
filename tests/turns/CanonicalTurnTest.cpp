/*
 * Tests CanonicalTurn, which reads a stream of realtime session events as JSON. Once one utterance
 * has a committed item, a usable transcript and a finished response holding exactly one qualifying
 * function call, it issues a request carrying the transcript. A later result for that request
 * becomes an Output tied to the call ID. The fixture drives one turn object with a clock, `now`,
 * that tests move forward by hand to cross the speech, commit and request windows. The helpers
 * build each event shape, and `feed` checks that no event before the last one yields a request.
 */
#include "turns/CanonicalTurn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using nlohmann::json;
using State = CanonicalTurnResult::State;
using namespace std::chrono_literals;

// The item_id is what ties every later event to this utterance; the audio offset is fixed because
// nothing here reads it.
json speechStarted(const std::string& item) {
    return {
        {"type", "input_audio_buffer.speech_started"}, {"item_id", item}, {"audio_start_ms", 1200}};
}

json committed(const std::string& item) {
    return {
        {"type", "input_audio_buffer.committed"}, {"item_id", item}, {"previous_item_id", nullptr}};
}

// The transcript is taken as json, so a plain string converts implicitly at each call site.
json transcribed(const std::string& item, json transcript) {
    return {{"type", "conversation.item.input_audio_transcription.completed"},
            {"item_id", item},
            {"content_index", 0},
            {"transcript", std::move(transcript)}};
}

json transcriptionFailed(const std::string& item) {
    return {{"type", "conversation.item.input_audio_transcription.failed"},
            {"item_id", item},
            {"error", {{"message", "audio unclear"}}}};
}

json responseCreated(const std::string& id) {
    return {{"type", "response.created"},
            {"response", {{"id", id}, {"status", "in_progress"}, {"output", json::array()}}}};
}

// The defaults make a qualifying turn call: this name, completed status and "{}" arguments. The
// item `id` is derived from the call ID, while Output reports `call_id`.
json turnCall(const std::string& callID,
              const std::string& name = "ask_called_de",
              const std::string& arguments = "{}") {
    return {{"type", "function_call"}, {"id", "item_" + callID}, {"name", name},
            {"status", "completed"},   {"arguments", arguments}, {"call_id", callID}};
}

// The output is taken as raw json so cases can pass a non-array or a mixed array. The status
// defaults to "completed", which a qualifying response needs.
json responseDone(const std::string& id, json output, const std::string& status = "completed") {
    return {{"type", "response.done"},
            {"response", {{"id", id}, {"status", status}, {"output", std::move(output)}}}};
}

json event(const std::string& type) {
    return {{"type", type}};
}

// Always uses kExpectedType, so a case must overwrite `type` to test a result of the wrong type.
CanonicalTurnResult result(const Uuid& requestID,
                           State state,
                           std::optional<std::string> text = std::nullopt) {
    return {std::string(CanonicalTurnResult::kExpectedType), requestID, state, std::move(text)};
}

class CanonicalTurnTest : public ::testing::Test {
  public:
    // Forwards the eligibility flag and the fixture clock, so each step is judged at the current
    // `now`.
    std::optional<CanonicalTurnRequest> accept(const json& e, bool eligible = true) {
        return turn.accept(e, eligible, now);
    }

    std::optional<CanonicalTurn::Output> receive(const CanonicalTurnResult& r,
                                                 bool eligible = true) {
        return turn.receive(r, eligible, now);
    }

    // Feeds `events` and answers the request made on the last one, if any; every earlier
    // event must yield nothing.
    std::optional<CanonicalTurnRequest> feed(const std::vector<json>& events) {
        // All events but the last must yield nothing. Only the last event's answer goes back to
        // the caller.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_FALSE(accept(events[i])) << events[i].dump();
        }
        return accept(events.back());
    }

    // One utterance from speech start to the finished response with its turn call.
    std::vector<json> utterance(const std::string& tag, const std::string& text = "Hello there") {
        // The request appears only on the final response.done, because the transcript has already
        // arrived by then. Each tag gives the item, response and call IDs their own names.
        return {speechStarted("item_" + tag), committed("item_" + tag),
                responseCreated("resp_" + tag), transcribed("item_" + tag, text),
                responseDone("resp_" + tag, json::array({turnCall("call_" + tag)}))};
    }

    // A single turn object lives across each test, so silencing, seen IDs and pending requests
    // carry from one feed to the next.
    CanonicalTurn turn;
    // Starts 24 hours past a default Instant; tests only ever move it forward.
    async::Instant now = async::Instant{} + 24h;
};

TEST_F(CanonicalTurnTest, HappyPathWithTranscriptBeforeTheResponseEnds) {
    const auto request = feed(utterance("a", "Book a table for two."));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "Book a table for two.");
    EXPECT_EQ(CanonicalTurnRequest::kType, "dm_turn");

    // Output pairs the call ID bound at response.done with the result's state and text.
    EXPECT_EQ(receive(result(request->requestID, State::completed, "Done, 7 pm.")),
              (CanonicalTurn::Output{"call_a", State::completed, "Done, 7 pm."}));
    // Delivered once: the turn is over.
    EXPECT_FALSE(receive(result(request->requestID, State::completed, "Again")));
}

// The response ends before the transcript arrives, so the transcript event itself completes the
// request. A failed result comes back without text.
TEST_F(CanonicalTurnTest, HappyPathWithTranscriptAfterTheResponseEnds) {
    const auto request =
        feed({speechStarted("item_a"), committed("item_a"), responseCreated("resp_a"),
              responseDone("resp_a", json::array({turnCall("call_a")})),
              transcribed("item_a", "Late words")});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "Late words");
    // The text is dropped here because the state is failed.
    EXPECT_EQ(receive(result(request->requestID, State::failed)),
              (CanonicalTurn::Output{"call_a", State::failed, std::nullopt}));
}

// A transcript that arrives before the commit is kept for the item.
TEST_F(CanonicalTurnTest, TranscriptMayComeBeforeTheCommit) {
    const auto request = feed({speechStarted("item_a"), transcribed("item_a", "Early"),
                               committed("item_a"), responseCreated("resp_a"),
                               responseDone("resp_a", json::array({turnCall("call_a")}))});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "Early");
}

TEST_F(CanonicalTurnTest, TranscriptGoesOutUntrimmed) {
    const auto request = feed(utterance("a", "  \tI'll wait \n"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "  \tI'll wait \n");
}

// Each case is a full utterance whose transcript is refused: a slash command, a quoted one, a tab,
// a newline, 4097 bytes, or blanks only. After the refusal, the final response.done binds nothing.
TEST_F(CanonicalTurnTest, RefusedTranscriptDropsTheUtterance) {
    for (const std::string& text :
         {std::string("/reset"), std::string("\"/reset\""), std::string("two\tparts"),
          std::string("two\nlines"), std::string(4097, 'a'), std::string("   ")}) {
        const std::string tag = std::to_string(text.size()) + text.substr(0, 2);
        EXPECT_FALSE(feed(utterance(tag, text))) << text;
        // A second, valid transcript cannot revive it.
        EXPECT_FALSE(accept(transcribed("item_" + tag, "fine"))) << text;
    }
}

// The second transcript for item_a is ignored, so the request carries "first".
TEST_F(CanonicalTurnTest, FirstTranscriptWinsAndFailureDrops) {
    EXPECT_FALSE(
        feed({speechStarted("item_a"), transcribed("item_a", "first"),
              transcribed("item_a", "second"), committed("item_a"), responseCreated("resp_a")}));
    const auto request = accept(responseDone("resp_a", json::array({turnCall("call_a")})));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "first");

    // A transcription failure drops item_b for good, so a later transcript and a matching call
    // still yield nothing.
    EXPECT_FALSE(feed({speechStarted("item_b"), committed("item_b"), responseCreated("resp_b"),
                       transcriptionFailed("item_b"), transcribed("item_b", "too late"),
                       responseDone("resp_b", json::array({turnCall("call_b")}))}));
}

// Events for item_b leave item_a alone. The request then waits for item_a's own transcript, which
// arrives after its response has ended.
TEST_F(CanonicalTurnTest, TranscriptOfAnotherItemIsIgnored) {
    EXPECT_FALSE(feed({speechStarted("item_a"), committed("item_a"), responseCreated("resp_a"),
                       transcribed("item_b", "not mine"), transcriptionFailed("item_b"),
                       responseDone("resp_a", json::array({turnCall("call_a")}))}));
    const auto request = accept(transcribed("item_a", "mine"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "mine");
}

// A commit of a second item before any response silences the turn: even complete utterances c and
// d yield nothing until disconnect() resets it.
TEST_F(CanonicalTurnTest, SecondCommitBeforeAResponseSilencesUntilDisconnect) {
    EXPECT_FALSE(feed({speechStarted("item_a"), committed("item_a"), committed("item_b")}));
    EXPECT_FALSE(feed(utterance("c")));
    EXPECT_FALSE(feed(utterance("d")));

    turn.disconnect();
    EXPECT_TRUE(feed(utterance("e")));
}

// While a commit waits for its response, either an error or a buffer clear silences the turn. The
// disconnect at the top of each pass resets the turn between the two event types.
TEST_F(CanonicalTurnTest, InterruptionWhileAResponseIsAwaitedSilences) {
    for (const char* type : {"error", "input_audio_buffer.cleared"}) {
        turn.disconnect();
        EXPECT_FALSE(feed({speechStarted(std::string("item_") + type),
                           committed(std::string("item_") + type), event(type)}));
        EXPECT_FALSE(feed(utterance(std::string("after_") + type))) << type;
    }
    turn.disconnect();
    EXPECT_TRUE(feed(utterance("recovered")));
}

// With nothing committed yet, an error only drops the utterance and does not silence the turn.
TEST_F(CanonicalTurnTest, InterruptionWithNothingAwaitedOnlyDropsTheUtterance) {
    EXPECT_FALSE(feed({speechStarted("item_a"), event("error")}));
    EXPECT_FALSE(feed({committed("item_a")}));
    // The stray commit awaits a response; the next one takes the wait and binds nothing.
    EXPECT_FALSE(feed({responseCreated("resp_x"), responseDone("resp_x", json::array())}));
    EXPECT_TRUE(feed(utterance("b")));
}

// A response (resp_greeting) is still active when item_a commits, so the utterance is dropped.
// Creating resp_a still clears the commit's wait for a response.
TEST_F(CanonicalTurnTest, CommitWhileTheModelStillAnswersDropsAndTheNextResponseBindsNothing) {
    EXPECT_FALSE(feed({responseCreated("resp_greeting"), speechStarted("item_a"),
                       committed("item_a"), transcribed("item_a", "hi"), responseCreated("resp_a"),
                       responseDone("resp_a", json::array({turnCall("call_a")}))}));
    // The greeting's end binds nothing, and a fresh utterance still works afterward.
    EXPECT_FALSE(accept(responseDone("resp_greeting", json::array())));
    // Not silenced: the wait for a response was cleared by "resp_a".
    EXPECT_TRUE(feed(utterance("b")));
}

// Repeated commits of the same item, even after the response was created, leave the utterance
// intact.
TEST_F(CanonicalTurnTest, RepeatedCommitChangesNothing) {
    EXPECT_FALSE(
        feed({speechStarted("item_a"), committed("item_a"), committed("item_a"),
              responseCreated("resp_a"), committed("item_a"), transcribed("item_a", "once")}));
    EXPECT_TRUE(accept(responseDone("resp_a", json::array({turnCall("call_a")}))));
}

// A commit naming a different item than the one speaking drops the utterance.
TEST_F(CanonicalTurnTest, CommitOfAnotherItemDrops) {
    EXPECT_FALSE(feed({speechStarted("item_a"), committed("item_b"), responseCreated("resp_a"),
                       transcribed("item_a", "hi"),
                       responseDone("resp_a", json::array({turnCall("call_a")}))}));
}

// Each case's response.done fails one rule for a qualifying call: a single call, the right name,
// empty arguments, completed status, an array output of objects.
TEST_F(CanonicalTurnTest, ResponseWithoutAQualifyingCallDropsItsUtterance) {
    struct Case {
        const char* name;
        json done;
    };
    const json message = {{"type", "message"}, {"status", "completed"}};
    for (const Case& c : {
             Case{"twoCalls", responseDone("resp", json::array({turnCall("c1"), turnCall("c2")}))},
             Case{"argumentMember",
                  responseDone("resp",
                               json::array({turnCall("c1", "ask_called_de", R"({"q":1})")}))},
             Case{"otherName", responseDone("resp", json::array({turnCall("c1", "lookup")}))},
             Case{"cancelled", responseDone("resp", json::array({turnCall("c1")}), "cancelled")},
             Case{"noStatus",
                  {{"type", "response.done"},
                   {"response", {{"id", "resp"}, {"output", {turnCall("c1")}}}}}},
             Case{"messageOnly", responseDone("resp", json::array({message}))},
             Case{"outputNotAnArray", responseDone("resp", turnCall("c1"))},
             Case{"outputWithANonObject", responseDone("resp", json::array({turnCall("c1"), 1}))},
         }) {
        // Assigns a fresh turn, so one case's dropped item and seen IDs cannot affect the next
        // case.
        CanonicalTurn fresh;
        turn = fresh;
        EXPECT_FALSE(
            feed({speechStarted("item"), committed("item"), responseCreated("resp"), c.done}))
            << c.name;
        // Once dropped, the utterance cannot be revived by a late transcript.
        EXPECT_FALSE(accept(transcribed("item", "hi"))) << c.name;
    }
}

// A call ID stays seen after its turn is delivered, so binding it again in a later response drops
// that utterance.
TEST_F(CanonicalTurnTest, CallIDsSeenBeforeAreNotNew) {
    const auto first = feed(utterance("a"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(receive(result(first->requestID, State::completed)));
    auto reused = utterance("b");
    reused.back() = responseDone("resp_b", json::array({turnCall("call_a")}));
    EXPECT_FALSE(feed(reused));

    // A call of any other function also claims its ID, completed or not.
    EXPECT_FALSE(accept(responseDone("resp_other", json::array({turnCall("call_x", "lookup")}))));
    auto claimed = utterance("c");
    claimed.back() = responseDone("resp_c", json::array({turnCall("call_x")}));
    EXPECT_FALSE(feed(claimed));
}

// A response.done for another response ID neither binds nor drops the tracked utterance.
TEST_F(CanonicalTurnTest, OtherResponsesEndingLeaveTheUtteranceAlone) {
    EXPECT_FALSE(feed({speechStarted("item_a"), committed("item_a"), responseCreated("resp_a"),
                       transcribed("item_a", "hi"),
                       responseDone("resp_other", json::array({turnCall("call_o")}))}));
    EXPECT_TRUE(accept(responseDone("resp_a", json::array({turnCall("call_a")}))));
}

// A duplicate response.created changes nothing.
TEST_F(CanonicalTurnTest, DuplicateResponseEventsAreIgnored) {
    EXPECT_FALSE(feed({speechStarted("item_a"), committed("item_a"), responseCreated("resp_a"),
                       responseCreated("resp_a"), transcribed("item_a", "hi")}));
    ASSERT_TRUE(accept(responseDone("resp_a", json::array({turnCall("call_a")}))));
    // The response is no longer active: a repeat of its end cannot call again.
    EXPECT_FALSE(accept(responseDone("resp_a", json::array({turnCall("call_a2")}))));
}

// Cases: an ID with a space, an empty ID, a 129-byte ID and a number. Each counts as no item at
// all, so nothing binds, but the turn is not silenced and a normal utterance still works
// afterward.
TEST_F(CanonicalTurnTest, UnusableItemIDsCountAsNone) {
    int i = 0;
    for (const json& id : {json("item a"), json(""), json(std::string(129, 'i')), json(17)}) {
        const std::string tag = std::to_string(i++);
        EXPECT_FALSE(feed({{{"type", "input_audio_buffer.speech_started"}, {"item_id", id}},
                           {{"type", "input_audio_buffer.committed"}, {"item_id", id}},
                           responseCreated("resp_" + tag),
                           {{"type", "conversation.item.input_audio_transcription.completed"},
                            {"item_id", id},
                            {"transcript", "hi"}},
                           responseDone("resp_" + tag, json::array({turnCall("call_" + tag)}))}))
            << id.dump();
    }
    EXPECT_TRUE(feed(utterance("fine")));
}

// Cases: an array, a bare string, an empty object, a non-string type, a non-object response, and a
// numeric response ID. None of them disturbs later utterances.
TEST_F(CanonicalTurnTest, MalformedEventsYieldNothing) {
    for (const json& e : {json::array(), json("response.done"), json::object(),
                          json{{"type", 5}, {"item_id", "item_a"}},
                          json{{"type", "response.created"}, {"response", "resp_a"}},
                          json{{"type", "response.done"}, {"response", {{"id", 5}}}}}) {
        EXPECT_FALSE(accept(e)) << e.dump();
    }
    EXPECT_TRUE(feed(utterance("a")));
}

// The ineligible speech start records item_a as seen without tracking it, so a full utterance
// reusing item_a yields nothing, while item_b works.
TEST_F(CanonicalTurnTest, IneligibleSpeechStartIsRememberedButNotTracked) {
    EXPECT_FALSE(accept(speechStarted("item_a"), /*eligible=*/false));
    EXPECT_FALSE(feed(utterance("a")));
    EXPECT_TRUE(feed(utterance("b")));
}

// Any event accepted while ineligible drops the utterance in progress, even one unrelated to it.
TEST_F(CanonicalTurnTest, AnIneligibleMomentDropsTheUtterance) {
    EXPECT_FALSE(feed({speechStarted("item_a"), committed("item_a"), responseCreated("resp_a")}));
    EXPECT_FALSE(accept(event("response.output_audio_transcript.delta"), /*eligible=*/false));
    EXPECT_FALSE(feed(
        {transcribed("item_a", "hi"), responseDone("resp_a", json::array({turnCall("call_a")}))}));
}

// Each wait here stops 1ns short of its window, so the request still comes.
TEST_F(CanonicalTurnTest, SpeechAndCommitWindowsExpire) {
    EXPECT_FALSE(accept(speechStarted("item_a")));
    now += CanonicalTurn::kSpeechWindow - 1ns;
    EXPECT_FALSE(accept(committed("item_a")));
    now += CanonicalTurn::kCommitWindow - 1ns;
    EXPECT_FALSE(feed({responseCreated("resp_a"), transcribed("item_a", "hi")}));
    EXPECT_TRUE(accept(responseDone("resp_a", json::array({turnCall("call_a")}))));

    // The commit arrives exactly kSpeechWindow after speech start, which is too late.
    EXPECT_FALSE(accept(speechStarted("item_b")));
    now += CanonicalTurn::kSpeechWindow;
    EXPECT_FALSE(feed({committed("item_b"), responseCreated("resp_b"), transcribed("item_b", "x"),
                       responseDone("resp_b", json::array({turnCall("call_b")}))}));

    // The transcript and response.done arrive exactly kCommitWindow after the commit, so the
    // utterance has expired.
    EXPECT_FALSE(feed({speechStarted("item_c"), committed("item_c"), responseCreated("resp_c")}));
    now += CanonicalTurn::kCommitWindow;
    EXPECT_FALSE(feed(
        {transcribed("item_c", "x"), responseDone("resp_c", json::array({turnCall("call_c")}))}));
}

// Eight unanswered requests fill the cap, so the ninth utterance makes no request and takes no
// place.
TEST_F(CanonicalTurnTest, PendingRequestsAreCappedAtEight) {
    std::vector<Uuid> requests;
    for (int i = 0; i < 8; ++i) {
        const auto request = feed(utterance("u" + std::to_string(i)));
        ASSERT_TRUE(request) << i;
        requests.push_back(request->requestID);
    }
    EXPECT_FALSE(feed(utterance("ninth")));

    // An answer for an earlier turn delivers nothing now but frees its place.
    EXPECT_FALSE(receive(result(requests.front(), State::completed, "late")));
    EXPECT_TRUE(feed(utterance("tenth")));
    EXPECT_FALSE(feed(utterance("eleventh")));
}

// All eight requests are made at the same `now`. They still count 1ns before the window ends and
// expire exactly at it.
TEST_F(CanonicalTurnTest, PendingRequestsExpireAfterTheRequestWindow) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(feed(utterance("u" + std::to_string(i))));
    }
    now += CanonicalTurn::kRequestWindow - 1ns;
    EXPECT_FALSE(feed(utterance("early")));
    now += 1ns;
    EXPECT_TRUE(feed(utterance("onTime")));
}

// A sent result delivers nothing and keeps the turn waiting. A pending one delivers, without its
// text.
TEST_F(CanonicalTurnTest, SentResultKeepsWaiting) {
    const auto request = feed(utterance("a"));
    ASSERT_TRUE(request);
    EXPECT_FALSE(receive(result(request->requestID, State::sent, "queued")));
    EXPECT_EQ(receive(result(request->requestID, State::pending, "ignored text")),
              (CanonicalTurn::Output{"call_a", State::pending, std::nullopt}));
}

// Each case runs `between` after the request is made. Then it sends a proper completed result and
// checks whether it is still delivered. The otherType case uses "dm_turn", the request's type,
// which is not a result type. An ineligible answer uses up the turn even though it yields nothing.
TEST_F(CanonicalTurnTest, ResultsThatDoNotBelongToTheTrackedTurnYieldNothing) {
    struct Case {
        const char* name;
        std::function<void(CanonicalTurnTest&, const Uuid&)> between;
        bool stillWaiting;  // a later proper result still delivers
    };
    for (const Case& c : std::vector<Case>{
             {"unknownRequest",
              [](CanonicalTurnTest&t, const Uuid&) {
                  EXPECT_FALSE(t.receive(result(Uuid::random(), State::completed)));
              },
              true},
             {"otherType",
              [](CanonicalTurnTest&t, const Uuid&id) {
                  auto r = result(id, State::completed);
                  r.type = "dm_turn";
                  EXPECT_FALSE(t.receive(r));
              },
              true},
             {"newSpeechStart",
              [](CanonicalTurnTest&t, const Uuid&) {
                  EXPECT_FALSE(t.accept(speechStarted("item_next")));
              },
              false},
             {"discard", [](CanonicalTurnTest&t, const Uuid&) { t.turn.discard(); }, false},
             {"disconnect", [](CanonicalTurnTest&t, const Uuid&) { t.turn.disconnect(); }, false},
             {"ineligibleAnswerIsSpent",
              [](CanonicalTurnTest&t, const Uuid&id) {
                  EXPECT_FALSE(t.receive(result(id, State::completed), /*eligible=*/false));
              },
              false},
             {"windowPassed",
              [](CanonicalTurnTest&t, const Uuid&) { t.now += CanonicalTurn::kRequestWindow; },
              false},
         }) {
        // Resets the turn for each case so the call IDs and pending places start empty.
        turn = CanonicalTurn();
        const auto request = feed(utterance(c.name));
        ASSERT_TRUE(request) << c.name;
        c.between(*this, request->requestID);
        EXPECT_EQ(receive(result(request->requestID, State::completed, "ok")).has_value(),
                  c.stillWaiting)
            << c.name;
    }
}

// There are 2000 characters, each of two code points: an e with a combining accent (3 bytes)
// alternates with an emoji (4 bytes). The first 1500 are 750 of each, 5250 bytes, and the cut
// counts whole characters, not code points.
TEST_F(CanonicalTurnTest, CompletedReplyIsCutToFifteenHundredCharacters) {
    std::string reply;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        // Alternating combining sequences and emoji: one character each.
        const char* character = i % 2 == 0 ? "e\u0301" : "\U0001F44B";
        reply += character;
        if (i < 1500) {
            expected += character;
        }
    }
    const auto request = feed(utterance("a"));
    ASSERT_TRUE(request);
    const auto output = receive(result(request->requestID, State::completed, reply));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->text, expected);
}

// The leading "x" moves every wave boundary by one byte, so a cut made purely by byte count would
// split a wave. The expected size is the x plus as many whole 8-byte waves as fit in kReplyBytes -
// 1.
TEST_F(CanonicalTurnTest, CompletedReplyIsCutToWholeCharactersWithinItsBytes) {
    // Emoji with a skin tone, 8 bytes each: 1500 of them would take 12000 bytes.
    const std::string wave = "\U0001F44B\U0001F3FD";
    std::string reply;
    for (int i = 0; i < 1500; ++i) {
        reply += wave;
    }
    const auto request = feed(utterance("a"));
    ASSERT_TRUE(request);
    const auto output = receive(result(request->requestID, State::completed, "x" + reply));
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->text);
    EXPECT_EQ(output->text->size(),
              1 + (CanonicalTurn::kReplyBytes - 1) / wave.size() * wave.size());
    // The reply ends on a whole tone-modified emoji; its two code points are never split.
    EXPECT_TRUE(output->text->ends_with(wave));
}

// A completed result keeps its text as given, whether missing or empty; failed and pending results
// lose theirs.
TEST_F(CanonicalTurnTest, OnlyCompletedResultsCarryText) {
    struct Case {
        State state;
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    int i = 0;
    for (const Case& c :
         {Case{State::completed, std::nullopt, std::nullopt}, Case{State::completed, "", ""},
          Case{State::failed, "why", std::nullopt}, Case{State::pending, "later", std::nullopt}}) {
        const auto request = feed(utterance("t" + std::to_string(i++)));
        ASSERT_TRUE(request);
        const auto output = receive(result(request->requestID, c.state, c.text));
        ASSERT_TRUE(output);
        EXPECT_EQ(output->state, c.state);
        EXPECT_EQ(output->text, c.expected);
    }
}

// Each seen-set may hold exactly its limit; one more ends turn routing for good.
struct LimitCase {
    // Used as the instantiated test's name.
    const char* name;
    // The number of entries the set may hold and still work.
    std::size_t limit;
    // Builds the i-th event; each index adds one new entry to this case's set without making a
    // request.
    std::function<json(std::size_t)> filler;
};

class CanonicalTurnLimits : public CanonicalTurnTest,
                            public ::testing::WithParamInterface<LimitCase> {};

// Fills limit - 1 entries, then a full utterance adds the last one, so the set holds exactly its
// limit and the request still works. One more filler then exhausts the turn, and disconnect does
// not undo that.
TEST_P(CanonicalTurnLimits, OutgrowingALimitExhaustsForGood) {
    const LimitCase& c = GetParam();
    // The utterance below adds one entry to every set.
    for (std::size_t i = 0; i + 1 < c.limit; ++i) {
        // The fillers make no request, so their results are not checked.
        accept(c.filler(i));
    }
    const auto atLimit = feed(utterance("last"));
    ASSERT_TRUE(atLimit);
    ASSERT_TRUE(receive(result(atLimit->requestID, State::completed)));

    EXPECT_FALSE(accept(c.filler(c.limit)));
    EXPECT_FALSE(feed(utterance("after")));
    turn.disconnect();
    EXPECT_FALSE(feed(utterance("afterDisconnect")));
}

INSTANTIATE_TEST_SUITE_P(
    Sets,
    CanonicalTurnLimits,
    ::testing::Values(
        LimitCase{"items", CanonicalTurn::kSeenItemsLimit,
                  [](std::size_t i) { return speechStarted("filler_" + std::to_string(i)); }},
        LimitCase{"responses", CanonicalTurn::kSeenResponsesLimit,
                  [](std::size_t i) {
                      // Each response ID is new and its output is empty, so it only records the
                      // ID.
                      return responseDone("filler_" + std::to_string(i), json::array());
                  }},
        LimitCase{"calls", CanonicalTurn::kSeenCallsLimit,
                  [](std::size_t i) {
                      // Unbound responses; the response IDs stay far below their limit.
                      return responseDone(
                          "filler_resp",
                          json::array({turnCall("filler_" + std::to_string(i), "lookup")}));
                  }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace voicedock
