#pragma once

#include "support/TestCertificates.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace voicedock::testing {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    // The request target as sent: path and query.
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const;
};

// An HTTPS server on a free port of one local address, for the length of a test. Answers every
// GET and POST through the test's responder, on the server's own threads, and records them.
class LocalHttpsServer {
  public:
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;

    enum class TLSVersions { tls12AndLater, onlyTLS11 };

    LocalHttpsServer(const std::string& address,
                     const ServerIdentity& identity,
                     TLSVersions versions = TLSVersions::tls12AndLater);
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;
    ~LocalHttpsServer();

    int port() const { return port_; }
    void respond(Responder responder);
    std::vector<ReceivedRequest> requests() const;
    // Set while the server is going down; long streams end when they see it.
    bool stopping() const { return stopping_; }

  private:
    void handle(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listenEnded_{false};
    mutable std::mutex mutex_;
    Responder responder_;
    std::vector<ReceivedRequest> requests_;
};

// A TCP port on 127.0.0.1 that accepts connections and never says a word: a service that is
// there and does not answer. Counts the connections it took.
class SilentListener {
  public:
    SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener();

    int port() const { return port_; }
    int accepted() const { return accepted_; }

  private:
    int socket_ = -1;
    int port_ = -1;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::vector<int> connections_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int closedLocalPort();

// Whether ::1 can be bound here (containers may run without IPv6).
bool hasIPv6Loopback();

}  // namespace voicedock::testing
