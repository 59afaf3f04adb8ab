#pragma once

#include "front/HttpHeaders.h"

#include <chrono>
#include <string>

namespace voicedock {

enum class HttpMethod { get, post };

// One request as the front builds it; the client adds only what HTTP itself needs (length,
// host, connection handling).
struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Longest time allowed without any data moving, not a limit on the whole exchange.
    std::chrono::milliseconds timeout{60000};

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

}  // namespace voicedock
