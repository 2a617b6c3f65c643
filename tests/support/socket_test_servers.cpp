#include "tests/support/socket_test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A TCP socket bound to 127.0.0.1 at a free port.
int bound_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() to 127.0.0.1 failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string https_url(int port) {
    return "https://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace

int refused_port() {
    // Bound but not listening: connections are refused, and no other socket can take the port
    // meanwhile. The socket stays open on purpose until the test process ends.
    int port = 0;
    bound_socket(port);
    return port;
}

UnacceptingListener::UnacceptingListener() {
    _listener = bound_socket(_port);
    if (::listen(_listener, 0) != 0)
        throw std::runtime_error("listen() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(_port));
    // Connect until one connection is left hanging: from then on the kernel drops new SYNs.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        _fillers.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, 200) == 0)
            return;
    }
    throw std::runtime_error("could not fill the accept queue");
}

UnacceptingListener::~UnacceptingListener() {
    for (const int fd : _fillers)
        ::close(fd);
    ::close(_listener);
}

std::string UnacceptingListener::url() const {
    return https_url(_port);
}

AcceptLoop::AcceptLoop(std::function<void(int)> serve) : _serve(std::move(serve)) {
    _listener = bound_socket(_port);
    if (::listen(_listener, 16) != 0)
        throw std::runtime_error("listen() failed");
    _thread = std::thread([this] {
        while (!_stopping) {
            pollfd waiting{_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                _serve(fd);
        }
    });
}

AcceptLoop::~AcceptLoop() {
    stop();
    ::close(_listener);
}

void AcceptLoop::stop() {
    _stopping = true;
    if (_thread.joinable())
        _thread.join();
}

SilentTcpServer::SilentTcpServer()
    : _loop([this](int socket) {
          std::lock_guard lock(_mutex);
          _held.push_back(socket);
      }) {}

SilentTcpServer::~SilentTcpServer() {
    _loop.stop();
    for (const int fd : _held)
        ::close(fd);
}

std::string SilentTcpServer::url() const {
    return https_url(port());
}

namespace {

// Reads from a socket until the end of the request head, the peer's end, or two seconds.
void read_request_head(int socket) {
    timeval limit{2, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

RefusingProxy::RefusingProxy()
    : _loop([](int socket) {
          read_request_head(socket);
          const std::string answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
          ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
          ::close(socket);
      }) {}

std::string RefusingProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

namespace {

SSL_CTX* test_server_context() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, TRACKER_TEST_PKI_DIR "/server.pem") != 1 ||
        SSL_CTX_use_PrivateKey_file(context, TRACKER_TEST_PKI_DIR "/server.key",
                                    SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("TLS test server: cannot load the test certificate");
    }
    return context;
}

}  // namespace

TlsHangupServer::TlsHangupServer(Ending ending)
    : _ending(ending),
      _context(test_server_context()),
      _loop([this](int socket) { serve(socket); }) {}

TlsHangupServer::~TlsHangupServer() {
    _loop.stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(_context));
}

std::string TlsHangupServer::url() const {
    return https_url(port());
}

void TlsHangupServer::serve(int socket) {
    // A client that never speaks must not hold the loop for ever.
    timeval limit{2, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* tls = SSL_new(static_cast<SSL_CTX*>(_context));
    SSL_set_fd(tls, socket);
    if (SSL_accept(tls) == 1) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int got = SSL_read(tls, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        if (_ending == Ending::close_notify) {
            SSL_shutdown(tls);
        } else {
            linger abort{1, 0};  // close() then sends a reset
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
    }
    SSL_free(tls);
    ::close(socket);
}
