/*
 * Wraps an HttpClient so that each request is logged under lcFront before it goes out, and again
 * when it answers or fails. Each line names only the method and the endpoint from endpointOf. The
 * response, or the transport error, passes through unchanged.
 */
#include "app/DiagnosticHttpClient.h"

#include "app/Diagnostics.h"
#include "front/HttpTransportError.h"

namespace voicedock {

namespace {

const char* methodName(HttpMethod method) {
    return method == HttpMethod::post ? "POST" : "GET";
}

}  // namespace

std::string DiagnosticHttpClient::endpointOf(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.substr(path.rfind('/') + 1);
}

async::Task<HttpResponse> DiagnosticHttpClient::send(HttpRequest request) {
    const std::string endpoint = endpointOf(request.url);
    const char* method = methodName(request.method);
    qCInfo(lcFront) << method << endpoint.c_str();
    try {
        HttpResponse response = co_await client_->send(std::move(request));
        qCInfo(lcFront) << method << endpoint.c_str() << "answered" << response.head.status;
        co_return response;
    } catch (const HttpTransportError& error) {
        qCInfo(lcFront) << method << endpoint.c_str() << "failed:" << error.what();
        throw;
    }
}

async::Task<HttpStreamResponse> DiagnosticHttpClient::open(HttpRequest request) {
    const std::string endpoint = endpointOf(request.url);
    qCInfo(lcFront) << "GET" << endpoint.c_str() << "(stream)";
    try {
        HttpStreamResponse response = co_await client_->open(std::move(request));
        qCInfo(lcFront) << "GET" << endpoint.c_str() << "answered" << response.head.status;
        co_return response;
    } catch (const HttpTransportError& error) {
        qCInfo(lcFront) << "GET" << endpoint.c_str() << "failed:" << error.what();
        throw;
    }
}

void DiagnosticHttpClient::shutDown() {
    qCInfo(lcFront) << "session shut down";
    client_->shutDown();
}

}  // namespace voicedock
