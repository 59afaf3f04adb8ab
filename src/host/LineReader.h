#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// Reads lines ending in LF (a CR right before it goes too) from a file descriptor, holding
// no more than the longest line it may keep: a longer line is skipped to its end and
// reported as too long, so a host cannot make the helper buffer without bound. The last
// line may end at the end of input instead of LF; a CR there stays part of it.
class LineReader {
  public:
    struct Line {
        std::string text;
        bool tooLong = false;
    };

    // What to do with a line found to be too long: skip the rest of it and go on, or stop
    // reading at once (the rest stays unread).
    enum class Overlong { skip, stop };

    explicit LineReader(int fd) : fd_(fd) {}

    // Blocks until a whole line is read (a non-blocking descriptor is waited on). Nothing at
    // the end of input, or on a read error, or when a watch gave up.
    std::optional<Line> readLine(std::size_t maxBytes, Overlong overlong = Overlong::skip);

    // While waiting for input, also waits on `fd`: each time it becomes readable, `giveUp`
    // says whether to stop reading for good. -1 (or no function) watches nothing.
    void watch(int fd, std::function<bool()> giveUp);

    // Overwrites the bytes of the lines already returned that are still in the buffer: for a
    // line that held a secret.
    void forgetReadLines();

  private:
    bool fill();
    // False when the watch gave up.
    bool waitForInput();

    int fd_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    int watchedFd_ = -1;
    std::function<bool()> giveUp_;
};

}  // namespace voicedock
