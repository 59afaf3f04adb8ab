#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// Cuts a byte stream into lines ended by LF, CR or CR LF, however the network splits it into
// chunks: a CR LF torn across two chunks still ends one line. Line ends are not kept.
// A line longer than its bound is never held: the splitter stops there, so that a peer
// sending bytes without a line end cannot grow memory without limit.
class StreamLineSplitter {
  public:
    // Far above any line a well-behaved stream sends.
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    explicit StreamLineSplitter(std::size_t maxLineBytes = kMaxLineBytes)
        : maxLineBytes_(maxLineBytes) {}

    // The lines that `chunk` completes, in order, up to a line found too long; after that,
    // nothing more.
    std::vector<std::string> push(std::string_view chunk);
    // Whether a line longer than the bound was met; the stream cannot be read on.
    bool overflowed() const { return overflowed_; }
    // The unterminated last line, once the stream has ended.
    std::optional<std::string> finish();

  private:
    std::size_t maxLineBytes_;
    bool overflowed_ = false;
    std::string partial_;
    // The last chunk ended in CR: an LF opening the next one belongs to that line end.
    bool afterCR_ = false;
};

}  // namespace voicedock
