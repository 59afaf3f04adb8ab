#pragma once

#include <filesystem>
#include <string>

namespace voicedock::testing {

// Key pair files for a test server.
struct ServerIdentity {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Certificates made at test time with the openssl command, once per test program, in a private
// temporary directory that goes when the program ends.
struct TestCertificates {
    // The private CA that the grant names.
    std::string caPEM;
    // A second CA that has nothing to do with the first.
    std::string otherCAPEM;
    // Issued by the private CA for "localhost", 127.0.0.1, ::1 and 127.0.0.2.
    ServerIdentity server;
    // The same names, issued by the other CA.
    ServerIdentity serverFromOtherCA;
    // Issued by the private CA, but only for a host that is not this one.
    ServerIdentity serverForAnotherHost;
    // A CA issued by the private CA: not self-signed.
    std::string intermediateCAPEM;
    // Issued by the intermediate CA for this machine's names; the file holds the leaf, then
    // the intermediate.
    ServerIdentity serverFromIntermediateCA;

    static const TestCertificates& get();
};

}  // namespace voicedock::testing
