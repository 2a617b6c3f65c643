#pragma once
// Bounds what one TLS connection may take from the service, which gives every connection a
// worker thread of its own and reads a request's line and headers without a length limit:
// how long a connection may stay open, how many bytes it may send, and how many connections
// one address may hold at once. A connection past a bound has its socket shut down, which ends
// the worker's wait at once.
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class Clock;

struct ConnectionLimits {
    std::chrono::milliseconds lifetime{std::chrono::minutes(2)};
    size_t max_bytes_received = 16 * 1024 * 1024;
    int max_per_address = 16;
    // A load balancer's address (empty: none): its connections carry many clients, whose
    // connections it bounds itself, so they are not counted against max_per_address.
    std::string balancer;
};

class ConnectionGuard {
  public:
    // Watches every connection that `context` accepts from now on; the context must not be
    // given to another guard. Connections still open when the guard ends are no longer watched.
    ConnectionGuard(SSL_CTX* context, Clock& clock, ConnectionLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  private:
    struct Connection {
        int socket = -1;
        std::string address;
        std::chrono::steady_clock::time_point opened;
        size_t bytes_received = 0;
        bool cut = false;
        bool counted = true;  // against its address's connections
    };

    // Where each watched connection keeps the guard's pointer. Freeing it calls on_free, which
    // is how the guard learns that a connection has ended.
    static int connection_index();
    static void on_state(const SSL* ssl, int where, int result);
    static void on_record(int write_p, int version, int content_type, const void* bytes,
                          size_t length, SSL* ssl, void* guard);
    static void on_free(void* parent, void* data, CRYPTO_EX_DATA* ex_data, int index, long argl,
                        void* argp);

    void opened(SSL* ssl);
    void received(const SSL* ssl, size_t bytes);
    void closed(const SSL* ssl);
    void cut(Connection& connection);  // with _mutex held
    void watch();

    SSL_CTX* _context;
    Clock& _clock;
    ConnectionLimits _limits;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::map<const SSL*, Connection> _connections;
    std::map<std::string, int> _per_address;
    std::thread _watcher;
};
