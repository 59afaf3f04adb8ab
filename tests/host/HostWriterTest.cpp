/*
 * Checks HostWriter, which writes ringback stops and turn requests as newline-ended lines to the
 * host's descriptor. A line the descriptor cannot take at once waits in a queue bounded by
 * OutgoingLines::kMaxQueuedBytes, and the Qt main loop drains it as the descriptor becomes
 * writable; flushUntil drains it up to a deadline at exit. The tests use slow readers, readers
 * that never read, a closed reader, pipes and sockets whose open file description is shared with a
 * duplicate, and a regular file. In every case the reader must get whole lines in order, and the
 * writer must never block.
 */
#include "Pipe.h"
#include "async/Clock.h"
#include "host/HostWriter.h"
#include "host/OutgoingLines.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace voicedock {
namespace {

using testing::Pipe;

// A single read of at most 64 KiB. It blocks while the pipe is empty, and it returns an empty
// string on end of input or error. It is enough only because each line checked here is already in
// the pipe in full.
std::string readAvailable(int fd) {
    std::string bytes(1 << 16, '\0');
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

TEST(HostWriterTest, WritesEachLineWhole) {
    Pipe pipe;
    const HostWriter writer(pipe.writeFd());
    writer.writeRingbackStop();
    EXPECT_EQ(readAvailable(pipe.readFd()), "ringback-stop\n");

    const auto id = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    // The line feed in the text is escaped inside the JSON, so the request still takes exactly one
    // line. The members come out as type, text, request_id.
    writer.writeTurnRequest(CanonicalTurnRequest{id, "two\nlines"});
    EXPECT_EQ(readAvailable(pipe.readFd()),
              "{\"type\":\"dm_turn\",\"text\":\"two\\nlines\",\"request_id\":\"0A1B2C3D-4E5F-4A6B-"
              "8C7D-8E9FA0B1C2D3\"}\n");

    // The text is not valid UTF-8, so the request cannot be encoded. Only the following ringback
    // stop may reach the pipe.
    writer.writeTurnRequest(CanonicalTurnRequest{id, "\xFF"});
    writer.writeRingbackStop();
    EXPECT_EQ(readAvailable(pipe.readFd()), "ringback-stop\n")
        << "an unencodable request writes nothing";
}

TEST(HostWriterTest, AClosedReaderIsIgnored) {
    // With SIGPIPE ignored, a write to a pipe whose read end is closed fails with EPIPE instead of
    // ending the test process; the previous handler is put back at the end.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    pipe.closeRead();
    const HostWriter writer(pipe.writeFd());
    writer.writeRingbackStop();
    writer.writeTurnRequest(CanonicalTurnRequest{Uuid::random(), "x"});
    // Failed writes are discarded rather than kept in the queue.
    EXPECT_EQ(writer.queuedBytes(), 0U);
    std::signal(SIGPIPE, previous);
}

// Lines the pipe cannot take at once: a ringback stop among turn requests of `textBytes`.
std::vector<std::string> writeLines(const HostWriter& writer, int count, std::size_t textBytes) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        if (i == count / 2) {
            writer.writeRingbackStop();
            lines.emplace_back("ringback-stop\n");
        }
        const CanonicalTurnRequest request{Uuid::random(),
                                           std::string(textBytes, static_cast<char>('a' + i % 26))};
        writer.writeTurnRequest(request);
        lines.push_back(*request.toJSON() + "\n");
    }
    return lines;
}

// Concatenates the first count lines; count must not exceed lines.size().
std::string joined(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += lines[i];
    }
    return text;
}

// Reads until the end of input, a few hundred bytes at a time.
class SlowReader {
  public:
    // The thread starts in the constructor and stops at end of input or on a read error. received_
    // is declared before thread_, so the string exists before the thread appends to it.
    explicit SlowReader(int fd)
        : thread_([this, fd] {
              char buffer[512];
              for (;;) {
                  const ssize_t got = ::read(fd, buffer, sizeof buffer);
                  if (got <= 0) {
                      return;
                  }
                  received_.append(buffer, static_cast<std::size_t>(got));
                  std::this_thread::yield();
              }
          }) {}

    // Joins first, so the string is read only after the thread has stopped writing to it.
    const std::string& finish() {
        thread_.join();
        return received_;
    }

  private:
    std::string received_;
    std::thread thread_;
};

// QCoreApplication needs argc to outlive it, which is why argc_ is declared before app_.
class HostWriterQueueTest : public ::testing::Test {
  protected:
    // Turns the main loop, where the writability notifier drains the queue, until it is empty.
    void runUntilSent(const HostWriter& writer) {
        // WaitForMoreEvents sleeps until an event arrives instead of spinning. The loop never ends
        // if the queue never empties.
        while (writer.queuedBytes() > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    int argc_ = 0;
    QCoreApplication app_{argc_, nullptr};
};

// The writer keeps a pipe end of its own: the reader sees the end of input only once the
// test's end and the writer are both gone.
TEST_F(HostWriterQueueTest, ASlowReaderGetsEveryLineWholeAndInOrder) {
    Pipe pipe;
    ::fcntl(pipe.writeFd(), F_SETPIPE_SZ, 4096);
    // A host may hand over a pipe in non-blocking mode itself.
    ::fcntl(pipe.writeFd(), F_SETFL, ::fcntl(pipe.writeFd(), F_GETFL) | O_NONBLOCK);
    SlowReader reader(pipe.readFd());
    std::vector<std::string> lines;
    {
        // The writer is destroyed before closeWrite, so the reader reaches end of input only after
        // every queued line was sent.
        const HostWriter writer(pipe.writeFd());
        lines = writeLines(writer, 100, 3000);
        runUntilSent(writer);
    }
    pipe.closeWrite();
    EXPECT_TRUE(reader.finish() == joined(lines, lines.size())) << "every line whole, in order";
}

// Standard output as the host may give it, with a duplicate that shares its open file
// description, as standard error does after `2>&1`.
class SharedOutput {
  public:
    // The constructor duplicates the write end with F_DUPFD_CLOEXEC, so both descriptors share one
    // open file description and one O_NONBLOCK flag. Reading that flag through the duplicate shows
    // whether the writer changed it for everyone. Errors from pipe2 or socketpair are ignored.
    enum class Kind { pipe, socket };

    explicit SharedOutput(Kind kind) {
        int fds[2] = {-1, -1};
        if (kind == Kind::pipe) {
            static_cast<void>(::pipe2(fds, O_CLOEXEC));
        } else {
            static_cast<void>(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        }
        readFd_ = fds[0];
        writeFd_ = fds[1];
        sharingFd_ = ::fcntl(writeFd_, F_DUPFD_CLOEXEC, 0);
    }
    SharedOutput(const SharedOutput&) = delete;
    SharedOutput& operator=(const SharedOutput&) = delete;
    ~SharedOutput() {
        closeWrite();
        ::close(readFd_);
    }

    int readFd() const { return readFd_; }
    int writeFd() const { return writeFd_; }
    bool sharingIsBlocking() const { return (::fcntl(sharingFd_, F_GETFL) & O_NONBLOCK) == 0; }
    // Closes both write descriptors once; the -1 marks make later calls, including the one in the
    // destructor, do nothing.
    void closeWrite() {
        if (writeFd_ >= 0) {
            ::close(writeFd_);
            ::close(sharingFd_);
            writeFd_ = sharingFd_ = -1;
        }
    }

  private:
    int readFd_ = -1;
    int writeFd_ = -1;
    int sharingFd_ = -1;
};

class HostWriterOutputTest : public HostWriterQueueTest,
                             public ::testing::WithParamInterface<SharedOutput::Kind> {};

// No reader runs while the 40 lines are written. The writes returning at all shows that nothing
// blocked. Afterwards some bytes are queued, but no more than the cap.
TEST_P(HostWriterOutputTest,
       AReaderThatNeverReadsBlocksNothingLeavesTheSharedDescriptionBlockingAndLosesOnlyWholeLines) {
    SharedOutput output(GetParam());
    std::vector<std::string> lines;
    std::optional<SlowReader> reader;
    {
        const HostWriter writer(output.writeFd());
        // 40 lines of about 64 KiB: more than the pipe and the queue together hold.
        lines = writeLines(writer, 40, 64 * 1024);
        EXPECT_GT(writer.queuedBytes(), 0U);
        EXPECT_LE(writer.queuedBytes(), OutgoingLines::kMaxQueuedBytes);
        EXPECT_TRUE(output.sharingIsBlocking()) << "standard error must keep blocking writes";

        reader.emplace(output.readFd());
        runUntilSent(writer);
    }
    output.closeWrite();
    const std::string received = reader->finish();
    // Whole lines in their order, some left out: match them one by one.
    std::size_t position = 0;
    std::size_t arrived = 0;
    // Walks the expected lines in order and advances only past a line that matches at the current
    // position. The received bytes must therefore be an in-order run of whole lines, and every
    // byte must be accounted for.
    for (const auto& line : lines) {
        if (received.compare(position, line.size(), line) == 0) {
            position += line.size();
            ++arrived;
        }
    }
    EXPECT_EQ(position, received.size()) << "only whole lines, in order";
    // At least 16 lines must arrive, and at least one must be lost.
    EXPECT_GE(arrived, 16U);
    EXPECT_LT(arrived, lines.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds,
                         HostWriterOutputTest,
                         ::testing::Values(SharedOutput::Kind::pipe, SharedOutput::Kind::socket),
                         [](const auto& row) {
                             // Gives the two instantiations readable suffixes.
                             return row.param == SharedOutput::Kind::pipe ? "Pipe" : "Socket";
                         });

TEST_F(HostWriterQueueTest, ARegularFileIsWrittenInItsOwnMode) {
    // A memfd is a regular file, which takes every write at once. Nothing is queued, and
    // O_NONBLOCK is never set on it.
    const int file = ::memfd_create("stdout", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    std::vector<std::string> lines;
    {
        const HostWriter writer(file);
        lines = writeLines(writer, 20, 3000);
        EXPECT_EQ(writer.queuedBytes(), 0U);
    }
    EXPECT_EQ(::fcntl(file, F_GETFL) & O_NONBLOCK, 0);
    const std::string expected = joined(lines, lines.size());
    // One spare byte of room makes any output past the expected lines show up as a size mismatch.
    std::string written(expected.size() + 1, '\0');
    written.resize(static_cast<std::size_t>(
        std::max<ssize_t>(0, ::pread(file, written.data(), written.size(), 0))));
    ::close(file);
    EXPECT_TRUE(written == expected);
}

TEST_F(HostWriterQueueTest, AtExitQueuedLinesGoOutWithinTheWindow) {
    Pipe pipe;
    ::fcntl(pipe.writeFd(), F_SETPIPE_SZ, 4096);
    SlowReader reader(pipe.readFd());
    std::vector<std::string> lines;
    {
        const HostWriter writer(pipe.writeFd());
        lines = writeLines(writer, 50, 3000);
        // With a 30-second deadline, flushUntil keeps writing until the slow reader has taken the
        // whole queue.
        writer.flushUntil(async::BootClock::now() + std::chrono::seconds(30));
        EXPECT_EQ(writer.queuedBytes(), 0U);
    }
    pipe.closeWrite();
    EXPECT_TRUE(reader.finish() == joined(lines, lines.size())) << "every line whole, in order";
}

TEST_F(HostWriterQueueTest, AtExitAReaderThatNeverReadsHoldsNothingPastTheWindow) {
    Pipe pipe;
    ::fcntl(pipe.writeFd(), F_SETPIPE_SZ, 4096);
    const HostWriter writer(pipe.writeFd());
    writeLines(writer, 10, 3000);
    const auto queued = writer.queuedBytes();
    ASSERT_GT(queued, 0U);

    // A deadline that has already passed makes flushUntil return at once. With no reader the pipe
    // stays full, so the queue is unchanged.
    writer.flushUntil(async::BootClock::now());
    EXPECT_EQ(writer.queuedBytes(), queued);
}

}  // namespace
}  // namespace voicedock
