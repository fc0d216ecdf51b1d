/*
 * Serves fixed HTTP bytes from a loopback socket on an ephemeral port for tests. start binds port
 * 0 and reads back the chosen port. In Close and Hold modes it then runs serve on a thread that
 * polls the wake pipe, the listening socket and every client; Unreachable only stuffs the accept
 * queue and starts no thread. The destructor signals the wake pipe, joins the thread and only then
 * closes every descriptor, so serve never polls a closed one.
 */
#include "HostilePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

HostilePeer::HostilePeer(Mode mode, const QByteArray& reply)
    : m_mode(mode)
    , m_reply(reply)
{
}

HostilePeer::~HostilePeer()
{
    // The byte wakes serve's indefinite poll; without it the join below would wait forever.
    if (m_wake[1] >= 0) {
        const char c = 'x';
        (void)::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_fillers)
        ::close(fd);
    for (int fd : { m_listen, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString HostilePeer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArray HostilePeer::unsizedReply(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + body;
}

bool HostilePeer::start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A backlog of 0 in Unreachable mode keeps the queue short, so the three filler connections
    // below can fill it.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listen, m_mode == Unreachable ? 0 : 16) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    if (m_mode == Unreachable) {
        // Never accepted: once these fill the queue, the kernel drops every
        // further handshake and a client's connect waits.
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return false;
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_fillers.push_back(fd);
        }
        return true;
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void HostilePeer::serve()
{
    struct Client {
        int fd;
        QByteArray request;
    };
    std::vector<Client> reading;
    std::vector<int> held;
    for (;;) {
        // Each round lays out the slots in order: 0 is the wake pipe, 1 the listener, then the
        // reading clients, then the held ones. The indexes used below rely on this order.
        std::vector<pollfd> fds { { m_wake[0], POLLIN, 0 }, { m_listen, POLLIN, 0 } };
        for (const Client& c : reading)
            fds.push_back({ c.fd, POLLIN, 0 });
        for (int fd : held)
            fds.push_back({ fd, POLLIN, 0 });
        // An interrupted or failed poll just retries.
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        char buf[65536];
        std::vector<Client> stillReading;
        std::vector<int> stillHeld;
        for (size_t i = 0; i < reading.size(); ++i) {
            Client& c = reading[i];
            if (!fds[2 + i].revents) {
                stillReading.push_back(c);
                continue;
            }
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n > 0)
                c.request.append(buf, int(n));
            // A client stays in reading until the blank line ending the headers arrives. End of
            // stream or a read error falls through and still gets the reply.
            if (n > 0 && !c.request.contains("\r\n\r\n")) {
                stillReading.push_back(c);
                continue;
            }
            for (qint64 sent = 0; sent < m_reply.size();) {
                const ssize_t w = ::write(c.fd, m_reply.constData() + sent, size_t(m_reply.size() - sent));
                if (w <= 0)
                    break;
                sent += w;
            }
            // Hold keeps only a client that was still sending; one that reached end of stream is
            // closed.
            if (m_mode == Hold && n > 0) {
                stillHeld.push_back(c.fd);
            } else {
                // A request body left unread would turn the close into a reset:
                // Close is for requests without one.
                ::shutdown(c.fd, SHUT_WR);
                ::close(c.fd);
            }
        }
        for (size_t i = 0; i < held.size(); ++i) {
            // Whatever a held client still sends is read and dropped; it is let
            // go once it closes.
            const bool gone = fds[2 + reading.size() + i].revents && ::read(held[i], buf, sizeof buf) <= 0;
            if (gone)
                ::close(held[i]);
            else
                stillHeld.push_back(held[i]);
        }
        // A new connection joins stillReading after this round's clients are handled, so it is
        // first polled next round and no index above shifts.
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Incremented here on the serve thread and read by connections() on the caller's
                // thread, hence the atomic.
                ++m_connections;
                stillReading.push_back({ fd, QByteArray() });
            }
        }
        reading.swap(stillReading);
        held.swap(stillHeld);
    }
    for (const Client& c : reading)
        ::close(c.fd);
    for (int fd : held)
        ::close(fd);
}
