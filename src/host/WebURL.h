#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// A URL as the HTTP client will request it: parsed by the same URL type the network stack
// uses, so that what the launch line accepts is exactly what can be requested later.
struct WebURL {
    // The port of an "https" URL that names none.
    static constexpr int kDefaultHTTPSPort = 443;

    std::string text;
    std::string scheme;
    std::string userName;
    std::string password;
    std::string host;
    std::optional<int> port;
    std::string path;
    bool hasQuery = false;
    bool hasFragment = false;

    static std::optional<WebURL> parse(std::string_view text);

    friend bool operator==(const WebURL&, const WebURL&) = default;
};

}  // namespace voicedock
