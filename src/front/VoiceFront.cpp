/*
 * Builds every request under the session's path from the grant and the current token, sends it
 * through the HttpClient, and checks the answer with validate before using its body. Calls share
 * token_, replaced by heartbeat answers and read by request, and sequence_, advanced by watch
 * through the filter and reported by heartbeat and end. Each wait is followed by throwIfCancelled,
 * so a cancelled job stops before it touches members. end shuts the client down, and every request
 * after it fails.
 */
#include "front/VoiceFront.h"

#include "async/Job.h"
#include "base/JSONMembers.h"
#include "front/HttpTransportError.h"
#include "front/ServerEventFilter.h"
#include "front/StreamLineSplitter.h"
#include "front/VoiceFrontError.h"
#include "host/AccessToken.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace voicedock {

namespace {

using namespace std::chrono_literals;

// The default idle limit; offer and heartbeat shorten it to 25 s, and the end notice uses
// kEndTimeout.
constexpr std::chrono::milliseconds kRequestTimeout = 60s;
constexpr std::chrono::milliseconds kOfferTimeout = 25s;
constexpr std::chrono::milliseconds kHeartbeatTimeout = 25s;
constexpr std::string_view kTurnsHeader = "X-Orvane-Voice-Turns";

// Checks UTF-8 by serialising through the JSON writer, which throws type_error on malformed text;
// an empty string passes here, and offer rejects it separately.
bool isUTF8(const std::string& text) {
    try {
        // The JSON writer refuses text that is not well-formed UTF-8.
        static_cast<void>(nlohmann::json(text).dump());
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// After every wait: a cancelled job must not go on to touch the front, which may be gone.
async::Task<void> throwIfCancelled() {
    return async::throwIfCancelled(HttpTransportError(HttpTransportError::Kind::cancelled));
}

}  // namespace

// token_ reads the member grant_, not the moved-from parameter, which works because grant_ is
// declared before token_.
VoiceFront::VoiceFront(VoiceGrant grant, std::unique_ptr<HttpClient> client)
    : grant_(std::move(grant)), client_(std::move(client)), token_(grant_.accessToken) {}

VoiceFront::~VoiceFront() = default;

HttpRequest VoiceFront::request(std::string_view segment,
                                std::optional<std::int64_t> sequence) const {
    const WebURL& base = grant_.baseURL;
    std::string url = base.scheme + "://";
    // The URL type hands out an IPv6 literal without its brackets.
    if (base.host.find(':') != std::string::npos) {
        url += "[" + base.host + "]";
    } else {
        url += base.host;
    }
    if (base.port) {
        url += ":" + std::to_string(*base.port);
    }
    url += base.path;
    // Each part goes in as a file component: one separator between it and what precedes it.
    for (const std::string_view component :
         {std::string_view("v1"), std::string_view("voice"), std::string_view("sessions"),
          std::string_view(grant_.sessionID), segment}) {
        if (url.back() != '/') {
            url += '/';
        }
        url += component;
    }
    // For example a sequence of 42 gives ".../events?after=42".
    if (sequence) {
        url += "?after=" + std::to_string(*sequence);
    }

    HttpRequest made;
    made.method = HttpMethod::get;
    made.url = std::move(url);
    made.timeout = kRequestTimeout;
    // The token is read when the request is built, so every request built after a heartbeat that
    // rotated it carries the new one.
    made.headers.set("Authorization", "Bearer " + token_);
    return made;
}

void VoiceFront::validate(const HttpResponseHead& response,
                          std::optional<std::string_view> action) const {
    // Tested before the range check so that 401 and 403 report unauthorized rather than
    // invalidResponse; status 0, a non-HTTP answer, fails the range check.
    if (response.status == 401 || response.status == 403) {
        throw VoiceFrontError(VoiceFrontError::Code::unauthorized);
    }
    if (response.status < 200 || response.status > 299) {
        throw VoiceFrontError(VoiceFrontError::Code::invalidResponse);
    }
    // An empty action never equals "realtime", so only the offer's answer needs the header; a
    // missing header or any value other than exactly "1" fails.
    if (action == "realtime" && grant_.usesCanonicalDMTurns()) {
        const std::string* turns = response.headers.find(kTurnsHeader);
        if (!turns || *turns != "1") {
            throw VoiceFrontError(VoiceFrontError::Code::invalidResponse);
        }
    }
}

async::Task<std::string> VoiceFront::offer(std::string sdp) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // The turns header is sent only when the grant asks for canonical turns, and validate then
    // demands it back in the answer.
    HttpRequest post = request("realtime");
    post.method = HttpMethod::post;
    post.timeout = kOfferTimeout;
    post.body = std::move(sdp);
    post.headers.set("Content-Type", "application/sdp");
    if (grant_.usesCanonicalDMTurns()) {
        post.headers.set(kTurnsHeader, "1");
    }
    HttpResponse response = co_await client_->send(std::move(post));
    co_await throwIfCancelled();
    validate(response.head, "realtime");
    if (response.body.empty() || !isUTF8(response.body)) {
        throw VoiceFrontError(VoiceFrontError::Code::invalidResponse);
    }
    co_return std::move(response.body);
}

async::Task<std::string> VoiceFront::postJSON(std::string segment,
                                              nlohmann::json body,
                                              std::chrono::milliseconds timeout) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // Serialising before the request is built means a body holding invalid UTF-8 throws from dump
    // before anything is sent.
    std::string bytes = body.dump();
    HttpRequest post = request(segment);
    post.method = HttpMethod::post;
    post.timeout = timeout;
    post.body = std::move(bytes);
    post.headers.set("Content-Type", "application/json");
    HttpResponse response = co_await client_->send(std::move(post));
    co_await throwIfCancelled();
    // The segment doubles as the action, so the turn-header rule applies whenever the segment is
    // "realtime".
    validate(response.head, segment);
    co_return std::move(response.body);
}

async::Task<void> VoiceFront::heartbeat(bool visible) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    nlohmann::json body{{"last_client_sequence", sequence_}, {"visible", visible}};
    const std::string answer = co_await postJSON("heartbeat", std::move(body), kHeartbeatTimeout);
    // A body that is not JSON, an empty one included, throws here and leaves heartbeat; JSON that
    // is not an object changes nothing.
    const auto parsed = nlohmann::json::parse(answer);
    if (!parsed.is_object()) {
        co_return;
    }
    // The grant's own rule, so that a rotated token can never break a request apart.
    const std::string* rotated = json_members::textMember(parsed, "app_access_token");
    // A token that fails isUsableAccessToken is ignored, and the current one stays.
    if (rotated && isUsableAccessToken(*rotated)) {
        token_ = *rotated;
    }
}

async::Task<void> VoiceFront::end(bool notifyServer) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    if (notifyServer) {
        try {
            nlohmann::json body{{"reason", "user_ended"}, {"last_client_sequence", sequence_}};
            static_cast<void>(co_await postJSON("end", std::move(body), kEndTimeout));
        } catch (const std::exception&) {
            // The notice is a courtesy, also when its job was cancelled; the session ends
            // whatever became of it.
        }
    }
    // Outside the try, so it runs on every path, also after the notice failed or its job was
    // cancelled; later requests then fail with HttpTransportError.
    client_->shutDown();
}

async::Task<void> VoiceFront::watch(EventHandler handle) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // Resumes after the last accepted event, e.g. "?after=12" once event 12 was handled.
    HttpRequest events = request("events", sequence_);
    events.headers.set("Accept", "text/event-stream");
    HttpStreamResponse response = co_await client_->open(std::move(events));
    co_await throwIfCancelled();
    validate(response.head, std::nullopt);

    // The filter advances sequence_ itself, so events accepted here also move the resume point of
    // a later watch and the value the next heartbeat reports.
    const ServerEventFilter filter(grant_.sessionID);
    StreamLineSplitter splitter;
    for (;;) {
        // A null chunk means the body has ended; the splitter then yields its unterminated last
        // line, if any, before the loop returns.
        const std::optional<std::string> chunk = co_await response.body->read();
        std::vector<std::string> lines;
        if (chunk) {
            lines = splitter.push(*chunk);
        } else if (auto last = splitter.finish()) {
            lines.push_back(std::move(*last));
        }
        for (const std::string& line : lines) {
            // Checked before every line, the first one after a read included, so no event reaches
            // handle once the job is cancelled.
            co_await throwIfCancelled();
            if (auto event = filter.accept(line, sequence_)) {
                handle(*event);
            }
        }
        // Bytes without a line end would be held without limit: this stream is done.
        if (splitter.overflowed()) {
            throw VoiceFrontError(VoiceFrontError::Code::invalidResponse);
        }
        if (!chunk) {
            co_return;
        }
    }
}

}  // namespace voicedock
