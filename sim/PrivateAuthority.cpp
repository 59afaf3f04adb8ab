/*
 * Builds in memory a fresh P-256 certificate authority and a server certificate it signs for the
 * loopback names, holding every key and certificate in owning pointers. makeCertificate does the
 * work shared by both: serial, validity window, subject, issuer, extensions and signature. make
 * calls it self-signed for the authority first, then with the authority as issuer, and finally
 * renders the authority's certificate as PEM. Any failing step makes make return no value and put
 * a message in error.
 */
#include "PrivateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <utility>

namespace voicedock::sim {
namespace {

// Seven days: 7 × 24 × 3600 = 604800 seconds after signing.
constexpr long kValidSeconds = 7L * 24 * 3600;

OpenSSLPointer<EVP_PKEY> makeKey() {
    // EVP_EC_gen gives null on failure, which make checks for both keys.
    return OpenSSLPointer<EVP_PKEY>(EVP_EC_gen("P-256"));
}

// The context names issuer and subject so that extensions such as key identifiers can be computed
// from them. X509_add_ext stores its own copy, so the built extension is freed either way.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) {
        return false;
    }
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

bool randomSerial(X509* certificate) {
    BIGNUM* number = BN_new();
    // Draws a 64-bit random serial with no fixed top or bottom bit. The chain stops at the first
    // failing step, and BN_free accepts null.
    bool done = number && BN_rand(number, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return done;
}

// A certificate for `key` named `commonName`, issued by `issuer` (itself when absent).
OpenSSLPointer<X509> makeCertificate(EVP_PKEY* key,
                                     const char* commonName,
                                     X509* issuer,
                                     EVP_PKEY* issuerKey,
                                     const std::pair<int, const char*>* extensions,
                                     std::size_t extensionCount) {
    OpenSSLPointer<X509> certificate(X509_new());
    // Version value 2 means X.509 v3, which extensions need. notBefore is set an hour back, so
    // small clock differences between machines do not make the certificate not yet valid.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1 ||
        !randomSerial(certificate.get()) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds) ||
        X509_set_pubkey(certificate.get(), key) != 1) {
        return nullptr;
    }
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0) != 1) {
        return nullptr;
    }
    // With no issuer the certificate signs itself: its issuer name is its own subject, and its
    // extensions are computed against itself.
    X509* signer = issuer ? issuer : certificate.get();
    if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) != 1) {
        return nullptr;
    }
    for (std::size_t i = 0; i < extensionCount; ++i) {
        if (!addExtension(certificate.get(), signer, extensions[i].first, extensions[i].second)) {
            return nullptr;
        }
    }
    // Signed with issuerKey when given, otherwise with the certificate's own key, over SHA-256.
    if (X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return certificate;
}

std::string pemOf(X509* certificate) {
    BIO* memory = BIO_new(BIO_s_mem());
    std::string pem;
    if (memory && PEM_write_bio_X509(memory, certificate) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        pem.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(memory);
    return pem;
}

}  // namespace

std::optional<PrivateAuthority> PrivateAuthority::make(std::string* error) {
    PrivateAuthority authority;
    authority.caKey_ = makeKey();
    authority.serverKey_ = makeKey();
    if (!authority.caKey_ || !authority.serverKey_) {
        *error = "cannot make keys";
        return std::nullopt;
    }
    // Marks an authority that may sign certificates and revocation lists, but with pathlen:0 it
    // may sign no further authorities.
    static constexpr std::pair<int, const char*> kAuthorityExtensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"},
    };
    authority.caCertificate_ =
        makeCertificate(authority.caKey_.get(), "voicedock-sim private CA", nullptr, nullptr,
                        kAuthorityExtensions, std::size(kAuthorityExtensions));
    if (!authority.caCertificate_) {
        *error = "cannot make the authority's certificate";
        return std::nullopt;
    }
    static constexpr std::pair<int, const char*> kServerExtensions[] = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
    };
    authority.serverCertificate_ =
        makeCertificate(authority.serverKey_.get(), "localhost", authority.caCertificate_.get(),
                        authority.caKey_.get(), kServerExtensions, std::size(kServerExtensions));
    if (!authority.serverCertificate_) {
        *error = "cannot make the server's certificate";
        return std::nullopt;
    }
    // Only the authority's certificate is rendered. The server certificate and key are handed out
    // as OpenSSL objects through the accessors.
    authority.caPEM_ = pemOf(authority.caCertificate_.get());
    if (authority.caPEM_.empty()) {
        *error = "cannot write the authority's certificate";
        return std::nullopt;
    }
    return authority;
}

}  // namespace voicedock::sim
