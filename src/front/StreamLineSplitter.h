#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// Cuts a byte stream into lines ended by LF, CR or CR LF, however the network splits it into
// chunks: a CR LF torn across two chunks still ends one line. Line ends are not kept.
class StreamLineSplitter {
  public:
    // The lines that `chunk` completes, in order.
    std::vector<std::string> push(std::string_view chunk);
    // The unterminated last line, once the stream has ended.
    std::optional<std::string> finish();

  private:
    std::string partial_;
    // The last chunk ended in CR: an LF opening the next one belongs to that line end.
    bool afterCR_ = false;
};

}  // namespace voicedock
