#pragma once

#include "front/HttpBodyStream.h"
#include "front/HttpHeaders.h"

#include <memory>
#include <string>

namespace voicedock {

// Status line and header fields. A status of 0 stands for a response that was not HTTP.
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;

    friend bool operator==(const HttpResponseHead&, const HttpResponseHead&) = default;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// A response whose body is read as it arrives.
struct HttpStreamResponse {
    HttpResponseHead head;
    std::unique_ptr<HttpBodyStream> body;
};

}  // namespace voicedock
