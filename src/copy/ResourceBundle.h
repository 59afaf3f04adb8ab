#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace voicedock {

// A directory of the application's resources, looked up by name and extension.
class ResourceBundle {
  public:
    explicit ResourceBundle(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // The resources that belong to the running executable, found from its own path, never
    // from the working directory:
    //   build tree:   <dir of executable>/resources            (build/bin/resources)
    //   install tree: <dir of executable>/../share/voicedock/resources
    //                 (<prefix>/bin/voicedock beside <prefix>/share/voicedock/resources)
    // When neither exists, a bundle on the first, which holds nothing.
    static const ResourceBundle& main();

    const std::filesystem::path& directory() const { return directory_; }

    // The existing resource "<name>.<extension>" directly inside the directory. A name or
    // extension that could reach elsewhere (empty, ".", "..", holding a path separator or
    // NUL) finds nothing.
    std::optional<std::filesystem::path> resource(std::string_view name,
                                                  std::string_view extension) const;

  private:
    std::filesystem::path directory_;
};

}  // namespace voicedock
