/*
 * Builds one set of test certificates per process in a temporary directory by running the openssl
 * command. The set holds two self-signed CAs, an intermediate CA under the first, and server
 * certificates for this machine or for another host name. get makes them on its first call and
 * returns the same object after that. CA certificates are kept as PEM text, while server
 * identities name files in the directory, which is removed when static objects are destroyed.
 */
#include "support/TestCertificates.h"

#include "support/Subprocess.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace voicedock::testing {

namespace {

namespace fs = std::filesystem;

// Runs the openssl command with fixed arguments, quietly.
void openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Standard error is discarded, so only a nonzero status shows failure, and the message names
    // only the first argument, the subcommand.
    if (runProgram(command, ErrorOutput::discarded).status != 0) {
        throw std::runtime_error("openssl " + arguments.front() + " failed");
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

struct Directory {
    fs::path path;
    Directory() {
        // mkdtemp replaces the six X's in place and creates the directory with access for its
        // owner only.
        std::string pattern = (fs::temp_directory_path() / "voicedock-front-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        path = pattern;
    }
    ~Directory() {
        std::error_code ignored;
        // Errors are ignored so that destruction never throws.
        fs::remove_all(path, ignored);
    }
};

void makeCA(const fs::path& dir, const std::string& name) {
    // Writes a self-signed P-256 certificate valid for two days as NAME.pem and its unencrypted
    // key as NAME.key. It carries CA:TRUE and key usages for signing certificates and revocation
    // lists.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string(),
             "-days", "2", "-subj", "/CN=voicedock " + name, "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
}

// The first certificate issued gets serial 2 and each later one the next number, so no two issued
// certificates share one. Only get's one-time initializer reaches it.
int serial = 1;

ServerIdentity makeServer(const fs::path& dir,
                          const std::string& name,
                          const std::string& ca,
                          const std::string& altNames) {
    const fs::path key = dir / (name + ".key");
    const fs::path request = dir / (name + ".csr");
    const fs::path certificate = dir / (name + ".pem");
    const fs::path extensions = dir / (name + ".ext");
    // altNames uses openssl's subjectAltName syntax, such as DNS:localhost,IP:127.0.0.1. The rest
    // marks the certificate as a non-CA certificate for server authentication.
    writeFile(extensions, "subjectAltName=" + altNames +
                              "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                              "extendedKeyUsage=serverAuth\n");
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key.string(), "-out", request.string(), "-subj", "/CN=" + name});
    // Signs with CA.pem and CA.key in the same directory, so the issuing CA must have been made
    // first.
    openssl({"x509", "-req", "-in", request.string(), "-CA", (dir / (ca + ".pem")).string(),
             "-CAkey", (dir / (ca + ".key")).string(), "-set_serial", std::to_string(++serial),
             "-days", "2", "-extfile", extensions.string(), "-out", certificate.string()});
    return ServerIdentity{certificate, key};
}

// A CA issued by `ca`, not self-signed: an intermediate.
void makeIntermediateCA(const fs::path& dir, const std::string& name, const std::string& ca) {
    const fs::path request = dir / (name + ".csr");
    const fs::path extensions = dir / (name + ".ext");
    writeFile(extensions,
              "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", (dir / (name + ".key")).string(), "-out", request.string(), "-subj",
             "/CN=voicedock " + name});
    // The intermediate's own request is signed by `ca`, so its certificate chains to that root
    // rather than to itself.
    openssl({"x509", "-req", "-in", request.string(), "-CA", (dir / (ca + ".pem")).string(),
             "-CAkey", (dir / (ca + ".key")).string(), "-set_serial", std::to_string(++serial),
             "-days", "2", "-extfile", extensions.string(), "-out",
             (dir / (name + ".pem")).string()});
}

}  // namespace

const TestCertificates& TestCertificates::get() {
    // Made before `made`, so it is destroyed after it, and the paths in every ServerIdentity stay
    // valid as long as `made` does.
    static const Directory directory;
    static const TestCertificates made = [] {
        const fs::path& dir = directory.path;
        // Covers the names a local client may use: localhost, the IPv4 and IPv6 loopback
        // addresses, and a second IPv4 loopback address.
        const std::string thisMachine = "DNS:localhost,IP:127.0.0.1,IP:::1,IP:127.0.0.2";
        makeCA(dir, "ca");
        makeCA(dir, "other-ca");
        TestCertificates certificates;
        certificates.caPEM = readFile(dir / "ca.pem");
        certificates.otherCAPEM = readFile(dir / "other-ca.pem");
        certificates.server = makeServer(dir, "server", "ca", thisMachine);
        certificates.serverFromOtherCA =
            makeServer(dir, "server-other-ca", "other-ca", thisMachine);
        // Its only name is under the reserved .invalid domain, so a client connecting to localhost
        // must reject it even though its issuer is trusted.
        certificates.serverForAnotherHost =
            makeServer(dir, "server-other-host", "ca", "DNS:voice.elsewhere.invalid");
        // The intermediate must exist before the server certificate it signs.
        makeIntermediateCA(dir, "intermediate-ca", "ca");
        certificates.intermediateCAPEM = readFile(dir / "intermediate-ca.pem");
        certificates.serverFromIntermediateCA =
            makeServer(dir, "server-intermediate-ca", "intermediate-ca", thisMachine);
        // The server sends its chain up to, not including, the root.
        writeFile(certificates.serverFromIntermediateCA.certificate,
                  readFile(certificates.serverFromIntermediateCA.certificate) +
                      certificates.intermediateCAPEM);
        return certificates;
    }();
    return made;
}

}  // namespace voicedock::testing
