#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>

namespace voicedock::sim {

struct OpenSSLDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
template <typename T>
using OpenSSLPointer = std::unique_ptr<T, OpenSSLDeleter>;

// A certificate authority made for one run of the simulator, and the server identity it issued
// for this machine's loopback names (127.0.0.1, ::1, localhost). Nothing is kept after the run:
// a launch line pins the authority's certificate (`ca_pem`), so the service is trusted only by
// helpers started for it.
class PrivateAuthority {
  public:
    // Nothing when OpenSSL fails; `error` then says where.
    static std::optional<PrivateAuthority> make(std::string* error);

    // The authority's certificate, PEM.
    const std::string& caPEM() const { return caPEM_; }
    X509* serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

  private:
    PrivateAuthority() = default;

    OpenSSLPointer<X509> caCertificate_;
    OpenSSLPointer<EVP_PKEY> caKey_;
    OpenSSLPointer<X509> serverCertificate_;
    OpenSSLPointer<EVP_PKEY> serverKey_;
    std::string caPEM_;
};

}  // namespace voicedock::sim
