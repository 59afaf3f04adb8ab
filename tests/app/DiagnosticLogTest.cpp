/*
 * Checks DiagnosticLog's line format and what it does when the pipe it writes to fills. Each test
 * gives the log the write end of a fresh pipe, then reads the other end with readAll, which takes
 * whatever is buffered without waiting.
 */
#include "app/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace voicedock::testing {
namespace {

class DiagnosticLogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    void TearDown() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    // Everything in the pipe so far.
    std::string readAll() {
        std::string text;
        char buffer[65536];
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        for (;;) {
            const ssize_t got = ::read(fds_[0], buffer, sizeof buffer);
            if (got <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int fds_[2] = {-1, -1};
};

TEST_F(DiagnosticLogTest, EachLineIsStampedWithTheSecondsSinceTheStart) {
    DiagnosticLog log(fds_[1]);
    log.write("voicedock.call", "phase listening");
    EXPECT_TRUE(std::regex_match(readAll(),
                                 std::regex(R"(\d+\.\d{3} voicedock\.call: phase listening\n)")));
}

// A pipe nobody reads: the writer goes on, keeps whole lines only, and says how many it lost
// once the pipe takes lines again.
TEST_F(DiagnosticLogTest, APipeNobodyReadsNeverHoldsTheWriterAndLostLinesAreCounted) {
    DiagnosticLog log(fds_[1]);
    const std::string message(1000, 'm');
    // 300 lines of over 1000 bytes each make about 300 000 bytes, more than a default 64 KiB Linux
    // pipe holds unread, so lines must be lost.
    for (int i = 0; i < 300; ++i) {
        log.write("voicedock.peer", message);
    }
    EXPECT_GT(log.dropped(), 0u);
    const std::size_t dropped = log.dropped();
    std::string text = readAll();
    // The drained pipe has room again, so the flush and the next write can carry the lost-line
    // notice.
    log.flush();
    text += readAll();
    log.write("voicedock.peer", "after");
    text += readAll();
    EXPECT_NE(text.find("voicedock: " + std::to_string(dropped) + " lines dropped"),
              std::string::npos);
    EXPECT_NE(text.find("voicedock.peer: after\n"), std::string::npos);
    std::size_t whole = 0;
    for (std::size_t at = 0; (at = text.find(message + "\n", at)) != std::string::npos; ++at) {
        ++whole;
    }
    // Every line either arrived whole or was counted as dropped, so no partial line got through.
    EXPECT_EQ(whole + dropped, 300u);
}

}  // namespace
}  // namespace voicedock::testing
