#pragma once

#include "async/ThreadAffinity.h"
#include "front/HttpClient.h"
#include "front/VoiceTrust.h"
#include "front/qt/QtVoiceTrust.h"

#include <memory>
#include <unordered_set>

class QNetworkAccessManager;

namespace voicedock {

class QtHttpExchange;

// The voice front's HTTPS session on Qt Network: ephemeral (no cookies, cache or stored
// credentials), TLS 1.2 or later with VoiceTrust's decision applied to every request, redirects
// returned as responses, a 40 s idle timeout unless the request sets its own.
//
// Lives on the main thread, which needs a QCoreApplication and a running Qt loop.
class QtHttpClient final : public HttpClient {
  public:
    explicit QtHttpClient(VoiceTrust trust);
    ~QtHttpClient() override;

    async::Task<HttpResponse> send(HttpRequest request) override;
    async::Task<HttpStreamResponse> open(HttpRequest request) override;
    void shutDown() override;

  private:
    friend class QtHttpExchange;

    // Raises HttpTransportError when the session has ended or the server may not be trusted;
    // nothing is sent then.
    std::unique_ptr<QtHttpExchange> start(const HttpRequest& request);
    void forget(QtHttpExchange* exchange) { exchanges_.erase(exchange); }

    async::ThreadAffinity affinity_;
    QtVoiceTrust trust_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::unordered_set<QtHttpExchange*> exchanges_;
    bool ended_ = false;
};

}  // namespace voicedock
