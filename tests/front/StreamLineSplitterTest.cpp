/*
 * Checks that StreamLineSplitter cuts a chunked byte stream into lines at LF, CR or CR LF,
 * wherever the chunk boundaries fall. Each table case runs twice, once with its chunks as given
 * and once fed a byte at a time, and must give the same lines both ways. Two further tests pin
 * down when lines are handed out and how a length bound stops the splitter.
 */
#include "front/StreamLineSplitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voicedock {
namespace {

using ::testing::ElementsAreArray;

// Collects every line push returns, then whatever finish gives for an unterminated tail.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
    StreamLineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& chunk : chunks) {
        for (auto& line : splitter.push(chunk)) {
            lines.push_back(std::move(line));
        }
    }
    if (auto last = splitter.finish()) {
        lines.push_back(std::move(*last));
    }
    return lines;
}

// One single-character chunk per byte, so every CR LF pair is torn across chunks.
std::vector<std::string> bytewise(const std::string& text) {
    std::vector<std::string> chunks;
    for (const char c : text) {
        chunks.emplace_back(1, c);
    }
    return chunks;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

class StreamLineSplitterCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StreamLineSplitterCases, SplitsAtEveryLineEnd) {
    EXPECT_THAT(split(GetParam().chunks), ElementsAreArray(GetParam().lines));
}

TEST_P(StreamLineSplitterCases, GivesTheSameLinesFedOneByteAtATime) {
    std::string whole;
    for (const auto& chunk : GetParam().chunks) {
        whole += chunk;
    }
    EXPECT_THAT(split(bytewise(whole)), ElementsAreArray(GetParam().lines));
}

// In CRThenCRLFIsTwoLineEnds, the first CR ends "a" and the second CR ends an empty line. The LF
// completes that CR LF and adds nothing, giving "a", "", "b". The name lambda turns each case's
// name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    StreamLineSplitterCases,
    ::testing::Values(
        SplitCase{"LF", {"a\nb\n"}, {"a", "b"}},
        SplitCase{"CR", {"a\rb\r"}, {"a", "b"}},
        SplitCase{"CRLF", {"a\r\nb\r\n"}, {"a", "b"}},
        SplitCase{"CRLFTornAcrossChunks", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        SplitCase{"CRThenCRLFIsTwoLineEnds", {"a\r", "\r\nb"}, {"a", "", "b"}},
        SplitCase{"LFCRIsTwoLineEnds", {"a\n\rb"}, {"a", "", "b"}},
        SplitCase{"BlankLinesKept", {"\n\nx\n"}, {"", "", "x"}},
        SplitCase{"UnterminatedLastLine", {"a\nda", "ta: 1"}, {"a", "data: 1"}},
        SplitCase{"LineAcrossManyChunks", {"d", "at", "a:{\"a", "\":1}\n"}, {"data:{\"a\":1}"}},
        SplitCase{"EmptyChunksChangeNothing", {"", "a\r", "", "\nb", ""}, {"a", "b"}},
        SplitCase{"Nothing", {}, {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StreamLineSplitterTest, HandsOutEachLineAsSoonAsItsEndArrives) {
    StreamLineSplitter splitter;
    EXPECT_TRUE(splitter.push("data: 1").empty());
    EXPECT_THAT(splitter.push("\r"), ElementsAreArray({"data: 1"}));
    // The LF completing that CR LF must not make an empty line.
    EXPECT_TRUE(splitter.push("\n").empty());
    EXPECT_THAT(splitter.push("x\ny"), ElementsAreArray({"x"}));
    // finish hands out the unterminated tail once, then nothing.
    EXPECT_EQ(splitter.finish(), "y");
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

// With a bound of 5, "12345" fits and is handed out. "123" followed by "456" makes a six-character
// line, after which the splitter reports overflow. From then on it returns nothing: not "later",
// not "more", and no tail from finish.
TEST(StreamLineSplitterTest, StopsAtALineLongerThanItsBound) {
    StreamLineSplitter splitter(5);
    EXPECT_THAT(splitter.push("12345\r\n123"), ElementsAreArray({"12345"}));
    EXPECT_FALSE(splitter.overflowed());
    EXPECT_THAT(splitter.push("456\nlater\n"), ElementsAreArray<std::string>({}));
    EXPECT_TRUE(splitter.overflowed());
    EXPECT_THAT(splitter.push("more\n"), ElementsAreArray<std::string>({}));
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

}  // namespace
}  // namespace voicedock
