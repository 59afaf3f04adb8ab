/*
 * Runs requests through one Qt network manager set for manual redirects, a 40 s idle limit and no
 * HSTS. start builds each QNetworkRequest with its own TLS, cache and cookie settings and
 * registers a QtHttpExchange in exchanges_. send awaits the whole response from the exchange,
 * while open awaits only the head and hands the exchange to a body stream that reads through it.
 * shutDown and the destructor set ended_, after which start refuses new requests, and they tell
 * each registered exchange that the session ended.
 */
#include "front/qt/QtHttpClient.h"

#include "front/HttpBodyStream.h"
#include "front/HttpTransportError.h"
#include "front/qt/QtHttpExchange.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>
#include <vector>

namespace voicedock {

namespace {

using Kind = HttpTransportError::Kind;
using namespace std::chrono_literals;

// The manager-wide idle limit; start also sets each request's own limit from HttpRequest::timeout.
constexpr std::chrono::milliseconds kSessionIdleTimeout = 40s;

class QtHttpBodyStream final : public HttpBodyStream {
  public:
    explicit QtHttpBodyStream(std::unique_ptr<QtHttpExchange> exchange)
        : exchange_(std::move(exchange)) {}

    // The stream owns the exchange, so the exchange lives as long as the caller keeps the body.
    async::Task<std::optional<std::string>> read() override { return exchange_->read(); }

  private:
    std::unique_ptr<QtHttpExchange> exchange_;
};

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtHttpClient::QtHttpClient(VoiceTrust trust)
    : trust_(std::move(trust)), manager_(std::make_unique<QNetworkAccessManager>()) {
    // Redirects come back as ordinary responses, which VoiceFront's validate refuses because they
    // are not 2xx.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setTransferTimeout(static_cast<int>(kSessionIdleTimeout.count()));
    // With HSTS off, the manager keeps no per-host policy that could rewrite later URLs.
    manager_->setStrictTransportSecurityEnabled(false);
}

QtHttpClient::~QtHttpClient() {
    ended_ = true;
    // Jobs still waiting hear that the session ended; the replies go with the manager.
    for (QtHttpExchange* exchange : std::exchange(exchanges_, {})) {
        exchange->endSession();
        exchange->detachFromClient();
    }
}

async::Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // If start throws (session ended, bad URL, no TLS configuration), the error leaves this
    // coroutine before any request goes out.
    const std::unique_ptr<QtHttpExchange> exchange = start(request);
    co_return co_await exchange->response();
}

async::Task<HttpStreamResponse> QtHttpClient::open(HttpRequest request) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    std::unique_ptr<QtHttpExchange> exchange = start(request);
    HttpResponseHead head = co_await exchange->head();
    co_return HttpStreamResponse{std::move(head),
                                 std::make_unique<QtHttpBodyStream>(std::move(exchange))};
}

void QtHttpClient::shutDown() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    if (ended_) {
        return;
    }
    ended_ = true;
    // A copy is walked so the loop does not depend on exchanges_ staying unchanged during
    // endSession; unlike in the destructor, the exchanges stay registered.
    const std::vector<QtHttpExchange*> running(exchanges_.begin(), exchanges_.end());
    for (QtHttpExchange* exchange : running) {
        exchange->endSession();
    }
    // Cached connections are flushed so that none stays open past the session.
    manager_->clearConnectionCache();
}

std::unique_ptr<QtHttpExchange> QtHttpClient::start(const HttpRequest& request) {
    if (ended_) {
        throw HttpTransportError(Kind::sessionEnded);
    }
    // StrictMode leaves a malformed URL invalid instead of repairing it, and such a URL fails as
    // protocolError without any traffic.
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid()) {
        throw HttpTransportError(Kind::protocolError);
    }
    const auto tls = trust_.configurationFor(url);
    // No TLS configuration for the URL fails the request before anything is sent.
    if (!tls) {
        throw HttpTransportError(Kind::secureConnectionFailed);
    }

    QNetworkRequest outgoing(url);
    outgoing.setSslConfiguration(*tls);
    // Redirects stay manual per request as on the manager; loading and saving bypass the cache,
    // and cookies and stored credentials are left to manual handling.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // The request's own idle limit, e.g. 25 s for an offer or 3 s for the end notice.
    outgoing.setTransferTimeout(static_cast<int>(request.timeout.count()));
    for (const HttpHeader& field : request.headers.fields) {
        outgoing.setRawHeader(bytesOf(field.name), bytesOf(field.value));
    }

    QNetworkReply* reply = request.method == HttpMethod::post
                               ? manager_->post(outgoing, bytesOf(request.body))
                               : manager_->get(outgoing);
    // Registered so that shutDown and the destructor can reach it; the exchange is given a
    // reference to this client.
    auto exchange = std::make_unique<QtHttpExchange>(*this, reply);
    exchanges_.insert(exchange.get());
    return exchange;
}

}  // namespace voicedock
