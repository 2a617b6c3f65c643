#pragma once
// Misbehaving peers on 127.0.0.1 for connection-failure tests.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A port on 127.0.0.1 where nothing listens, so a connection is refused.
int refused_port();

// A listening socket whose accept queue is full and which never accepts: a new connection is
// neither refused nor made, so connecting times out.
class UnacceptingListener {
  public:
    UnacceptingListener();
    ~UnacceptingListener();
    UnacceptingListener(const UnacceptingListener&) = delete;
    UnacceptingListener& operator=(const UnacceptingListener&) = delete;
    int port() const { return _port; }
    std::string url() const;  // https://127.0.0.1:PORT/

  private:
    int _listener = -1;
    std::vector<int> _fillers;  // connections that fill the queue
    int _port = 0;
};

// Accepts connections on 127.0.0.1 on its own thread and hands each socket to serve(), which
// then owns it. Connections are served one after another.
class AcceptLoop {
  public:
    explicit AcceptLoop(std::function<void(int socket)> serve);
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;
    int port() const { return _port; }
    void stop();  // waits for the loop to end

  private:
    std::function<void(int)> _serve;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

// Accepts TCP connections and never sends or reads a byte, so no TLS handshake completes.
class SilentTcpServer {
  public:
    SilentTcpServer();
    ~SilentTcpServer();
    int port() const { return _loop.port(); }
    std::string url() const;  // https://127.0.0.1:PORT/

  private:
    std::mutex _mutex;
    std::vector<int> _held;  // accepted connections, kept open until the end
    AcceptLoop _loop;
};

// An HTTP proxy that refuses every tunnel: it answers each CONNECT with 403.
class RefusingProxy {
  public:
    RefusingProxy();
    int port() const { return _loop.port(); }
    std::string url() const;  // http://127.0.0.1:PORT

  private:
    AcceptLoop _loop;
};

// Completes the TLS handshake with the test server certificate, reads the request, and ends
// the connection without an answer: with a TLS close_notify, or with a TCP reset.
class TlsHangupServer {
  public:
    enum class Ending { close_notify, reset };
    explicit TlsHangupServer(Ending ending);
    ~TlsHangupServer();
    int port() const { return _loop.port(); }
    std::string url() const;  // https://127.0.0.1:PORT/

  private:
    void serve(int socket);

    Ending _ending;
    void* _context = nullptr;  // SSL_CTX, kept out of this header
    AcceptLoop _loop;
};
