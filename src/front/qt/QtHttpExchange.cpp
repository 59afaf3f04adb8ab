/*
 * Wraps one QNetworkReply so a coroutine can await it. The reply's metadata, readyRead and
 * finished signals all call wake(), which completes the single waiter that nextSignal() installed.
 * response() waits for the whole body under a size cap, head() waits for a status, and read()
 * hands out chunks as they arrive. stop() records in stopped_ why the exchange aborted its own
 * reply, and throwTransportError() reports that reason ahead of Qt's error code. reply_ is a
 * QPointer, so it reads null once Qt has deleted the reply.
 */
#include "front/qt/QtHttpExchange.h"

#include "async/Job.h"
#include "front/HttpClient.h"
#include "front/HttpTransportError.h"
#include "front/qt/QtHttpClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace voicedock {

namespace {

using Kind = HttpTransportError::Kind;

// Errors that leave no usable response, as opposed to the ones Qt derives from an HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // This relies on Qt's enum order: the network-layer codes sit below the first proxy code.
    return error < QNetworkReply::ProxyConnectionRefusedError ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::TimeoutError:
        // Qt aborts a transfer that stays idle past its timeout; our own aborts are told apart
        // before this.
        case QNetworkReply::OperationCanceledError:
            return Kind::timedOut;
        case QNetworkReply::SslHandshakeFailedError:
            return Kind::secureConnectionFailed;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return Kind::protocolError;
        // Anything else, including proxy errors, counts as a failed connection.
        default:
            return Kind::connectionFailed;
    }
}

}  // namespace

// All three signals share one wake-up; the loops re-check the reply after each wake, so which
// signal fired does not matter.
QtHttpExchange::QtHttpExchange(QtHttpClient& client, QNetworkReply* reply)
    : client_(&client), reply_(reply) {
    const auto wakeUp = [this] { wake(); };
    connections_.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, wakeUp));
    connections_.push_back(QObject::connect(reply, &QNetworkReply::readyRead, wakeUp));
    connections_.push_back(QObject::connect(reply, &QNetworkReply::finished, wakeUp));
}

// Unregistering first keeps the client from calling endSession() on an exchange that is being
// destroyed; client_ is null after detachFromClient().
QtHttpExchange::~QtHttpExchange() {
    if (client_) {
        client_->forget(this);
    }
    // The lambdas capture this, so they are disconnected before it goes away.
    for (const auto& connection : connections_) {
        QObject::disconnect(connection);
    }
    if (QNetworkReply* reply = reply_.data()) {
        if (!reply->isFinished()) {
            reply->abort();
        }
        // Deletion is deferred to the event loop, so the reply is not destroyed while Qt may still
        // be delivering one of its signals.
        reply->deleteLater();
    }
}

async::Task<HttpResponse> QtHttpExchange::response() {
    if (reply_) {
        // Qt reads no further ahead than this, so a longer body waits on the wire.
        reply_->setReadBufferSize(static_cast<qint64>(HttpClient::kMaxBodyBytes) + 1);
    }
    // Checked before the first wait, since the head may already have arrived.
    stopIfTooLarge();
    while (reply_ && !reply_->isFinished()) {
        co_await nextSignal();
        stopIfTooLarge();
    }
    if (failedInTransport()) {
        throwTransportError();
    }
    // An HTTP error status still lands here as a response; reply_ is not null, because
    // failedInTransport() is true for a null reply.
    HttpResponse response;
    response.head = readHead();
    response.body = reply_->readAll().toStdString();
    co_return response;
}

async::Task<HttpResponseHead> QtHttpExchange::head() {
    while (reply_ && !hasHead() && !reply_->isFinished()) {
        co_await nextSignal();
    }
    // A head that arrived counts even if the transfer then failed; read() raises that failure
    // later.
    if (!hasHead() && failedInTransport()) {
        throwTransportError();
    }
    co_return readHead();
}

async::Task<std::optional<std::string>> QtHttpExchange::read() {
    for (;;) {
        // Once stopped, reads throw the stop reason even when bytes are still buffered.
        if (stopped_ != Stop::none || !reply_) {
            throwTransportError();
        }
        // Buffered bytes go out before the finished check, so data that arrived with the end of
        // the transfer is not lost.
        if (reply_->bytesAvailable() > 0) {
            co_return reply_->readAll().toStdString();
        }
        if (reply_->isFinished()) {
            if (failedInTransport()) {
                throwTransportError();
            }
            co_return std::nullopt;
        }
        co_await nextSignal();
    }
}

void QtHttpExchange::endSession() {
    stop(Stop::sessionEnded);
}

// Only one waiter exists at a time; a new call replaces the completer of any earlier one.
async::Task<void> QtHttpExchange::nextSignal() {
    async::Completion<std::monostate> signal;
    waiter_ = signal.completer();
    const std::optional<std::monostate> arrived = co_await signal;
    const bool cancelled = co_await async::isCancelled();
    // A completion without a value and a cancelled job both end the wait as a cancellation.
    if (!arrived || cancelled) {
        // The frame that owns this exchange unwinds next, and that aborts the request.
        stop(Stop::cancelled);
        throw HttpTransportError(Kind::cancelled);
    }
}

void QtHttpExchange::wake() {
    if (waiter_) {
        // Clearing waiter_ before completing lets a waiter that resumes at once install its next
        // completer without it being wiped.
        std::exchange(waiter_, std::nullopt)->complete({});
    }
}

void QtHttpExchange::stop(Stop reason) {
    QNetworkReply* reply = reply_.data();
    if (!reply || reply->isFinished()) {
        return;
    }
    // The reason is set before abort(), which may emit finished and wake a waiter that then reads
    // stopped_.
    stopped_ = reason;
    reply->abort();
}

void QtHttpExchange::stopIfTooLarge() {
    if (!reply_ || stopped_ != Stop::none) {
        return;
    }
    const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    const auto limit = static_cast<qint64>(HttpClient::kMaxBodyBytes);
    // For a limit L, a Content-Length of L + 1 stops the request at the head; without that header,
    // it stops once L + 1 body bytes are buffered.
    if ((declared.isValid() && declared.toLongLong() > limit) || reply_->bytesAvailable() > limit) {
        stop(Stop::tooLarge);
        // Also when the whole body had arrived already.
        stopped_ = Stop::tooLarge;
    }
}

bool QtHttpExchange::hasHead() const {
    return reply_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

bool QtHttpExchange::failedInTransport() const {
    if (!reply_ || stopped_ != Stop::none) {
        return true;
    }
    const QNetworkReply::NetworkError error = reply_->error();
    if (error == QNetworkReply::NoError) {
        return false;
    }
    // For example, a 404 carries ContentNotFoundError but has a status, so it is returned as a
    // response.
    return !hasHead() || isTransportFailure(error);
}

HttpResponseHead QtHttpExchange::readHead() const {
    HttpResponseHead head;
    if (!hasHead()) {
        return head;
    }
    head.status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
        head.headers.fields.push_back(HttpHeader{name.toStdString(), value.toStdString()});
    }
    return head;
}

void QtHttpExchange::throwTransportError() const {
    // An exchange's own abort shows as OperationCanceledError, which kindOf would call a timeout,
    // so the recorded reason wins.
    switch (stopped_) {
        case Stop::cancelled:
            throw HttpTransportError(Kind::cancelled);
        case Stop::sessionEnded:
            throw HttpTransportError(Kind::sessionEnded);
        case Stop::tooLarge:
            throw HttpTransportError(Kind::responseTooLarge);
        case Stop::none:
            break;
    }
    if (!reply_) {
        throw HttpTransportError(Kind::sessionEnded);
    }
    throw HttpTransportError(kindOf(reply_->error()));
}

}  // namespace voicedock
