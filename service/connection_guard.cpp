#include "service/connection_guard.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "core/clock.h"
#include "service/client_address.h"

namespace {

int context_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string peer_address(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "unknown";
    const void* raw = nullptr;
    if (address.ss_family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    } else {
        raw = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    }
    char text[INET6_ADDRSTRLEN] = {};
    return inet_ntop(address.ss_family, raw, text, sizeof text) ? text : "unknown";
}

}  // namespace

int ConnectionGuard::connection_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, on_free);
    return index;
}

ConnectionGuard::ConnectionGuard(SSL_CTX* context, Clock& clock, ConnectionLimits limits)
    : _context(context), _clock(clock), _limits(limits) {
    connection_index();
    SSL_CTX_set_ex_data(_context, context_index(), this);
    SSL_CTX_set_info_callback(_context, on_state);
    SSL_CTX_set_msg_callback(_context, on_record);
    SSL_CTX_set_msg_callback_arg(_context, this);
    _watcher = std::thread([this] { watch(); });
}

ConnectionGuard::~ConnectionGuard() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        SSL_CTX_set_info_callback(_context, nullptr);
        SSL_CTX_set_msg_callback(_context, nullptr);
        SSL_CTX_set_ex_data(_context, context_index(), nullptr);
        // Connections still open keep a pointer to this guard; on_free must find none.
        for (const auto& [ssl, connection] : _connections)
            SSL_set_ex_data(const_cast<SSL*>(ssl), connection_index(), nullptr);
        _connections.clear();
    }
    _wake.notify_all();
    _watcher.join();
}

void ConnectionGuard::on_state(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    auto* guard =
        static_cast<ConnectionGuard*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), context_index()));
    if (guard)
        guard->opened(const_cast<SSL*>(ssl));
}

void ConnectionGuard::on_record(int write_p, int, int content_type, const void* bytes,
                                size_t length, SSL* ssl, void* guard) {
    // Every record read shows its 5-byte header first; its last two bytes give the length.
    if (write_p || content_type != SSL3_RT_HEADER || length < 5 || !guard)
        return;
    const auto* header = static_cast<const unsigned char*>(bytes);
    static_cast<ConnectionGuard*>(guard)->received(ssl, 5 + (size_t{header[3]} << 8 | header[4]));
}

void ConnectionGuard::on_free(void* parent, void* data, CRYPTO_EX_DATA*, int, long, void*) {
    if (data)
        static_cast<ConnectionGuard*>(data)->closed(static_cast<const SSL*>(parent));
}

void ConnectionGuard::opened(SSL* ssl) {
    std::lock_guard lock(_mutex);
    if (_stopping || _connections.count(ssl))
        return;  // a renegotiation of a connection already watched
    Connection connection{SSL_get_fd(ssl), "", _clock.monotonic_now()};
    connection.address = peer_address(connection.socket);
    SSL_set_ex_data(ssl, connection_index(), this);
    const bool counted =
        _limits.balancer.empty() || !same_address(connection.address, _limits.balancer);
    const int count = counted ? ++_per_address[connection.address] : 0;
    connection.counted = counted;
    auto& watched = _connections.emplace(ssl, std::move(connection)).first->second;
    if (count > _limits.max_per_address)
        cut(watched);
}

void ConnectionGuard::received(const SSL* ssl, size_t bytes) {
    std::lock_guard lock(_mutex);
    const auto found = _connections.find(ssl);
    if (found == _connections.end())
        return;
    found->second.bytes_received += bytes;
    if (found->second.bytes_received > _limits.max_bytes_received)
        cut(found->second);
}

void ConnectionGuard::closed(const SSL* ssl) {
    std::lock_guard lock(_mutex);
    const auto found = _connections.find(ssl);
    if (found == _connections.end())
        return;
    if (found->second.counted && --_per_address[found->second.address] <= 0)
        _per_address.erase(found->second.address);
    _connections.erase(found);
}

void ConnectionGuard::cut(Connection& connection) {
    if (!connection.cut && connection.socket >= 0)
        ::shutdown(connection.socket, SHUT_RDWR);
    connection.cut = true;
}

void ConnectionGuard::watch() {
    const auto period = std::max(_limits.lifetime / 8, std::chrono::milliseconds(10));
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        _wake.wait_for(lock, period);
        const auto now = _clock.monotonic_now();
        for (auto& [ssl, connection] : _connections) {
            if (now - connection.opened > _limits.lifetime)
                cut(connection);
        }
    }
}
