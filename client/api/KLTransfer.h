#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <curl/curl.h>

#include <functional>
#include <memory>

// One libcurl easy transfer with everything it owns (handle, multipart body,
// header list, reply buffer or output file), released together. Every
// transfer carries the header "Expect:", never raises signals, gives up on a
// connection that is not made within the connect limit or a transfer that
// moves no byte for the stall limit, and uses the proxy of the user
// configuration unless told otherwise. Internal to the protocol client.
class KLTransfer {
public:
    // Largest reply body kept in memory; a larger one fails the transfer.
    static constexpr qint64 kMaxBody = 64 * 1024 * 1024;
    static constexpr long kConnectLimit = 20;
    static constexpr long kStallLimit = 60;

    // The limits, in seconds, of transfers made from now on; tests shorten
    // them. Process-wide.
    static void SetLimits(long nConnectSeconds, long nStallSeconds);
    // Whether transfers made from now on keep their connections for the
    // next call of the same thread (on by default); benchmarks compare.
    static void SetConnectionReuse(bool bReuse);
    // This transfer opens a connection of its own and keeps it to itself. For
    // bodies: libcurl silently repeats a request whose reused connection
    // dies under it, which would hide a transfer cut short.
    void ownConnection();
    // For a request that changes something: when its reused connection dies
    // before any reply, libcurl sends it again on a new one, so the service
    // could carry it out twice. This transfer fails instead
    // (resendRefused()), and the caller reports an unknown outcome.
    void sendOnce();
    bool resendRefused() const { return m_resendRefused; }

    KLTransfer();
    ~KLTransfer();
    KLTransfer(const KLTransfer&) = delete;
    KLTransfer& operator=(const KLTransfer&) = delete;

    bool valid() const { return m_curl != nullptr; }
    CURL* handle() const { return m_curl; }

    void setUrl(const QByteArray& url);
    void setTimeout(long nSeconds);
    // Fails the transfer when no byte moves either way for that long (0: never).
    void setStallTimeout(long nSeconds);
    // Turns the request into a multipart POST (with at least an empty body).
    void addField(const QByteArray& name, const QByteArray& value);
    // A part streamed from the file at path while the request is sent.
    bool addFilePart(const QByteArray& name, const QByteArray& path, const QByteArray& fileName);
    // HTTPS with verification on, trusting the deployment's CA bundle when set.
    void useTls();
    void setBasicAuth(const QByteArray& user, const QByteArray& password);
    // Replaces the saved proxy: always this HTTP proxy.
    void setProxy(const QString& qsAddr, const QString& qsPort);
    // How writeToFile opens its file on the first chunk.
    enum class FileMode {
        Replace, // created, or an existing file truncated
        Reserved, // an existing (empty) file reserved by the caller, written in place
    };
    // Writes the body to the file, opened on the first chunk (no body: no
    // file created, none opened).
    void writeToFile(const QString& qsPath, FileMode mode);
    // Discards the body.
    void discardBody();
    // Digests the body with the algorithm as it arrives (bodyHash()).
    void hashBody(QCryptographicHash::Algorithm algorithm);
    // Called with (total, done) of the receiving and the sending side, often
    // while bytes move and about once a second otherwise; returning false
    // aborts the transfer.
    void setProgress(std::function<bool(double, double, double, double)> progress);
    void setBufferSizes(long nReceive, long nSend);

    // Runs the transfer. True when it completed and the status was read.
    bool perform();
    CURLcode code() const { return m_code; }
    long status() const { return m_status; }
    // The status line's code even when the transfer failed afterwards; 0 when none arrived.
    long receivedStatus() const;
    const QByteArray& body() const { return m_body; }
    // Whether the output file was created (writeToFile).
    bool fileCreated() const { return m_fileWasOpen; }
    bool fileFailed() const { return m_fileFailed; }
    // Bytes of body received (kept, written or discarded).
    qint64 bodyBytes() const { return m_bodyBytes; }
    // The digest of the body (hashBody), empty without one.
    QByteArray bodyHash() const;

private:
    static size_t collect(char* data, size_t size, size_t count, void* self);
    static size_t toFile(char* data, size_t size, size_t count, void* self);
    static size_t discard(char* data, size_t size, size_t count, void* self);
    static int progress(
        void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static int beforeSend(void* self, char* remoteIp, char* localIp, int remotePort, int localPort);
    CURLcode performIn(CURLM* multi);
    void closeFile();
    void received(const char* data, size_t bytes);

    CURL* m_curl = nullptr;
    curl_mime* m_mime = nullptr;
    curl_slist* m_headers = nullptr;
    QByteArray m_body;
    bool m_overflow = false;
    QString m_filePath;
    FileMode m_fileMode = FileMode::Replace;
    QFile m_file;
    bool m_fileWasOpen = false;
    bool m_fileFailed = false;
    std::unique_ptr<QCryptographicHash> m_hash;
    qint64 m_bodyBytes = 0;
    std::function<bool(double, double, double, double)> m_progress;
    qint64 m_stallMs = 0;
    QElapsedTimer m_clock;
    qint64 m_lastMoved = -1;
    qint64 m_lastMoveMs = 0;
    bool m_reuse = false;
    int m_sends = 0;
    bool m_resendRefused = false;
    CURLcode m_code = CURLE_OK;
    long m_status = 0;
};
