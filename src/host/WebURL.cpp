#include "host/WebURL.h"

#include <QString>
#include <QUrl>

namespace voicedock {

std::optional<WebURL> WebURL::parse(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                   QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        return std::nullopt;
    }
    WebURL parsed;
    parsed.text = std::string(text);
    // The scheme as written: the URL type folds it to lower case, the grant rule does not.
    if (!url.scheme().isEmpty()) {
        parsed.scheme = std::string(text.substr(0, text.find(':')));
    }
    parsed.userName = url.userName(QUrl::FullyEncoded).toStdString();
    parsed.password = url.password(QUrl::FullyEncoded).toStdString();
    parsed.host = url.host(QUrl::FullyEncoded).toStdString();
    if (url.port() >= 0) {
        parsed.port = url.port();
    }
    parsed.path = url.path(QUrl::FullyEncoded).toStdString();
    parsed.hasQuery = url.hasQuery();
    parsed.hasFragment = url.hasFragment();
    return parsed;
}

}  // namespace voicedock
