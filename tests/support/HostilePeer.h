#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

// A tiny HTTP peer on 127.0.0.1 for replies the local service will not give.
// Every connection gets the same bytes, written verbatim once the request's
// headers have arrived (status line, headers and as much body as wanted);
// then the connection is closed, which ends a body sent without a length, or
// held open without another byte until the peer stops. Unreachable makes a
// peer whose connections are never completed. Runs on a thread of its own.
class HostilePeer {
public:
    enum Mode { Close, Hold, Unreachable };

    HostilePeer(Mode mode, const QByteArray& reply = QByteArray());
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    bool start();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    QString url(const QString& path = QStringLiteral("/object")) const;
    // Connections accepted so far.
    int connections() const { return m_connections.load(); }

    // A status-200 head without Content-Length, then body.
    static QByteArray unsizedReply(const QByteArray& body);

private:
    void serve();

    Mode m_mode;
    QByteArray m_reply;
    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    quint16 m_port = 0;
    std::vector<int> m_fillers;
    std::thread m_thread;
    std::atomic<int> m_connections { 0 };
};
