/*
 * Provides loopback network fixtures for tests. LocalHttpsServer runs an httplib TLS server on its
 * own thread, records each GET or POST under a mutex, and answers through a replaceable responder
 * or with an empty JSON object. SilentListener accepts TCP connections and never answers them,
 * while closedLocalPort and hasIPv6Loopback probe the local network. Both classes start their
 * thread in the constructor and stop and join it in the destructor.
 */
#include "front/qt/LocalHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace voicedock::testing {

namespace {

int boundLocalSocket(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a local socket");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

std::unique_ptr<httplib::SSLServer> makeServer(const ServerIdentity& identity,
                                               LocalHttpsServer::TLSVersions versions) {
    // The default path has the library load the certificate and key files with its own settings;
    // any other choice builds a context limited to TLS 1.1.
    if (versions == LocalHttpsServer::TLSVersions::tls12AndLater) {
        return std::make_unique<httplib::SSLServer>(identity.certificate.c_str(),
                                                    identity.key.c_str());
    }
    // The callback holds its own copy of `identity`, so the file paths stay valid whenever the
    // context is set up; the `&&` chain stops at the first failing step.
    return std::make_unique<httplib::SSLServer>([identity](SSL_CTX& context) {
        // An old server: TLS 1.1 and nothing newer, with the security level that still allows it.
        SSL_CTX_set_security_level(&context, 0);
        return SSL_CTX_set_min_proto_version(&context, TLS1_1_VERSION) == 1 &&
               SSL_CTX_set_max_proto_version(&context, TLS1_1_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(&context, "DEFAULT:@SECLEVEL=0") == 1 &&
               SSL_CTX_use_certificate_chain_file(&context, identity.certificate.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&context, identity.key.c_str(), SSL_FILETYPE_PEM) == 1;
    });
}

}  // namespace

// Case-insensitive, and the first match wins; a missing header gives an empty string, the same as
// a header sent empty.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

LocalHttpsServer::LocalHttpsServer(const std::string& address,
                                   const ServerIdentity& identity,
                                   TLSVersions versions)
    : server_(makeServer(identity, versions)) {
    if (!server_->is_valid()) {
        throw std::runtime_error("the test server cannot load its certificate");
    }
    // One handler serves every path, on GET and POST only.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // Binds before the thread starts, so `port_` is known when the constructor returns.
    port_ = server_->bind_to_any_port(address);
    if (port_ <= 0) {
        throw std::runtime_error("the test server cannot bind " + address);
    }
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Set whenever the loop returns, so the wait below also ends if listening fails.
        listenEnded_ = true;
    });
    // The library's stop() does nothing before its accept loop has begun, and that loop then
    // never ends: a test that is over before the loop starts would hang in the destructor.
    while (!server_->is_running() && !listenEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalHttpsServer::~LocalHttpsServer() {
    stopping_ = true;
    // Thanks to the constructor's wait, stop() runs against an accept loop that has started or
    // already ended, so the join returns.
    server_->stop();
    thread_.join();
}

void LocalHttpsServer::respond(Responder responder) {
    // Later requests use the new responder; a request already being handled keeps the copy it
    // took.
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<ReceivedRequest> LocalHttpsServer::requests() const {
    // Returns a copy, so the caller can inspect it while the server thread keeps appending.
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpsServer::handle(const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received{request.method, request.path, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // The library adds these itself; they were not on the wire.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        received.headers.emplace_back(name, value);
    }
    // The responder is copied under the lock and called outside it, so a slow responder does not
    // block respond() or requests(), and the request is recorded before any answer.
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(received));
        responder = responder_;
    }
    if (responder) {
        responder(request, response);
    } else {
        response.set_content("{}", "application/json");
    }
}

SilentListener::SilentListener() {
    socket_ = boundLocalSocket(&port_);
    if (listen(socket_, 16) != 0) {
        throw std::runtime_error("cannot listen");
    }
    // Accepted connections stay open and are never read or written, so clients wait on them; the
    // 20 ms poll timeout lets the loop see `stopping_` soon after the destructor sets it.
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd ready{socket_, POLLIN, 0};
            if (poll(&ready, 1, 20) == 1) {
                const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    connections_.push_back(connection);
                    ++accepted_;
                }
            }
        }
    });
}

SilentListener::~SilentListener() {
    stopping_ = true;
    // Joined before closing, so the thread no longer touches `connections_`.
    thread_.join();
    for (const int connection : connections_) {
        close(connection);
    }
    close(socket_);
}

// The port was just bound and released without listening, so nothing accepts on it unless another
// socket takes it first.
int closedLocalPort() {
    int port = 0;
    close(boundLocalSocket(&port));
    return port;
}

// Probes by binding ::1 on port 0; failing to create or bind the socket means no IPv6 loopback.
bool hasIPv6Loopback() {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
}

}  // namespace voicedock::testing
