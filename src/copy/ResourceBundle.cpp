/*
 * Finds the executable's resource directory once, then resolves plain file names inside it.
 */
#include "copy/ResourceBundle.h"

#include <array>
#include <string>
#include <system_error>

namespace voicedock {

namespace {

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::filesystem::path locateMainResources() {
    std::error_code error;
    // Resolved through the Linux /proc link; when it cannot be read, the empty path makes every
    // resource lookup fail.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path directory = executable.parent_path();
    const std::array<std::filesystem::path, 2> candidates{
        directory / "resources",
        directory / ".." / "share" / "voicedock" / "resources",
    };
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_directory(candidate, error)) {
            // Normalized, so "bin/../share" is returned as "share".
            return candidate.lexically_normal();
        }
    }
    return candidates.front();
}

}  // namespace

const ResourceBundle& ResourceBundle::main() {
    // Built on the first call only; later calls return the same bundle.
    static const ResourceBundle bundle(locateMainResources());
    return bundle;
}

std::optional<std::filesystem::path> ResourceBundle::resource(std::string_view name,
                                                              std::string_view extension) const {
    // Checking both parts keeps the joined path one level inside the directory.
    if (directory_.empty() || !isPlainName(name) || !isPlainName(extension)) {
        return std::nullopt;
    }
    std::filesystem::path path = directory_ / (std::string(name) + "." + std::string(extension));
    std::error_code error;
    // Only existence is tested, so directories such as a ".lproj" count as resources.
    if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace voicedock
