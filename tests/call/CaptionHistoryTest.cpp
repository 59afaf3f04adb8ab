/*
 * Drives CaptionHistory with scripted transcript pieces and checks the captions it keeps and the
 * notifications it sends through its ObserverList. A table of cases feeds pieces through add() and
 * compares each caption, reduced to a Shown value, along with the anonymous turn counter. Separate
 * tests cover the anonymous-turn boundary, the caption limit, stable IDs, cutting of overlong
 * text, seal() and relabel(), plus the Observable and ObserverList types that carry the
 * notifications. Each history is built over a local ObserverList, and a test counts assignments
 * through a Subscription it keeps in scope.
 */
#include "call/CaptionHistory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using ::testing::ElementsAre;

// The first label is expected on user captions and the second on agent captions, as MergesPieces
// checks for every caption.
const CaptionSpeakers kSpeakers{"You", "Mira"};

// What a caption shows, without its random ID.
struct Shown {
    bool human;
    std::optional<std::string> item;
    std::string text;
    bool final;
    // Defaults to 0, so cases for pieces with an item can leave it out.
    std::int64_t anonymousTurn = 0;

    // The defaulted comparison lets EXPECT_EQ compare whole vectors. The stream operator gives
    // readable failure output, with '-' for no item and 'open' for a caption that is not final.
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
        return out << (s.human ? "user " : "agent ") << s.item.value_or("-") << " \"" << s.text
                   << "\"" << (s.final ? " final" : " open") << " turn " << s.anonymousTurn;
    }
};

// Maps the flag to the piece kind: true gives a final piece, false a delta.
TranscriptPiece piece(TranscriptSpeaker speaker,
                      std::optional<std::string> item,
                      std::string text,
                      bool final) {
    return {speaker, std::move(item), std::move(text),
            final ? TranscriptPieceKind::final : TranscriptPieceKind::delta};
}
TranscriptPiece user(std::optional<std::string> item, std::string text, bool final = false) {
    return piece(TranscriptSpeaker::user, std::move(item), std::move(text), final);
}
TranscriptPiece agent(std::optional<std::string> item, std::string text, bool final = false) {
    return piece(TranscriptSpeaker::agent, std::move(item), std::move(text), final);
}

// One table row: the pieces fed in order, the captions expected afterwards, and the expected
// anonymous turn counter.
struct HistoryCase {
    std::string name;
    std::vector<TranscriptPiece> pieces;
    std::vector<Shown> shown;
    std::int64_t anonymousTurn;
};

class CaptionHistoryCases : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(CaptionHistoryCases, MergesPieces) {
    const HistoryCase& c = GetParam();
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    // Every piece goes in with the same labels, so the speaker check below depends only on which
    // side spoke.
    for (const TranscriptPiece& transcript : c.pieces) {
        history.add(transcript, kSpeakers);
    }
    std::vector<Shown> shown;
    for (const auto& caption : history.captions()) {
        shown.push_back({caption.human, caption.providerItemID, caption.text, caption.final,
                         caption.anonymousTurn});
        EXPECT_EQ(caption.speaker, caption.human ? "You" : "Mira");
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(history.anonymousTurn(), c.anonymousTurn);
}

// The cases expect several behaviours. Deltas of one item join into one caption, and a final piece
// replaces that caption with trimmed text. Once a caption is final, later pieces of its item are
// ignored. The item key is per side, so one item ID gives both a user and an agent caption. Pieces
// with no item or an empty one join the open anonymous caption of their own side, and an anonymous
// final closes it and moves the counter from 0 to 1. A whitespace-only final, including U+00A0 and
// U+3000, adds nothing, and deltas are never trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CaptionHistoryCases,
    ::testing::Values(
        HistoryCase{"halvesThenCompletionTrimmed",
                    {user("A", "Hel"), user("A", "lo"), user("A", "Hello ", true)},
                    {{true, "A", "Hello", true}},
                    0},
        HistoryCase{"finalCaptionIgnoresLaterPieces",
                    {agent("B", "Sure", true), agent("B", " thing"), agent("B", "Other", true)},
                    {{false, "B", "Sure", true}},
                    0},
        HistoryCase{"sameItemForBothSidesGivesTwoCaptions",
                    {user("X", "hi"), agent("X", "hello")},
                    {{true, "X", "hi", false}, {false, "X", "hello", false}},
                    0},
        HistoryCase{"anonymousDeltasJoinThenFinalReplacesAndAdvances",
                    {user(std::nullopt, "a"), user(std::nullopt, "b"),
                     user(std::nullopt, " ab! ", true), user(std::nullopt, "c")},
                    {{true, std::nullopt, "ab!", true, 0}, {true, std::nullopt, "c", false, 1}},
                    1},
        HistoryCase{"anonymousFinalAloneCreatesAndAdvances",
                    {agent(std::nullopt, "Done.", true)},
                    {{false, std::nullopt, "Done.", true, 0}},
                    1},
        HistoryCase{"whitespaceFinalChangesNothing",
                    {user(std::nullopt, " \t\u00a0\u3000\n", true), user("A", "  ", true)},
                    {},
                    0},
        HistoryCase{"emptyItemIsNoItem",
                    {user("", "x"), user(std::nullopt, "y"), user("", "z", true)},
                    {{true, std::nullopt, "z", true, 0}},
                    1},
        HistoryCase{"deltasKeepTheirSpaces",
                    {agent("C", " leading"), agent("C", " and trailing ")},
                    {{false, "C", " leading and trailing ", false}},
                    0},
        HistoryCase{
            "anonymousPiecesOfTheOtherSideDoNotJoin",
            {user(std::nullopt, "me"), agent(std::nullopt, "you"),
             agent(std::nullopt, "you too", true)},
            {{true, std::nullopt, "me", false, 0}, {false, std::nullopt, "you too", true, 0}},
            1},
        HistoryCase{"itemPiecesNeverJoinAnonymousOnes",
                    {user(std::nullopt, "one"), user("A", "two")},
                    {{true, std::nullopt, "one", false}, {true, "A", "two", false}},
                    0}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// startAnonymousTurn() alone separates the second delta from the first. The older caption stays
// open with its untrimmed text, and the new one is stamped with turn 1.
TEST(CaptionHistoryTest, ANewAnonymousTurnLeavesTheOldCaptionOpen) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    history.add(user(std::nullopt, "before "), kSpeakers);
    history.startAnonymousTurn();
    history.add(user(std::nullopt, "after"), kSpeakers);
    ASSERT_EQ(history.captions().size(), 2u);
    EXPECT_EQ(history.captions()[0].text, "before ");
    EXPECT_FALSE(history.captions()[0].final);
    EXPECT_EQ(history.captions()[1].anonymousTurn, 1);
}

// Adds 301 final captions, item0 to item300. The size check after each add shows the limit holds
// throughout, and the oldest, caption 0, is the one dropped.
TEST(CaptionHistoryTest, KeepsTheNewest300) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    for (int i = 0; i < 301; ++i) {
        history.add(piece(i % 2 == 0 ? TranscriptSpeaker::user : TranscriptSpeaker::agent,
                          "item" + std::to_string(i), "caption " + std::to_string(i), true),
                    kSpeakers);
        EXPECT_LE(history.captions().size(), CaptionHistory::kLimit);
    }
    ASSERT_EQ(history.captions().size(), 300u);
    EXPECT_EQ(history.captions().front().text, "caption 1");
    EXPECT_EQ(history.captions().back().text, "caption 300");
}

// An ID is fixed when a caption is created and kept as deltas extend it; a caption for another
// item gets its own.
TEST(CaptionHistoryTest, CaptionsKeepTheirIdentityAsTheyGrow) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    history.add(user("A", "Hel"), kSpeakers);
    const Uuid id = history.captions()[0].id;
    history.add(user("A", "lo"), kSpeakers);
    history.add(agent("B", "Other"), kSpeakers);
    EXPECT_EQ(history.captions()[0].id, id);
    EXPECT_NE(history.captions()[1].id, id);
}

// Feeds 65,536 deltas of 16 bytes each: 6 for " word-", 8 digits and 2 for the UTF-8 é. The text
// must therefore be cut again and again while the caption keeps its ID and stays open.
TEST(CaptionHistoryTest, AnEndlessItemKeepsItsNewestTextMarkedCut) {
    ObserverList<VoiceCallProperty> observers;
    CaptionHistory history(observers);
    history.add(agent("A", "start"), kSpeakers);
    const Uuid id = history.captions()[0].id;
    EXPECT_FALSE(history.captions()[0].cut);

    // 1 MiB of words, each delta numbered so that the newest text can be told apart.
    std::string last;
    for (int i = 0; i < 1024 * 1024 / 16; ++i) {
        last = " word-" + std::to_string(10000000 + i) + "\u00E9";  // 16 bytes
        history.add(agent("A", last), kSpeakers);
        ASSERT_LE(history.captions()[0].text.size(), CaptionHistory::kTextLimit);
    }
    const VoiceCallCaption& caption = history.captions()[0];
    EXPECT_EQ(caption.id, id);
    EXPECT_TRUE(caption.cut);
    EXPECT_FALSE(caption.final);
    // The kept tail may fall short of kTextKept by up to one delta, but it must still end with the
    // newest delta.
    EXPECT_GE(caption.text.size(), CaptionHistory::kTextKept - 16);
    EXPECT_TRUE(caption.text.ends_with(last));
    // Cut between characters, never inside one.
    EXPECT_NE(static_cast<unsigned char>(caption.text.front()) & 0xC0, 0x80);

    // The complete transcript replaces what was kept; bounded the same way.
    history.add(agent("A", "The whole thing ", true), kSpeakers);
    // The final piece replaces the cut text, is trimmed, and clears the cut mark.
    EXPECT_EQ(history.captions()[0].text, "The whole thing");
    EXPECT_FALSE(history.captions()[0].cut);

    // This is one byte over kTextLimit. Both a final and a delta of this size are expected to be
    // cut to exactly kTextKept, and the "x!" check shows that the tail is what survives.
    const std::string huge(CaptionHistory::kTextLimit + 1, 'x');
    history.add(user("B", huge + "!", true), kSpeakers);
    history.add(user("C", huge), kSpeakers);
    for (const std::size_t index : {1u, 2u}) {
        const VoiceCallCaption& big = history.captions()[index];
        EXPECT_TRUE(big.cut);
        EXPECT_EQ(big.text.size(), CaptionHistory::kTextKept);
    }
    EXPECT_TRUE(history.captions()[1].text.ends_with("x!"));

    // Sealing keeps the mark.
    history.seal();
    // seal() finalises the still-open caption C without clearing its cut mark.
    EXPECT_TRUE(history.captions()[2].cut);
    EXPECT_TRUE(history.captions()[2].final);
}

// seal() is expected to finalise and trim open captions, drop those left empty (U+2028 counts as
// whitespace), and notify once. With nothing open, including in an empty history, it is expected
// not to notify at all.
TEST(CaptionHistoryTest, SealingFinalisesTrimsAndDropsEmptyCaptions) {
    ObserverList<VoiceCallProperty> observers;
    int assignments = 0;
    const Subscription subscription =
        observers.subscribe([&](VoiceCallProperty) { ++assignments; });
    CaptionHistory history(observers);
    history.add(agent("A", "done", true), kSpeakers);
    history.add(user("B", "  ok \n"), kSpeakers);
    history.add(agent("C", " \u2028 "), kSpeakers);
    // Reset after setup, so only the notifications of seal() are counted.
    assignments = 0;

    history.seal();
    EXPECT_EQ(assignments, 1);
    ASSERT_EQ(history.captions().size(), 2u);
    EXPECT_EQ(history.captions()[0].text, "done");
    EXPECT_EQ(history.captions()[1].text, "ok");
    EXPECT_TRUE(history.captions()[1].final);

    // Nothing open: no assignment.
    history.seal();
    EXPECT_EQ(assignments, 1);
    CaptionHistory empty(observers);
    empty.seal();
    EXPECT_EQ(assignments, 1);
}

// relabel() is expected to rewrite every caption's speaker with a single captions notification and
// leave the text untouched.
TEST(CaptionHistoryTest, RelabelsEveryCaptionInOneAssignment) {
    ObserverList<VoiceCallProperty> observers;
    std::vector<VoiceCallProperty> seen;
    const Subscription subscription =
        observers.subscribe([&](VoiceCallProperty property) { seen.push_back(property); });
    CaptionHistory history(observers);
    history.add(user("A", "a", true), kSpeakers);
    history.add(agent("B", "a"), kSpeakers);
    seen.clear();
    history.relabel({"Du", "Agent"});
    EXPECT_THAT(seen, ElementsAre(VoiceCallProperty::captions));
    EXPECT_EQ(history.captions()[0].speaker, "Du");
    EXPECT_EQ(history.captions()[1].speaker, "Agent");
    EXPECT_EQ(history.captions()[0].text, "a");
}

// seen records the value at each notification. Sets to 2 and 2 and a mutate to 3 yield 1, 2, 2, so
// the observer runs before the new value is stored and runs even when the value does not change.
TEST(ObservableTest, ObserversSeeTheOldValueOnEveryAssignment) {
    ObserverList<VoiceCallProperty> observers;
    Observable<int, VoiceCallProperty> value(observers, VoiceCallProperty::speechLevel, 1);
    std::vector<int> seen;
    Subscription subscription = observers.subscribe([&](VoiceCallProperty property) {
        EXPECT_EQ(property, VoiceCallProperty::speechLevel);
        seen.push_back(value.get());
    });
    value.set(2);
    value.set(2);
    value.mutate([](int& v) { v += 1; });
    EXPECT_THAT(seen, ElementsAre(1, 2, 2));
    EXPECT_EQ(value.get(), 3);

    // Resetting the Subscription unsubscribes, so set(4) adds nothing to seen.
    subscription.reset();
    value.set(4);
    EXPECT_EQ(seen.size(), 3u);
}

// The first observer drops the second during the first notify. The second is never called, not
// even later in that same round.
TEST(ObservableTest, ObserversMayLeaveWhileBeingNotified) {
    ObserverList<VoiceCallProperty> observers;
    int first = 0;
    int second = 0;
    Subscription a;
    Subscription b;
    a = observers.subscribe([&](VoiceCallProperty) {
        ++first;
        b.reset();
    });
    b = observers.subscribe([&](VoiceCallProperty) { ++second; });
    observers.notify(VoiceCallProperty::phase);
    observers.notify(VoiceCallProperty::phase);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);

    // A subscription may outlive its list.
    auto list = std::make_unique<ObserverList<VoiceCallProperty>>();
    Subscription late = list->subscribe([](VoiceCallProperty) {});
    // The list goes first, so the reset of late below runs against a list that no longer exists.
    list.reset();
    late.reset();
}

}  // namespace
}  // namespace voicedock
