/*
 * Replaces cpp-httplib's per-connection loop for plain and TLS servers with streams that bound how
 * long a request head may take and how large it may be. process_and_close_socket wraps the
 * accepted socket in a PlainStream or, after the handshake, a TlsStream. serve then runs the
 * keep-alive loop: it sets each request's deadline, publishes the stream in thread-local t_current
 * for headerRefusal and currentStream, and calls httplib's process_request. GuardedStream::read
 * counts head bytes and lines and records a 408 or 431 refusal. After a refusal, serve sends a
 * short reply if nothing was written yet, and finish drains the socket before closing.
 * ConnectionPool is the TaskQueue that runs these connection jobs on at most maxThreads threads.
 */
#include "ServiceListener.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so a wait for it never ends just before `t`.
int msUntil(Clock::time_point t)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now()).count();
    // Microseconds are rounded up to whole milliseconds and clamped to 0..2^30, so a past time
    // gives 0 and the int never overflows. Example: 1200 µs left gives (1200+999)/1000 = 2 ms.
    return int(std::max<long long>(0, std::min<long long>((left + 999) / 1000, 1 << 30)));
}

int toMs(time_t sec, time_t usec)
{
    // Converts httplib's seconds-plus-microseconds timeouts to milliseconds.
    return int(sec * 1000 + usec / 1000);
}

// Replies go out as headers then body, and TLS records in pieces: with
// Nagle's algorithm on, each second write waited for the peer's delayed
// acknowledgement (about 40 ms a reply on a reused connection).
void sendAtOnce(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Waits for `events` on fd; false on time-out or error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p { fd, events, 0 };
    // A fixed end point, so a poll restarted after EINTR does not extend the total wait.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = ::poll(&p, 1, msUntil(until));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // If the lookup fails, ip and port are left as the caller passed them. An unknown family
    // yields an empty ip and leaves port unchanged.
    if (rc != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// One connection as cpp-httplib sees it. Bytes are handed out from our own
// buffer; while a request's head is being read, each byte is counted against
// the limits and the deadline bounds every wait.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int fd, int readTimeoutMs, int writeTimeoutMs, const HeaderLimits& limits)
        : m_fd(fd)
        , m_readTimeoutMs(readTimeoutMs)
        , m_writeTimeoutMs(writeTimeoutMs)
        , m_limits(limits)
    {
    }

    void beginRequest(Clock::time_point deadline)
    {
        // Head counters restart for each request. m_refusal is never reset, because serve stops
        // the connection after any refusal.
        m_deadline = deadline;
        m_inHead = true;
        m_lines = 0;
        m_headBytes = 0;
        m_lineHasText = false;
        m_written = 0;
    }

    int refusal() const { return m_refusal; }
    bool wroteResponse() const { return m_written > 0; }

    // Until the next request's first byte is there; false when the peer went
    // away, the listener stopped or nothing came in time.
    bool waitForRequest(int timeoutMs, const std::atomic<socket_t>& listening)
    {
        // Polls in slices of at most 100 ms, so a stopped listener (svr_sock_ set to
        // INVALID_SOCKET) is noticed within about that time. Bytes already buffered, or decrypted
        // and pending in TLS, count as a request having arrived.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (m_pos < m_end || transportPending())
                return true;
            if (listening == INVALID_SOCKET)
                return false;
            const int left = msUntil(until);
            if (left <= 0)
                return false;
            if (waitFor(m_fd, POLLIN, std::min(left, 100)))
                return true;
        }
    }

    bool is_readable() const override
    {
        // poll cannot see bytes already buffered here or inside TLS, so those are checked first.
        return m_pos < m_end || transportPending() || waitFor(m_fd, POLLIN, m_readTimeoutMs);
    }

    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override
    {
        // Once refused, every read fails, which stops httplib's parsing.
        if (m_refusal)
            return -1;
        if (m_pos == m_end) {
            int timeout = m_readTimeoutMs;
            bool byDeadline = false;
            // While the head is read, the wait is the shorter of the read timeout and the time
            // left to the deadline. byDeadline records that the deadline was the limit, so only
            // then does a timeout become 408. Example: read timeout 5000 with 1200 ms left gives
            // timeout 1200 and byDeadline true.
            if (m_inHead) {
                const int left = msUntil(m_deadline);
                if (left <= 0) {
                    m_refusal = 408;
                    return -1;
                }
                byDeadline = left <= timeout;
                timeout = std::min(timeout, left);
            } else if (size >= sizeof m_buf) {
                const ssize_t n = receive(ptr, size, timeout);
                return n < 0 ? -1 : n;
            }
            const ssize_t n = receive(m_buf, sizeof m_buf, timeout);
            if (n == kTimedOut && byDeadline)
                m_refusal = 408;
            if (n <= 0)
                return n == 0 ? 0 : -1;
            m_pos = 0;
            m_end = size_t(n);
        }
        size_t n = std::min(size, m_end - m_pos);
        if (m_inHead) {
            // scanHead may shorten n to end at the blank line, so body bytes after it are handed
            // out later without being counted.
            n = scanHead(m_buf + m_pos, n);
            if (m_refusal)
                return -1;
        }
        std::memcpy(ptr, m_buf + m_pos, n);
        m_pos += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // Counting sent bytes lets serve tell whether a response has already begun.
        const ssize_t n = send(ptr, size, m_writeTimeoutMs);
        if (n > 0)
            m_written += size_t(n);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

protected:
    // Kept apart from -1 so read can tell an expired wait from a broken connection.
    static constexpr ssize_t kTimedOut = -2;
    // Bytes read (>0), 0 at the end of the stream, -1 on error, kTimedOut.
    virtual ssize_t receive(char* p, size_t n, int timeoutMs) = 0;
    // n, or -1 when not everything could be sent in time.
    virtual ssize_t send(const char* p, size_t n, int timeoutMs) = 0;
    // Overridden where data can sit above the socket, where poll would not see it.
    virtual bool transportPending() const { return false; }

    const int m_fd;

private:
    // How many of these bytes belong to the head; sets m_refusal when the
    // head grows past a limit.
    size_t scanHead(const char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            // Every byte counts toward maxBytes, CR and LF included.
            if (++m_headBytes > m_limits.maxBytes) {
                m_refusal = 431;
                return 0;
            }
            if (p[i] == '\n') {
                // A line holding nothing but '\r', after at least one line, is the blank line that
                // ends the head; the returned count includes its '\n'. A blank line before any
                // other line counts as an ordinary line.
                if (m_lines > 0 && !m_lineHasText) {
                    m_inHead = false;
                    return i + 1;
                }
                // Allows the request line plus maxLines header lines. With maxLines 2, the third
                // header's newline makes m_lines 4 > 3, giving 431.
                if (++m_lines > 1 + m_limits.maxLines) {
                    m_refusal = 431;
                    return 0;
                }
                m_lineHasText = false;
            } else if (p[i] != '\r') {
                m_lineHasText = true;
            }
        }
        return n;
    }

    const int m_readTimeoutMs;
    const int m_writeTimeoutMs;
    const HeaderLimits m_limits;
    // Reads of at least this size outside the head bypass the buffer.
    char m_buf[16384];
    size_t m_pos = 0;
    size_t m_end = 0;
    Clock::time_point m_deadline;
    bool m_inHead = false;
    int m_lines = 0;
    size_t m_headBytes = 0;
    bool m_lineHasText = false;
    size_t m_written = 0;
    int m_refusal = 0;
};

class PlainStream : public GuardedStream {
public:
    using GuardedStream::GuardedStream;

protected:
    ssize_t receive(char* p, size_t n, int timeoutMs) override
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Non-blocking receive; each EAGAIN waits only for what is left of the time measured
            // from the call.
            const ssize_t r = ::recv(m_fd, p, n, MSG_DONTWAIT);
            if (r >= 0)
                return r;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
            if (!waitFor(m_fd, POLLIN, msUntil(until)))
                return kTimedOut;
        }
    }

    ssize_t send(const char* p, size_t n, int timeoutMs) override
    {
        size_t done = 0;
        while (done < n) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. Each stall
            // may wait the full timeoutMs, so the timeout bounds each stall, not the total.
            const ssize_t r = ::send(m_fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) {
                done += size_t(r);
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                && waitFor(m_fd, POLLOUT, timeoutMs))
                continue;
            return -1;
        }
        return ssize_t(n);
    }
};

class TlsStream : public GuardedStream {
public:
    TlsStream(int fd, SSL* ssl, int readTimeoutMs, int writeTimeoutMs, const HeaderLimits& limits)
        : GuardedStream(fd, readTimeoutMs, writeTimeoutMs, limits)
        , m_ssl(ssl)
    {
    }

    bool handshake(Clock::time_point deadline)
    {
        for (;;) {
            ERR_clear_error();
            // The socket is non-blocking, so SSL_accept returns WANT_READ or WANT_WRITE until the
            // handshake completes. The error queue is cleared before each call because
            // SSL_get_error consults it.
            const int r = SSL_accept(m_ssl);
            if (r == 1)
                return true;
            if (!waitForSsl(SSL_get_error(m_ssl, r), msUntil(deadline)))
                return false;
        }
    }

protected:
    ssize_t receive(char* p, size_t n, int timeoutMs) override
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            ERR_clear_error();
            // Clamped so a huge request still fits SSL_read's int length.
            const int r = SSL_read(m_ssl, p, int(std::min<size_t>(n, 1 << 30)));
            if (r > 0)
                return r;
            const int err = SSL_get_error(m_ssl, r);
            if (err == SSL_ERROR_ZERO_RETURN)
                return 0;
            // Any other error, SSL_ERROR_SYSCALL included, ends the connection.
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
                return -1;
            if (!waitForSsl(err, msUntil(until)))
                return kTimedOut;
        }
    }

    ssize_t send(const char* p, size_t n, int timeoutMs) override
    {
        size_t done = 0;
        while (done < n) {
            ERR_clear_error();
            // Partial writes are enabled, so r may be less than asked and the loop sends the rest.
            const int r = SSL_write(m_ssl, p + done, int(std::min<size_t>(n - done, 1 << 30)));
            if (r > 0) {
                done += size_t(r);
                continue;
            }
            if (!waitForSsl(SSL_get_error(m_ssl, r), timeoutMs))
                return -1;
        }
        return ssize_t(n);
    }

    bool transportPending() const override { return SSL_pending(m_ssl) > 0; }

private:
    bool waitForSsl(int err, int timeoutMs)
    {
        // No time left means no wait.
        if (timeoutMs <= 0)
            return false;
        if (err == SSL_ERROR_WANT_READ)
            return waitFor(m_fd, POLLIN, timeoutMs);
        if (err == SSL_ERROR_WANT_WRITE)
            return waitFor(m_fd, POLLOUT, timeoutMs);
        return false;
    }

    SSL* m_ssl;
};

// Set only while process() runs on this thread; null otherwise.
thread_local GuardedStream* t_current = nullptr;

void writeRefusal(GuardedStream& stream)
{
    // The only refusals are 408 and 431.
    const bool slow = stream.refusal() == 408;
    const std::string body = slow ? "request headers too slow\n" : "request headers too large\n";
    const std::string text = std::string("HTTP/1.1 ")
        + (slow ? "408 Request Timeout" : "431 Request Header Fields Too Large")
        + "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The write result is ignored, and Connection: close matches the connection ending right
    // after.
    stream.write(text.data(), text.size());
}

// Serves the requests of one connection; true when one was refused for its
// head (the caller then lets the answer reach the peer before closing).
template <typename Process>
bool serve(GuardedStream& stream, const HeaderLimits& limits, const std::atomic<socket_t>& listening,
    size_t keepAliveMax, time_t keepAliveSec, Clock::time_point start, Process process)
{
    const auto deadlineSpan = std::chrono::milliseconds(limits.deadlineMs);
    for (size_t left = keepAliveMax; left > 0; --left) {
        Clock::time_point deadline;
        // The first request's deadline starts at the connection, so it also covers the TLS
        // handshake. The wait for its first byte is bounded by both that deadline and the
        // keep-alive time.
        if (left == keepAliveMax) {
            // The first request's clock starts at the connection.
            deadline = start + deadlineSpan;
            if (!stream.waitForRequest(std::min(msUntil(deadline), int(keepAliveSec * 1000)), listening))
                return false;
        } else {
            if (!stream.waitForRequest(int(keepAliveSec * 1000), listening))
                return false;
            // Later deadlines start at the first byte, so idle keep-alive time does not count
            // against them.
            deadline = Clock::now() + deadlineSpan;
        }
        stream.beginRequest(deadline);
        bool closed = false;
        t_current = &stream;
        // left == 1 tells httplib this is the last request allowed, so it closes the connection
        // after replying.
        const bool ok = process(stream, left == 1, closed);
        t_current = nullptr;
        if (stream.refusal()) {
            // If the handler already began a reply, no second one is written.
            if (!stream.wroteResponse())
                writeRefusal(stream);
            return true;
        }
        if (!ok || closed)
            return false;
    }
    // A keepAliveMax of 0 serves nothing.
    return false;
}

// Closes a connection; after a refusal, reads a little of what the peer
// still sends first, so the answer is not lost to a reset.
void finish(int fd, bool refused)
{
    // Sends FIN after the reply, then reads for up to 500 ms or 256 KiB. Unread request bytes at
    // close could make the kernel send a reset that destroys the reply at the peer.
    if (refused) {
        ::shutdown(fd, SHUT_WR);
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
        char sink[16384];
        size_t drained = 0;
        while (drained < 256 * 1024 && waitFor(fd, POLLIN, msUntil(until))) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            // End of stream or a hard error stops draining; EAGAIN and EINTR poll again.
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                break;
            if (n > 0)
                drained += size_t(n);
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t maxThreads)
        : m_max(maxThreads)
    {
    }

    // A new thread starts when queued jobs outnumber idle workers and the limit allows. Otherwise
    // one worker is woken. Example: 2 idle workers and 3 queued jobs start a thread if below
    // m_max.
    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_jobs.push_back(std::move(fn));
        // Idle workers may not have woken for earlier jobs yet: count the
        // jobs, not the notifications.
        if (m_jobs.size() > m_idle && m_threads.size() < m_max)
            m_threads.emplace_back([this] { work(); });
        else
            m_cond.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Workers return only once the queue is empty, so jobs already queued still run before
            // join returns.
            m_stopping = true;
        }
        m_cond.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_idle;
                // Counted as idle while waiting, which enqueue relies on.
                m_cond.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
                --m_idle;
                if (m_jobs.empty())
                    return;
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs outside the lock, so other workers and enqueue are not blocked.
            fn();
        }
    }

    const size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace

int headerRefusal()
{
    // 0 outside a request being served by this listener.
    return t_current ? t_current->refusal() : 0;
}

httplib::Stream* currentStream()
{
    return t_current;
}

httplib::TaskQueue* newConnectionPool(size_t maxThreads)
{
    // Allocated with new; whoever receives it must delete it.
    return new ConnectionPool(maxThreads);
}

GuardedServer::GuardedServer(HeaderLimits limits)
    : m_limits(limits)
{
}

// Calling listen again on the already listening socket raises its pending-connection queue to
// SOMAXCONN; the result is ignored.
void GuardedServer::widenBacklog()
{
    ::listen(svr_sock_, SOMAXCONN);
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    // Taken first, so setup time counts against the first request's deadline.
    const Clock::time_point start = Clock::now();
    sendAtOnce(sock);
    PlainStream stream(sock, toMs(read_timeout_sec_, read_timeout_usec_),
        toMs(write_timeout_sec_, write_timeout_usec_), m_limits);
    const bool refused = serve(stream, m_limits, svr_sock_, keep_alive_max_count_, keep_alive_timeout_sec_,
        start, [this](httplib::Stream& s, bool closeConnection, bool& closed) {
            return process_request(s, closeConnection, closed, nullptr);
        });
    finish(sock, refused);
    // Always true; the socket is closed here either way.
    return true;
}

GuardedSslServer::GuardedSslServer(const char* certPath, const char* keyPath, HeaderLimits limits)
    : httplib::SSLServer(certPath, keyPath)
    , m_limits(limits)
{
}

void GuardedSslServer::widenBacklog()
{
    ::listen(svr_sock_, SOMAXCONN);
}

bool GuardedSslServer::process_and_close_socket(socket_t sock)
{
    const Clock::time_point start = Clock::now();
    sendAtOnce(sock);
    SSL* ssl = SSL_new(ssl_context());
    if (!ssl) {
        // Closed without a refusal, so there is no drain.
        finish(sock, false);
        return false;
    }
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    SSL_set_fd(ssl, sock);
    // Partial writes let SSL_write return after some progress. The moving buffer allows the retry
    // after WANT_WRITE to pass p + done, a different pointer.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    TlsStream stream(sock, ssl, toMs(read_timeout_sec_, read_timeout_usec_),
        toMs(write_timeout_sec_, write_timeout_usec_), m_limits);
    bool refused = false;
    // The handshake counts against the first request's deadline.
    if (stream.handshake(start + std::chrono::milliseconds(m_limits.deadlineMs))) {
        if (onHandshake)
            onHandshake(SSL_session_reused(ssl) == 1);
        refused = serve(stream, m_limits, svr_sock_, keep_alive_max_count_, keep_alive_timeout_sec_, start,
            [this](httplib::Stream& s, bool closeConnection, bool& closed) {
                return process_request(s, closeConnection, closed, nullptr);
            });
        ERR_clear_error();
        // One call on a non-blocking socket sends close_notify without waiting for the peer's.
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // Clears the queue so errors from this connection do not reach the next job on this thread.
    ERR_clear_error();
    finish(sock, refused);
    return true;
}
