/*
 * Serves the session endpoints over TLS with cpp-httplib. Every GET and POST reaches serve(),
 * which checks the path shape and the method, packs the request into a FrontRequest for the
 * handler, and turns the handler's FrontReply into the response. A granted event stream becomes a
 * chunked text/event-stream whose provider pulls from the shared ServerEventLog. listen() runs the
 * accept loop on its own thread. stop() closes the log and wakes pause() first, so streams and
 * delayed answers give back their server threads, and then stops and joins the server.
 */
#include "ServiceFront.h"

#include <httplib.h>

#include <strings.h>
#include <charconv>

namespace voicedock::sim {
namespace {

constexpr const char* kTurnHeader = "X-Orvane-Voice-Turns";
constexpr const char* kSessionsPrefix = "/v1/voice/sessions/";
// A comment line on an idle stream, so that neither side takes it for dead.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// A stream, like any request, holds one of the server's threads while it is open.
constexpr std::size_t kServerThreads = 16;

// The scheme is matched case-insensitively. A header of "Bearer " alone, a shorter one, or one
// with another scheme gives an empty token.
std::string bearerToken(const httplib::Request& request) {
    const std::string value = request.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (value.size() <= scheme.size() ||
        strncasecmp(value.c_str(), scheme.data(), scheme.size()) != 0) {
        return {};
    }
    return value.substr(scheme.size());
}

// Only a whole base-10 number is accepted: "12" gives 12 and "-3" gives -3. "12x", an empty value
// or an out-of-range number give no value, the same as a missing parameter.
std::optional<std::int64_t> afterOf(const httplib::Request& request) {
    if (!request.has_param("after")) {
        return std::nullopt;
    }
    const std::string text = request.get_param_value("after");
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ServiceFront::ServiceFront(const PrivateAuthority& authority,
                           ServerEventLog& events,
                           Handler handler)
    : events_(events),
      handler_(std::move(handler)),
      server_(std::make_unique<httplib::SSLServer>(authority.serverCertificate(),
                                                   authority.serverKey())) {
    // The library's own queue type, made the way its interface asks for it.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // Both routes match any path, so serve() does all the path and method checking itself.
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        this->serve(request, response);
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
}

ServiceFront::~ServiceFront() {
    stop();
}

bool ServiceFront::listen(const std::string& host, int port, std::string* error) {
    if (!server_->is_valid()) {
        *error = "the TLS server cannot start";
        return false;
    }
    // With port 0 the library picks a free port, and port_ records it. A failed bind to a fixed
    // port stores -1, which the check below rejects.
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
    } else {
        port_ = server_->bind_to_port(host, port) ? port : -1;
    }
    if (port_ <= 0) {
        *error = "cannot listen on " + host + ":" + std::to_string(port);
        return false;
    }
    // listenEnded_ lets the wait below finish when the accept loop returns without ever running.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // stop() does nothing before the accept loop has begun, which then never ends.
    while (!server_->is_running() && !listenEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ServiceFront::stop() {
    // Closing the log first makes every open stream's next() return nothing, so its provider
    // finishes instead of waiting out a keep-alive.
    events_.close();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // The server is stopped and joined only when listen() started the thread.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

bool ServiceFront::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true once stopping_ is set. pause() therefore gives false
    // on stop and true after the full delay.
    return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void ServiceFront::serve(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    const std::string prefix = kSessionsPrefix;
    // For "/v1/voice/sessions/abc/events" the slash after "abc" is found, so the id is "abc" and
    // the endpoint name is "events". No second slash, or an empty id (the slash right at the
    // prefix end), gives 404.
    const std::size_t slash = path.find('/', prefix.size());
    if (path.rfind(prefix, 0) != 0 || slash == std::string::npos || slash == prefix.size()) {
        response.status = 404;
        return;
    }
    const auto endpoint = endpointNamed(path.substr(slash + 1));
    if (!endpoint) {
        response.status = 404;
        return;
    }
    // Only the event stream is a GET; every other endpoint is a POST.
    const char* method = *endpoint == Endpoint::events ? "GET" : "POST";
    if (request.method != method) {
        response.status = 405;
        return;
    }
    FrontRequest asked{
        .endpoint = *endpoint,
        .sessionID = path.substr(prefix.size(), slash - prefix.size()),
        .token = bearerToken(request),
        .turnsRequested = request.get_header_value(kTurnHeader) == "1",
        .contentType = request.get_header_value("Content-Type"),
        .body = request.body,
        .after = afterOf(request),
        .target = request.target,
    };
    const FrontReply reply = handler_(asked);
    response.status = reply.status;
    if (reply.turns) {
        response.set_header(kTurnHeader, "1");
    }
    // A stream reply with a non-2xx status falls through and is answered like any other reply.
    if (reply.stream && reply.status / 100 == 2) {
        streamEvents(response, reply.after, reply.epoch);
        return;
    }
    if (!reply.body.empty()) {
        response.set_content(reply.body, reply.contentType);
    }
}

void ServiceFront::streamEvents(httplib::Response& response,
                                std::int64_t after,
                                std::uint64_t epoch) {
    // The provider is called again for each chunk. The cursor and the first-call flag are carried
    // between calls in shared pointers that the lambda captures by value.
    auto cursor = std::make_shared<std::int64_t>(after);
    auto opened = std::make_shared<bool>(false);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [this, cursor, opened, epoch](std::size_t, httplib::DataSink& sink) {
            // The first turn sends what is there at once, so the stream's head is not held
            // back until the next event.
            const auto wait =
                std::exchange(*opened, true)
                    ? std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive)
                    : std::chrono::milliseconds(0);
            const auto found = events_.next(*cursor, epoch, wait);
            // The stream was dropped or the log closed, so the chunked response is finished.
            if (!found) {
                sink.done();
                return true;
            }
            // An empty list means the wait timed out, and an SSE comment line keeps the idle
            // connection alive.
            std::string text = found->empty() ? ": alive\n\n" : "";
            for (const nlohmann::json& event : *found) {
                *cursor = event["sequence"].get<std::int64_t>();
                text += "id: " + std::to_string(*cursor) + "\ndata: " + event.dump() + "\n\n";
            }
            // A failed write, such as one to a client that has gone, returns false, which ends the
            // provider.
            return sink.write(text.data(), text.size());
        });
}

}  // namespace voicedock::sim
