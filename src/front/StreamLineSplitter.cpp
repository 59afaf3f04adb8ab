/*
 * push gathers the bytes of the current line in partial_ across chunks and returns each line a
 * chunk completes. afterCR_ remembers a CR at a chunk's end so that an LF opening the next chunk
 * is swallowed. finish hands back any unterminated tail once the stream has ended.
 */
#include "front/StreamLineSplitter.h"

#include <utility>

namespace voicedock {

std::vector<std::string> StreamLineSplitter::push(std::string_view chunk) {
    std::vector<std::string> lines;
    // Once overflowed, every later chunk is dropped, so no line after the oversized one is ever
    // returned.
    if (overflowed_) {
        return lines;
    }
    if (afterCR_ && !chunk.empty()) {
        if (chunk.front() == '\n') {
            chunk.remove_prefix(1);
        }
        afterCR_ = false;
    }
    while (!chunk.empty()) {
        const auto end = chunk.find_first_of("\r\n");
        const std::size_t take = end == std::string_view::npos ? chunk.size() : end;
        // Only bytes before the terminator count: with a bound of 4, "ab" then "cd\n" makes a
        // 4-byte line that passes, while "abc" then "de" overflows.
        if (partial_.size() + take > maxLineBytes_) {
            overflowed_ = true;
            partial_.clear();
            partial_.shrink_to_fit();
            break;
        }
        if (end == std::string_view::npos) {
            partial_.append(chunk);
            break;
        }
        partial_.append(chunk.substr(0, end));
        lines.push_back(std::exchange(partial_, {}));
        std::size_t terminator = 1;
        if (chunk[end] == '\r') {
            // A CR as the chunk's last byte may be half of a CR LF, so the choice is left to the
            // next chunk's first byte.
            if (end + 1 == chunk.size()) {
                afterCR_ = true;
            } else if (chunk[end + 1] == '\n') {
                terminator = 2;
            }
        }
        chunk.remove_prefix(end + terminator);
    }
    return lines;
}

std::optional<std::string> StreamLineSplitter::finish() {
    afterCR_ = false;
    if (partial_.empty()) {
        return std::nullopt;
    }
    return std::exchange(partial_, {});
}

}  // namespace voicedock
