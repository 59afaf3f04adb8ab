#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// One localized string table read from a ".strings" file: lines of `"key" = "value";` with
// C-style comments, backslash escapes (\" \\ \' \n \t \r \uXXXX \UXXXX, UTF-16 code units)
// and unquoted keys of letters, digits and `_$+/:.-`. `"key";` maps a key to itself.
class StringsTable {
  public:
    // Nothing when the text is not well-formed UTF-8 or breaks the syntax anywhere: a table
    // is used whole or not at all, never half-read.
    static std::optional<StringsTable> parse(std::string_view text);

    const std::string* find(std::string_view key) const;
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

    friend bool operator==(const StringsTable&, const StringsTable&) = default;

  private:
    std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace voicedock
