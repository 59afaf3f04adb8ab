#pragma once

#include "copy/StringsTable.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// The localized resources of one language: a "<code>.lproj" directory whose ".strings"
// files are its string tables, each named by its file name without the extension.
class LocalizationBundle {
  public:
    // Nothing when `directory` is not a readable directory. A table that cannot be read or
    // parsed is left out, as if the file were missing.
    static std::optional<LocalizationBundle> open(const std::filesystem::path& directory);

    const std::filesystem::path& path() const { return path_; }
    const StringsTable* table(std::string_view name) const;

    // The text for `key` in table `table`. When the table lacks it: `value` unless that is
    // absent or empty, and otherwise the key itself.
    std::string localizedString(std::string_view key,
                                std::optional<std::string_view> value,
                                std::string_view table) const;

    friend bool operator==(const LocalizationBundle&, const LocalizationBundle&) = default;

  private:
    std::filesystem::path path_;
    std::map<std::string, StringsTable, std::less<>> tables_;
};

}  // namespace voicedock
