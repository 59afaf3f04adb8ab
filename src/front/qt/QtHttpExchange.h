#pragma once

#include "async/Completion.h"
#include "async/Task.h"
#include "front/HttpResponse.h"

#include <QMetaObject>
#include <QPointer>

#include <optional>
#include <string>
#include <variant>
#include <vector>

class QNetworkReply;

namespace voicedock {

class QtHttpClient;

// One request on the wire, from sending to the end of its response, awaited from a job.
// Destroying it cancels the request if it is still running.
class QtHttpExchange {
  public:
    QtHttpExchange(QtHttpClient& client, QNetworkReply* reply);
    QtHttpExchange(const QtHttpExchange&) = delete;
    QtHttpExchange& operator=(const QtHttpExchange&) = delete;
    ~QtHttpExchange();

    // Each raises HttpTransportError as HttpClient describes.
    async::Task<HttpResponse> response();
    async::Task<HttpResponseHead> head();
    async::Task<std::optional<std::string>> read();

    // For the client: the session ends, or the client itself goes.
    void endSession();
    void detachFromClient() { client_ = nullptr; }

  private:
    enum class Stop { none, cancelled, sessionEnded, tooLarge };

    async::Task<void> nextSignal();
    void wake();
    void stop(Stop reason);
    bool hasHead() const;
    // Stops the request once its body is declared or found longer than a whole response may be.
    void stopIfTooLarge();
    bool failedInTransport() const;
    HttpResponseHead readHead() const;
    [[noreturn]] void throwTransportError() const;

    QtHttpClient* client_;
    QPointer<QNetworkReply> reply_;
    std::vector<QMetaObject::Connection> connections_;
    std::optional<async::Completer<std::monostate>> waiter_;
    Stop stopped_ = Stop::none;
};

}  // namespace voicedock
