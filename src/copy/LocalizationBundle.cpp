/*
 * Loads every readable ".strings" table of one directory into a map keyed by file stem, and
 * answers lookups with a fallback chain: the table's text, then a given default, then the key.
 */
#include "copy/LocalizationBundle.h"

#include <fstream>
#include <system_error>

namespace voicedock {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    // A size that cannot be read or a file that cannot be opened both give nothing; the buffer is
    // then filled with exactly that many bytes.
    if (error || !file) {
        return std::nullopt;
    }
    std::string contents(size, '\0');
    if (!file.read(contents.data(), static_cast<std::streamsize>(size))) {
        return std::nullopt;
    }
    return contents;
}

}  // namespace

std::optional<LocalizationBundle> LocalizationBundle::open(const std::filesystem::path& directory) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        return std::nullopt;
    }
    std::filesystem::directory_iterator entries(directory, error);
    if (error) {
        return std::nullopt;
    }
    LocalizationBundle bundle;
    bundle.path_ = directory;
    for (const auto& entry : entries) {
        const std::filesystem::path& file = entry.path();
        // Subdirectories and other files are skipped; "Localizable.strings" becomes the table
        // "Localizable".
        if (file.extension() != ".strings" || !entry.is_regular_file(error)) {
            continue;
        }
        const auto contents = readFile(file);
        // A read or parse failure drops only this table, and the bundle still opens.
        auto table = contents ? StringsTable::parse(*contents) : std::nullopt;
        if (table) {
            bundle.tables_.emplace(file.stem().string(), std::move(*table));
        }
    }
    return bundle;
}

const StringsTable* LocalizationBundle::table(std::string_view name) const {
    const auto found = tables_.find(name);
    return found == tables_.end() ? nullptr : &found->second;
}

std::string LocalizationBundle::localizedString(std::string_view key,
                                                std::optional<std::string_view> value,
                                                std::string_view tableName) const {
    if (const StringsTable* strings = table(tableName)) {
        if (const std::string* text = strings->find(key)) {
            return *text;
        }
    }
    // Example: with the key absent and a value of "", the key itself is returned; with a value of
    // "Hang up", "Hang up" is returned.
    return std::string(value && !value->empty() ? *value : key);
}

}  // namespace voicedock
