/*
 * Checks how decodeHostInput sorts one host line into a dock update, a turn result or nothing.
 * kindOf folds its optional result into a Kind so a table of lines can be compared in one loop.
 * Further cases fix which kind wins when a line fits both, the byte limit for each kind, the full
 * decoding of a dock update, and input nested deeply enough to threaten the parser.
 */
#include "LaunchFixtures.h"
#include "host/HostInput.h"

#include <gtest/gtest.h>

namespace voicedock {
namespace {

using nlohmann::json;

enum class Kind { dropped, turnResult, dock };

// An empty optional counts as dropped, a held DockRect as a dock, and any other held value as a
// turn result.
Kind kindOf(const std::optional<HostInput>& input) {
    if (!input) {
        return Kind::dropped;
    }
    return std::holds_alternative<DockRect>(*input) ? Kind::dock : Kind::turnResult;
}

const char* const kResult =
    R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"completed","text":"ok"})";

// Pads a JSON object line to exactly `size` bytes with spaces before its closing brace.
std::string padTo(std::string line, std::size_t size) {
    // Inserts size - line.size() spaces in front of the last character, so "{}" padded to 5
    // becomes "{   }"; size must be at least line.size() and the line must not be empty, or the
    // unsigned arithmetic wraps.
    line.insert(line.size() - 1, size - line.size(), ' ');
    return line;
}

TEST(HostInputTest, RecognisesEachKindOfLine) {
    json dockWithoutBlocked = testing::validDockJSON();
    dockWithoutBlocked.erase("blocked");
    json zeroWidth = testing::validDockJSON();
    zeroWidth["width"] = 0;
    json otherType = json::parse(kResult);
    otherType["type"] = "dm_turn";
    json resultAndDock = testing::validDockJSON();
    resultAndDock.update(json::parse(kResult));

    // A zero-width dock still decodes as a dock here. A line that carries the dock members and a
    // dm_turn_result type is a result. A dock nested under "dock", or one without "blocked", is
    // dropped.
    const std::pair<std::string, Kind> cases[] = {
        {kResult, Kind::turnResult},
        {testing::validDockJSON().dump(), Kind::dock},
        {zeroWidth.dump(), Kind::dock},
        {otherType.dump(), Kind::dropped},
        {resultAndDock.dump(), Kind::turnResult},
        {json{{"dock", testing::validDockJSON()}}.dump(), Kind::dropped},
        {dockWithoutBlocked.dump(), Kind::dropped},
        {"", Kind::dropped},
        {"hello", Kind::dropped},
        {"[]", Kind::dropped},
        {"{}", Kind::dropped},
    };
    for (const auto& [line, kind] : cases) {
        EXPECT_EQ(kindOf(decodeHostInput(line)), kind) << line;
    }
}

// Together with the resultAndDock row above, this fixes the precedence: when the type is not
// dm_turn_result, the same dock members make the line a dock.
TEST(HostInputTest, ADockThatIsAlsoAMistypedResultIsStillADock) {
    json line = testing::validDockJSON();
    line.update(json::parse(kResult));
    line["type"] = "dm_turn";
    EXPECT_EQ(kindOf(decodeHostInput(line.dump())), Kind::dock);
}

// Both limits are inclusive: exactly the limit is accepted and one byte more is dropped. Padding
// with spaces leaves the JSON value unchanged, so only the byte count decides.
TEST(HostInputTest, SizeLimitsAreExact) {
    const std::string dock = testing::validDockJSON().dump();
    EXPECT_EQ(kindOf(decodeHostInput(padTo(dock, kMaxDockUpdateLineBytes))), Kind::dock);
    EXPECT_EQ(kindOf(decodeHostInput(padTo(dock, kMaxDockUpdateLineBytes + 1))), Kind::dropped);
    EXPECT_EQ(kindOf(decodeHostInput(padTo(kResult, kMaxTurnResultLineBytes))), Kind::turnResult);
    EXPECT_EQ(kindOf(decodeHostInput(padTo(kResult, kMaxTurnResultLineBytes + 1))), Kind::dropped);
}

TEST(HostInputTest, DecodesTheDockUpdateWhole) {
    json line = testing::validDockJSON();
    line["chrome"] = {{"canvas", "rgb(1, 2, 3)"}, {"ink", "rgb(4, 5, 6)"}, {"radii", {12, 0}}};
    line["locale"] = "de";
    const auto input = decodeHostInput(line.dump());
    ASSERT_EQ(kindOf(input), Kind::dock);
    // The chrome canvas, ink and radii come over as given, the line's locale fills the locale
    // field, and the missing appearance stays nullopt.
    EXPECT_EQ(std::get<DockRect>(*input),
              (DockRect{10, 20.5, 360, 480, 1200, 800,
                        VoiceDockChrome{"rgb(1, 2, 3)", "rgb(4, 5, 6)", {12, 0}}, false, "de",
                        std::nullopt}));
}

TEST(HostInputTest, DeeplyNestedInputIsDroppedWithoutHarm) {
    // An unclosed and a balanced 100000-deep array must both come back as dropped instead of
    // exhausting the stack.
    EXPECT_EQ(kindOf(decodeHostInput(std::string(200000, '['))), Kind::dropped);
    EXPECT_EQ(kindOf(decodeHostInput(std::string(100000, '[') + std::string(100000, ']'))),
              Kind::dropped);
}

}  // namespace
}  // namespace voicedock
