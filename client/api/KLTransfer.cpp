#include "KLTransfer.h"

#include <atomic>
#include <mutex>

#include "AppSettings.h"
#include "DeployConfig.h"

namespace {
std::atomic<long> g_connectLimit { KLTransfer::kConnectLimit };
std::atomic<long> g_stallLimit { KLTransfer::kStallLimit };
std::atomic<bool> g_reuse { true };

// DNS answers and TLS sessions, shared by the calls of every thread behind
// a lock per kind of data: a thread's first HTTPS call resumes a session
// another thread made instead of a full handshake. Never freed: calls on
// pool threads may still run while the process's statics go.
class SharedCaches {
public:
    SharedCaches()
        : m_share(curl_share_init())
    {
        if (!m_share)
            return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &SharedCaches::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    CURLSH* share() const { return m_share; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<SharedCaches*>(self)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<SharedCaches*>(self)->mutexFor(data).unlock();
    }
    std::mutex& mutexFor(curl_lock_data data)
    {
        return m_locks[data > CURL_LOCK_DATA_NONE && data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE];
    }

    CURLSH* m_share;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

CURLSH* sharedCaches()
{
    static SharedCaches* caches = new SharedCaches;
    return caches->share();
}

// The connections the calls of one thread leave behind for its next call,
// held by a multi handle each call runs through. One per thread: libcurl
// does not support a connection cache shared by concurrent threads, and a
// thread makes its calls one after another.
class ThreadConnections {
public:
    ThreadConnections()
        : m_multi(curl_multi_init())
    {
        if (m_multi)
            curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 8L);
    }
    ~ThreadConnections()
    {
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }
    ThreadConnections(const ThreadConnections&) = delete;
    ThreadConnections& operator=(const ThreadConnections&) = delete;

    // Null when there is none or a call of this thread already runs in it
    // (a call made from another's callback).
    CURLM* take()
    {
        if (!m_multi || m_busy)
            return nullptr;
        m_busy = true;
        return m_multi;
    }
    void release() { m_busy = false; }

private:
    CURLM* m_multi;
    bool m_busy = false;
};

ThreadConnections& threadConnections()
{
    thread_local ThreadConnections connections;
    return connections;
}
} // namespace

void KLTransfer::SetConnectionReuse(bool bReuse)
{
    g_reuse.store(bReuse);
}

void KLTransfer::SetLimits(long nConnectSeconds, long nStallSeconds)
{
    g_connectLimit.store(nConnectSeconds);
    g_stallLimit.store(nStallSeconds);
}

KLTransfer::KLTransfer()
{
    m_curl = curl_easy_init();
    if (!m_curl)
        return;
    m_headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // Addresses come from the service's replies: never let one reach a local
    // file or another protocol.
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &KLTransfer::collect);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    // A peer that never answers must not hold a call for ever, whatever
    // overall cap the call has.
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, g_connectLimit.load());
    setStallTimeout(g_stallLimit.load());
    // The stall watch lives in the progress callback, which libcurl calls
    // about once a second even when nothing moves.
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &KLTransfer::progress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    // Each call still has a handle of its own; only the TCP and TLS
    // connections outlive it, for the thread's next call.
    m_reuse = g_reuse.load();
    if (m_reuse) {
        if (CURLSH* share = sharedCaches())
            curl_easy_setopt(m_curl, CURLOPT_SHARE, share);
    }

    const AppSettings& settings = AppSettings::instance();
    if (settings.ProxyType() == 1) {
        setProxy(settings.ProxyAddr(), settings.ProxyPort());
    } else {
        // An empty proxy also keeps proxies named in the environment out.
        curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    }
}

KLTransfer::~KLTransfer()
{
    closeFile();
    if (m_curl)
        curl_easy_cleanup(m_curl);
    if (m_mime)
        curl_mime_free(m_mime);
    if (m_headers)
        curl_slist_free_all(m_headers);
}

void KLTransfer::ownConnection()
{
    if (!m_curl)
        return;
    m_reuse = false;
    curl_easy_setopt(m_curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
}

void KLTransfer::sendOnce()
{
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_PREREQFUNCTION, &KLTransfer::beforeSend);
    curl_easy_setopt(m_curl, CURLOPT_PREREQDATA, this);
}

int KLTransfer::beforeSend(void* self, char*, char*, int, int)
{
    auto* t = static_cast<KLTransfer*>(self);
    // Called once per sending of the request: a second one is libcurl
    // repeating it after a reused connection died without a reply, when
    // the service may already have carried it out.
    if (++t->m_sends > 1) {
        t->m_resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

void KLTransfer::setUrl(const QByteArray& url)
{
    if (m_curl)
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
}

void KLTransfer::setTimeout(long nSeconds)
{
    if (m_curl)
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, nSeconds);
}

void KLTransfer::setStallTimeout(long nSeconds)
{
    // Not libcurl's low-speed limit: it averages over a window of several
    // seconds, so it fires late and lets a trickle through. This counts the
    // time since the last byte moved either way.
    m_stallMs = qint64(nSeconds) * 1000;
}

void KLTransfer::addField(const QByteArray& name, const QByteArray& value)
{
    if (!m_curl)
        return;
    if (!m_mime) {
        m_mime = curl_mime_init(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, m_mime);
    }
    curl_mimepart* part = curl_mime_addpart(m_mime);
    curl_mime_name(part, name.constData());
    curl_mime_data(part, value.constData(), size_t(value.size()));
}

bool KLTransfer::addFilePart(const QByteArray& name, const QByteArray& path, const QByteArray& fileName)
{
    if (!m_curl)
        return false;
    if (!m_mime) {
        m_mime = curl_mime_init(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, m_mime);
    }
    curl_mimepart* part = curl_mime_addpart(m_mime);
    curl_mime_name(part, name.constData());
    if (curl_mime_filedata(part, path.constData()) != CURLE_OK)
        return false;
    curl_mime_filename(part, fileName.constData());
    return true;
}

void KLTransfer::useTls()
{
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString bundle = DeployConfig::instance().caBundle();
    if (!bundle.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, QFile::encodeName(bundle).constData());
}

void KLTransfer::setBasicAuth(const QByteArray& user, const QByteArray& password)
{
    if (!m_curl)
        return;
    // Separate options, so a ':' in the account name cannot shift the split.
    curl_easy_setopt(m_curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, password.constData());
}

void KLTransfer::setProxy(const QString& qsAddr, const QString& qsPort)
{
    if (!m_curl)
        return;
    const QByteArray proxy
        = (QStringLiteral("http://") + QStringLiteral("%1:%2").arg(qsAddr, qsPort)).toLocal8Bit();
    curl_easy_setopt(m_curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy.constData());
    // Hosts listed in the environment's no_proxy must not bypass it.
    curl_easy_setopt(m_curl, CURLOPT_NOPROXY, "");
}

void KLTransfer::writeToFile(const QString& qsPath, FileMode mode)
{
    if (!m_curl)
        return;
    m_filePath = qsPath;
    m_fileMode = mode;
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &KLTransfer::toFile);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
}

void KLTransfer::hashBody(QCryptographicHash::Algorithm algorithm)
{
    m_hash.reset(new QCryptographicHash(algorithm));
}

QByteArray KLTransfer::bodyHash() const
{
    return m_hash ? m_hash->result() : QByteArray();
}

void KLTransfer::received(const char* data, size_t bytes)
{
    m_bodyBytes += qint64(bytes);
    if (m_hash)
        m_hash->addData(data, int(bytes));
}

void KLTransfer::discardBody()
{
    if (m_curl)
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &KLTransfer::discard);
}

void KLTransfer::setProgress(std::function<bool(double, double, double, double)> progressFn)
{
    if (!m_curl)
        return;
    m_progress = std::move(progressFn);
}

void KLTransfer::setBufferSizes(long nReceive, long nSend)
{
    if (!m_curl)
        return;
    if (nReceive > 0)
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, nReceive);
    if (nSend > 0)
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD_BUFFERSIZE, nSend);
}

bool KLTransfer::perform()
{
    if (!m_curl)
        return false;
    m_clock.start();
    m_lastMoved = -1;
    m_sends = 0;
    m_resendRefused = false;
    ThreadConnections& connections = threadConnections();
    CURLM* multi = m_reuse ? connections.take() : nullptr;
    if (multi) {
        m_code = performIn(multi);
        connections.release();
    } else {
        m_code = curl_easy_perform(m_curl);
    }
    closeFile();
    if (m_code != CURLE_OK)
        return false;
    return curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_status) == CURLE_OK;
}

CURLcode KLTransfer::performIn(CURLM* multi)
{
    if (curl_multi_add_handle(multi, m_curl) != CURLM_OK)
        return curl_easy_perform(m_curl);
    CURLcode result = CURLE_SEND_ERROR;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_curl) {
                result = msg->data.result;
                done = true;
            }
        }
        // A second at most, so the stall watch in the progress callback runs.
        if (!done && (running == 0 || curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK))
            break;
    }
    curl_multi_remove_handle(multi, m_curl);
    return result;
}

long KLTransfer::receivedStatus() const
{
    long code = 0;
    if (!m_curl || curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        return 0;
    return code;
}

size_t KLTransfer::collect(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<KLTransfer*>(self);
    const size_t bytes = size * count;
    if (qint64(t->m_body.size()) + qint64(bytes) > kMaxBody) {
        t->m_overflow = true;
        return 0;
    }
    t->m_body.append(data, int(bytes));
    t->received(data, bytes);
    return bytes;
}

size_t KLTransfer::toFile(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<KLTransfer*>(self);
    const size_t bytes = size * count;
    if (!t->m_file.isOpen()) {
        if (t->m_fileFailed)
            return 0;
        t->m_file.setFileName(t->m_filePath);
        // A reserved file is opened without truncation: on ext4 truncating
        // (even an empty file) makes close() start writing back the whole
        // body, which held every finished download up. ReadWrite, since
        // QFile truncates a file opened WriteOnly.
        const QIODevice::OpenMode mode = t->m_fileMode == FileMode::Reserved
            ? QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered
            : QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
        if (!t->m_file.open(mode)) {
            t->m_fileFailed = true;
            return 0;
        }
        t->m_fileWasOpen = true;
    }
    const qint64 written = t->m_file.write(data, qint64(bytes));
    if (written != qint64(bytes)) {
        t->m_fileFailed = true;
        return 0;
    }
    t->received(data, bytes);
    return bytes;
}

size_t KLTransfer::discard(char* data, size_t size, size_t count, void* self)
{
    static_cast<KLTransfer*>(self)->received(data, size * count);
    return size * count;
}

int KLTransfer::progress(
    void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* t = static_cast<KLTransfer*>(self);
    const qint64 now = t->m_clock.elapsed();
    const qint64 moved = qint64(dlNow) + qint64(ulNow);
    if (moved != t->m_lastMoved) {
        t->m_lastMoved = moved;
        t->m_lastMoveMs = now;
    } else if (t->m_stallMs > 0 && now - t->m_lastMoveMs >= t->m_stallMs) {
        return 1;
    }
    if (!t->m_progress)
        return 0;
    return t->m_progress(double(dlTotal), double(dlNow), double(ulTotal), double(ulNow)) ? 0 : 1;
}

void KLTransfer::closeFile()
{
    if (m_file.isOpen())
        m_file.close();
}
