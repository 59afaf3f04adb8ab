#pragma once

#include "front/VoiceTrust.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <optional>

class QUrl;

namespace voicedock {

// Applies VoiceTrust's decision through Qt's TLS backend (OpenSSL): default handling is the
// system's roots; evaluation against the anchor makes the grant's certificate the only CA, with
// the host name checked as always; a refusal means the request never connects. TLS 1.2 or later
// and peer verification in every case. The anchor is parsed once, with the trust.
class QtVoiceTrust {
  public:
    explicit QtVoiceTrust(VoiceTrust trust);

    const VoiceTrust& trust() const { return trust_; }

    // The TLS settings for a request to `url`, or nothing when it must be refused.
    std::optional<QSslConfiguration> configurationFor(const QUrl& url) const;

  private:
    VoiceTrust trust_;
    QList<QSslCertificate> anchors_;
};

}  // namespace voicedock
