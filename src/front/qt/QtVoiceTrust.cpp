#include "front/qt/QtVoiceTrust.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslSocket>
#include <QUrl>

#include <utility>

namespace voicedock {

QtVoiceTrust::QtVoiceTrust(VoiceTrust trust) : trust_(std::move(trust)) {
    if (const auto& der = trust_.anchorDER(); der && !der->empty()) {
        anchors_ = QSslCertificate::fromData(QByteArray(reinterpret_cast<const char*>(der->data()),
                                                        static_cast<qsizetype>(der->size())),
                                             QSsl::Der);
    }
}

std::optional<QSslConfiguration> QtVoiceTrust::configurationFor(const QUrl& url) const {
    TrustChallenge challenge;
    challenge.host = url.host(QUrl::FullyEncoded).toStdString();
    challenge.port = url.port(WebURL::kDefaultHTTPSPort);
    // Qt asks no questions of its own: every connection is a server to evaluate.
    challenge.isServerTrust = true;
    challenge.hasServerTrust = true;
    const TrustDecision decision = trust_.decide(challenge);

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    switch (decision.disposition) {
        case TrustDecision::Disposition::performDefaultHandling:
            return configuration;
        case TrustDecision::Disposition::cancel:
            return std::nullopt;
        case TrustDecision::Disposition::evaluateAgainstAnchor:
            break;
    }
    if (anchors_.size() != 1 || anchors_.front().isNull()) {
        return std::nullopt;
    }
    // Setting the list also stops Qt from loading the system's roots on demand, so this
    // certificate is the only one that counts.
    configuration.setCaCertificates(anchors_);
    return configuration;
}

}  // namespace voicedock
