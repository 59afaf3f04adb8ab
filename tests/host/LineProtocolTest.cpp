/*
 * Checks LineReader, which splits bytes read from a descriptor into lines at LF, strips one CR
 * before it and marks lines over a byte limit as too long. It also checks HostLineReader, which
 * reads host lines on its own thread, decodes them with the HostInput rules and passes each one to
 * a HostReceiver through a scheduler, ending with quit at end of input.
 */
#include "LaunchFixtures.h"
#include "Pipe.h"
#include "async/ManualScheduler.h"
#include "host/HostInput.h"
#include "host/HostLineReader.h"
#include "host/HostReceiver.h"
#include "host/LineReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace voicedock {
namespace {

using ::testing::ElementsAre;
using testing::Pipe;

// Reads until readLine returns nothing at end of input. A too-long line is replaced by a marker,
// so the expected list shows where it fell.
std::vector<std::string> readAll(LineReader& reader, std::size_t maxBytes) {
    std::vector<std::string> lines;
    while (auto line = reader.readLine(maxBytes)) {
        lines.push_back(line->tooLong ? "<too long>" : line->text);
    }
    return lines;
}

TEST(LineReaderTest, FramesLinesOnLFAndStripsOneCRBeforeIt) {
    Pipe pipe;
    pipe.write("one\ntwo\r\n\r\nthree\r\r\n\nlast without end");
    pipe.closeWrite();
    LineReader reader(pipe.readFd());
    // "three\r\r\n" keeps one CR, since only one is stripped. A lone "\r\n" gives an empty line,
    // and the unterminated tail still counts as a line.
    EXPECT_THAT(readAll(reader, 100),
                ElementsAre("one", "two", "", "three\r", "", "last without end"));
}

struct LoneCRCase {
    const char* name;
    std::string input;
    std::size_t maxBytes;
    std::vector<std::string> lines;
};

class LoneCRBeforeEndOfInput : public ::testing::TestWithParam<LoneCRCase> {};

TEST_P(LoneCRBeforeEndOfInput, StaysPartOfTheLine) {
    const auto& param = GetParam();
    Pipe pipe;
    // The writer gets its own thread so that an input larger than the pipe can buffer cannot block
    // the test before the reader starts.
    std::thread writer([&] {
        pipe.write(param.input);
        pipe.closeWrite();
    });
    LineReader reader(pipe.readFd());
    std::vector<std::string> lines;
    while (auto line = reader.readLine(param.maxBytes)) {
        lines.push_back(line->tooLong ? "<too long>" : line->text);
    }
    writer.join();
    EXPECT_EQ(lines, param.lines);
}

// A CR that is not followed by LF stays part of the line and counts toward the limit. "aaaaa\r" is
// 6 bytes against a limit of 5, while "aaaaa\r\n" frames a 5-byte line.
INSTANTIATE_TEST_SUITE_P(
    LineReaderTest,
    LoneCRBeforeEndOfInput,
    ::testing::Values(
        LoneCRCase{"ShortLineKeepsItsCR", "text\r", 100, {"text\r"}},
        LoneCRCase{"LineAtTheLimitPlusCRIsTooLong", "aaaaa\r", 5, {"<too long>"}},
        LoneCRCase{"LaunchLineAtTheLimitPlusCRIsRefused",
                   std::string(524288, 'x') + "\r",
                   524288,
                   {"<too long>"}},
        LoneCRCase{"DockUpdateAtTheLimitPlusCRIsTooLong",
                   std::string(4096, 'd') + "\r",
                   4096,
                   {"<too long>"}},
        LoneCRCase{"CRLFStillEndsALineAtTheLimit", "aaaaa\r\nbbbbb\r", 5, {"aaaaa", "<too long>"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LineReaderTest, LimitCountsBytesWithoutTheLineEnd) {
    Pipe pipe;
    std::thread writer([&] {
        pipe.write(std::string(5, 'a') + "\n");
        pipe.write(std::string(5, 'b') + "\r\n");
        pipe.write(std::string(6, 'c') + "\n");
        pipe.write(std::string(5, 'd') + "\r\r\n");
        pipe.write(std::string(300000, 'e') + "\n");  // longer than the reader's buffer
        pipe.write("after");
        pipe.closeWrite();
    });
    LineReader reader(pipe.readFd());
    // The limit leaves out the line end. The c line is 6 bytes, and "ddddd\r" is also 6 because
    // only one CR is stripped. The 300000-byte line is skipped to its end, and reading goes on
    // with "after".
    EXPECT_THAT(readAll(reader, 5),
                ElementsAre("aaaaa", "bbbbb", "<too long>", "<too long>", "<too long>", "after"));
    writer.join();
}

TEST(LineReaderTest, LinesSplitAcrossManyWritesArriveWhole) {
    Pipe pipe;
    const std::string text = "{\"a\":1}\r\n{\"b\":2}\n";
    std::thread writer([&] {
        for (char c : text) {
            // One byte per write, so every line is split across many reads.
            pipe.write(std::string(1, c));
        }
        pipe.closeWrite();
    });
    LineReader reader(pipe.readFd());
    EXPECT_THAT(readAll(reader, 100), ElementsAre("{\"a\":1}", "{\"b\":2}"));
    writer.join();
}

TEST(LineReaderTest, WaitsOnANonBlockingDescriptorInsteadOfEndingThere) {
    Pipe pipe;
    ::fcntl(pipe.readFd(), F_SETFL, ::fcntl(pipe.readFd(), F_GETFL) | O_NONBLOCK);
    std::vector<std::string> lines;
    std::thread reader([&] {
        LineReader lineReader(pipe.readFd());
        lines = readAll(lineReader, 100);
    });
    pipe.write("first\n");
    pipe.write("second");
    pipe.closeWrite();
    reader.join();
    EXPECT_THAT(lines, ElementsAre("first", "second"));
}

TEST(LineReaderTest, CanStopAtAnOverLongLineWithoutWaitingForItsEnd) {
    Pipe pipe;
    pipe.write("1234567");  // more than 5 bytes and a CR; the writer keeps its end open
    LineReader reader(pipe.readFd());
    // The writer's end stays open and no LF ever comes, so only Overlong::stop lets readLine
    // return once the limit is passed.
    const auto line = reader.readLine(5, LineReader::Overlong::stop);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->tooLong);
}

// Writes each callback down as text, so order and content can be compared as strings.
class RecordingReceiver : public HostReceiver {
  public:
    void receiveCanonicalTurnResult(const CanonicalTurnResult& result) override {
        events.push_back("result " + result.requestID.toString() + " " +
                         std::string(toString(result.state)));
    }
    void updateDock(const DockRect& dock) override {
        events.push_back("dock " + std::to_string(dock.width));
    }
    void quit() override { events.push_back("quit"); }

    std::vector<std::string> events;
};

// The request id is lowercase here, yet the expected event shows it in uppercase, because toString
// prints uppercase.
const std::string kResultLine =
    R"({"type":"dm_turn_result","request_id":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","state":"pending"})";

std::string dockLine(double width) {
    auto dock = testing::validDockJSON();
    dock["width"] = width;
    return dock.dump();
}

TEST(HostLineReaderTest, HandsDecodedLinesToTheMainThreadInOrderThenQuits) {
    async::ManualScheduler scheduler;
    RecordingReceiver receiver;
    Pipe pipe;
    HostLineReader reader(LineReader(pipe.readFd()), scheduler, receiver);
    // Expected outcome: dock 100 arrives, and the non-JSON and empty lines are dropped. The CRLF
    // result arrives. The padded result and the padded dock exceed their limits and are dropped.
    // The zero-width dock still arrives, and the final dock without LF arrives before quit.
    pipe.write(dockLine(100) + "\n");
    pipe.write("not json\n\n");
    pipe.write(kResultLine + "\r\n");
    pipe.write(std::string(kMaxTurnResultLineBytes + 10, ' ') + kResultLine + "\n");
    pipe.write(std::string(kMaxDockUpdateLineBytes, ' ') + dockLine(1) + "\n");
    pipe.write(dockLine(0) + "\n");
    pipe.write(dockLine(200));  // the last line may end with the input
    pipe.closeWrite();
    // join returns once the reader thread has seen end of input. Delivery happens only when the
    // scheduler runs, which keeps receiver calls off the reader thread.
    reader.join();
    EXPECT_TRUE(receiver.events.empty()) << "nothing reaches the receiver off the main thread";
    scheduler.runUntilIdle();
    EXPECT_THAT(receiver.events, ElementsAre("dock 100.000000",
                                             "result 0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3 pending",
                                             "dock 0.000000", "dock 200.000000", "quit"));
}

TEST(HostLineReaderTest, EndOfInputWithoutAnyLineStillQuits) {
    async::ManualScheduler scheduler;
    RecordingReceiver receiver;
    Pipe pipe;
    HostLineReader reader(LineReader(pipe.readFd()), scheduler, receiver);
    // With no line at all, end of input alone must still produce quit.
    pipe.closeWrite();
    reader.join();
    scheduler.runUntilIdle();
    EXPECT_THAT(receiver.events, ElementsAre("quit"));
}

}  // namespace
}  // namespace voicedock
