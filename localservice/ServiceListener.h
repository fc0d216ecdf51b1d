#pragma once

// The listeners' connection handling. cpp-httplib (0.11.4, a compiled
// library) reads a request's headers with a time-out per read only and keeps
// every header line, so one caller trickling or flooding headers held a
// worker for as long as it liked and grew memory without bound. Here each
// connection runs through our own stream, which gives every request a total
// deadline for its request line and headers and caps their lines and bytes,
// and connections get a thread each from a pool that grows with them.

#include <httplib.h>

#include <cstddef>
#include <functional>

struct HeaderLimits {
    int deadlineMs = 10000; // request line and headers (and the TLS handshake) in this time
    int maxLines = 100; // header lines, not counting the request line
    size_t maxBytes = 64 * 1024; // request line and headers together
};

// The status a request of the calling thread was refused with because of
// its headers (408 too slow, 431 too large), or 0.
int headerRefusal();

// The connection the calling thread is serving a request on, for a handler
// that reads the request's body itself; null outside one.
httplib::Stream* currentStream();

// A task queue that starts a thread per waiting connection, up to `maxThreads`.
httplib::TaskQueue* newConnectionPool(size_t maxThreads);

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(HeaderLimits limits);
    // After binding: the library listens with a backlog of 5, so a burst of
    // connections lost SYNs and waited a second for the retry.
    void widenBacklog();

private:
    bool process_and_close_socket(socket_t sock) override;

    HeaderLimits m_limits;
};

class GuardedSslServer : public httplib::SSLServer {
public:
    GuardedSslServer(const char* certPath, const char* keyPath, HeaderLimits limits);
    void widenBacklog();
    // Told of each completed handshake: whether it resumed a session.
    std::function<void(bool resumed)> onHandshake;

private:
    bool process_and_close_socket(socket_t sock) override;

    HeaderLimits m_limits;
};
