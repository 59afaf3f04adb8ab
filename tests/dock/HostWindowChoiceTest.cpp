/*
 * Tests how a host window is picked from a window-server list. isHostCandidate filters entries by
 * process number, ordinary layer, being on screen, having a number and positive bounds, and, once
 * one is known, by that window's number. chooseHostWindow picks the candidate whose
 * width-to-height ratio is nearest the dock's viewport, keeping the frontmost entry on ties. Each
 * case is a named table row, so a failure reports its case.
 */
#include "dock/HostWindowChoice.h"

#include <gtest/gtest.h>

namespace voicedock::dock {
namespace {

constexpr std::int32_t kHostPID = 4242;

HostWindowEntry ordinary(std::uint32_t number, Rect bounds) {
    // Every field of HostWindowEntry can be reset, so this helper fills all of them and lets a
    // test change or clear one at a time.
    return HostWindowEntry{kHostPID, kOrdinaryLayer, true, number, bounds};
}

DockRect viewport(double width, double height) {
    DockRect dock;
    // The dock's own size stays fixed at 10 by 10; only the viewport's size varies between calls.
    dock.width = 10;
    dock.height = 10;
    dock.viewportWidth = width;
    dock.viewportHeight = height;
    return dock;
}

struct ChoiceCase {
    const char* name;
    std::vector<HostWindowEntry> entries;
    std::optional<std::uint32_t> knownID;
    std::optional<std::uint32_t> expected;
};

TEST(HostWindowChoiceTest, ChoosesTheCandidateWhoseShapeIsClosestToTheViewport) {
    const auto floating = [] {
        HostWindowEntry entry = ordinary(1, Rect{0, 0, 1500, 1000});
        entry.layer = kFloatingLayer;
        return entry;
    }();
    // The viewport ratio is 1.5, and 1200 by 800 matches it, beating the frontmost 800 by 800 at
    // 1.0. 600 by 400 and 1200 by 800 both have ratio 1.5, so the first entry, 7, wins. 1000 by
    // 1000 and 2000 by 1000 each differ from 1.5 by 0.5, so the earlier 5 stays.
    const ChoiceCase cases[] = {
        {"the window of the viewport's ratio wins over the frontmost square one",
         {ordinary(2, Rect{0, 0, 800, 800}), ordinary(1, Rect{0, 0, 1200, 800})},
         std::nullopt,
         1},
        {"the frontmost wins a tie",
         {ordinary(7, Rect{0, 0, 600, 400}), ordinary(8, Rect{0, 0, 1200, 800})},
         std::nullopt,
         7},
        {"a later window must be strictly closer",
         {ordinary(5, Rect{0, 0, 1000, 1000}), ordinary(6, Rect{0, 0, 2000, 1000})},
         std::nullopt,
         5},
        {"a window of another layer is never chosen",
         {floating, ordinary(2, Rect{0, 0, 800, 800})},
         std::nullopt,
         2},
        {"once known, only that window counts",
         {ordinary(1, Rect{0, 0, 1500, 1000}), ordinary(2, Rect{0, 0, 800, 800})},
         2,
         2},
        {"a known window that is gone leaves nothing",
         {ordinary(1, Rect{0, 0, 1500, 1000})},
         9,
         std::nullopt},
        {"no entries, no choice", {}, std::nullopt, std::nullopt},
    };
    for (const ChoiceCase& c : cases) {
        // Entries are listed front to back, so the frontmost window is the earliest entry that
        // qualifies.
        const auto chosen = chooseHostWindow(c.entries, kHostPID, c.knownID, viewport(1500, 1000));
        EXPECT_EQ(chosen ? std::optional(chosen->number) : std::nullopt, c.expected) << c.name;
    }
}

TEST(HostWindowChoiceTest, TheChoiceCarriesTheChosenBounds) {
    const auto chosen = chooseHostWindow({ordinary(3, Rect{-10, -600, 1200, 800})}, kHostPID,
                                         std::nullopt, viewport(3, 2));
    // The bounds pass through unchanged, negative coordinates included; the lone window's ratio of
    // 1.5 matches the 3 by 2 viewport.
    EXPECT_EQ(chosen, (HostWindow{3, Rect{-10, -600, 1200, 800}}));
}

TEST(HostWindowChoiceTest, EntriesMissingOrFailingAFilterAreNotCandidates) {
    const HostWindowEntry good = ordinary(1, Rect{0, 0, 100, 100});
    ASSERT_TRUE(isHostCandidate(good, kHostPID, std::nullopt));
    struct Case {
        const char* name;
        // Captureless lambdas convert to this function pointer, so each case is a plain aggregate.
        void (*change)(HostWindowEntry&);
    };
    const Case cases[] = {
        {"another process", [](HostWindowEntry& e) { e.ownerPID = kHostPID + 1; }},
        {"another process by both numbers",
         [](HostWindowEntry& e) {
             e.ownerPID = kHostPID + 1;
             e.claimedPID = kHostPID + 2;
         }},
        {"no owner", [](HostWindowEntry& e) { e.ownerPID.reset(); }},
        {"layer 3", [](HostWindowEntry& e) { e.layer = kFloatingLayer; }},
        {"overlay layer", [](HostWindowEntry& e) { e.layer = kOverlayLayer; }},
        {"no layer", [](HostWindowEntry& e) { e.layer.reset(); }},
        {"off screen", [](HostWindowEntry& e) { e.onScreen = false; }},
        {"no on-screen value", [](HostWindowEntry& e) { e.onScreen.reset(); }},
        {"no number", [](HostWindowEntry& e) { e.number.reset(); }},
        {"no bounds", [](HostWindowEntry& e) { e.bounds.reset(); }},
        {"zero width", [](HostWindowEntry& e) { e.bounds->width = 0; }},
        {"negative height", [](HostWindowEntry& e) { e.bounds->height = -1; }},
    };
    for (const Case& c : cases) {
        HostWindowEntry entry = good;
        c.change(entry);
        EXPECT_FALSE(isHostCandidate(entry, kHostPID, std::nullopt)) << c.name;
    }
    // A valid entry numbered 1 is rejected once the known window is 2.
    EXPECT_FALSE(isHostCandidate(good, kHostPID, 2)) << "another known window";
}

TEST(HostWindowChoiceTest, EitherProcessNumberOfTheWindowMayBeTheHosts) {
    // A host in a PID namespace: the server knows it by its number outside, and the helper,
    // its child in the same namespace, by the number inside, which is what the window claims.
    const HostWindowEntry good = ordinary(1, Rect{0, 0, 100, 100});
    HostWindowEntry sandboxed = good;
    sandboxed.ownerPID = 90210;
    sandboxed.claimedPID = kHostPID;
    EXPECT_TRUE(isHostCandidate(sandboxed, kHostPID, std::nullopt));
    HostWindowEntry unclaimed = good;
    unclaimed.claimedPID = 2;
    // A claim naming another process does not disqualify a window whose owner matches.
    EXPECT_TRUE(isHostCandidate(unclaimed, kHostPID, std::nullopt));
    HostWindowEntry claimOnly = good;
    claimOnly.ownerPID.reset();
    claimOnly.claimedPID = kHostPID;
    // With no owner at all the claim alone qualifies, unlike the earlier "no owner" case, where
    // the claim was never set.
    EXPECT_TRUE(isHostCandidate(claimOnly, kHostPID, std::nullopt));
}

}  // namespace
}  // namespace voicedock::dock
