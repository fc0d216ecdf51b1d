/*
 * Implements the client for the storage service's HTTP API. Most requests build a local
 * KLTransfer, send it, and decode the JSON reply through KLReply. The shared call() path adds the
 * base host, marks actions that are not repeatable as send-once, parses the reply, and on a
 * rejected token signs in again through GetToken with the saved account. Credentials and pending
 * cancels sit behind their own mutexes, and progress callbacks forward to an optional sink and
 * consume a pending cancel to abort. Folder walks can be fed by ListingPrefetch workers, uploads
 * sign a form before posting to the store, and downloads land in a reserved temporary file that is
 * checked against the listing.
 */
#include "KLApiClient.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>

#include <json/value.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "InFlightFiles.h"
#include "KLReplyDecoder.h"
#include "KLSignature.h"
#include "KLTransfer.h"
#include "KLTransferSink.h"

namespace {
// Only warnings and above show by default; the qCDebug lines appear once keldo.api debug output is
// enabled through Qt's logging rules.
Q_LOGGING_CATEGORY(lcApi, "keldo.api", QtWarningMsg)
} // namespace

// One name/value form field of a request, in the bytes exactly as sent.
struct KLField {
    QByteArray name;
    QByteArray value;
};

namespace {

// Passed to setTimeout for quick exchanges: server time, sign-in, the upload report and the proxy
// test.
constexpr long kShortTimeout = 3000;
// The limit for the store POST that carries a whole file.
constexpr long kStoreTimeout = 150000;
// Large transfer buffers keep a 1 GiB body moving at loopback speed.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kSendBuffer = 2 * 1024 * 1024;
// The walk from the starting folder (depth 0) returns NoReply once it goes deeper than this.
constexpr int kMaxFolderDepth = 1000;

// u8 sends text as UTF-8 and l8 in the local 8-bit encoding; each request picks one per field, and
// the choice is kept field by field.
QByteArray u8(const QString& qs)
{
    return qs.toUtf8();
}

QByteArray l8(const QString& qs)
{
    return qs.toLocal8Bit();
}

// Forty hexadecimal digits: a digest worth comparing.
bool isSha1Text(const QString& qs)
{
    // Any other length, empty included, means no usable digest, so the download is not hashed.
    if (qs.size() != 40)
        return false;
    for (const QChar c : qs) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QString apiBase()
{
    // Plain http base for ordinary API calls; sign-in uses the secure host instead.
    return QStringLiteral("http://") + DeployConfig::instance().apiHost();
}

QByteArray microblogUrl(const char* query)
{
    const DeployConfig& deploy = DeployConfig::instance();
    // Each query ends with "source=", so appending the configured source completes that parameter.
    return (QStringLiteral("https://") + deploy.microblogProxyHost() + QLatin1String(query)
        + deploy.microblogSource())
        .toLocal8Bit();
}

} // namespace

KLApiClient& KLApiClient::instance()
{
    // curl_global_init runs exactly once, before the first client is built. The function-local
    // static is then constructed once even with concurrent first calls, and its destructor calls
    // curl_global_cleanup at exit.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
    static KLApiClient client;
    return client;
}

KLApiClient::KLApiClient() = default;

KLApiClient::~KLApiClient()
{
    curl_global_cleanup();
}

// ---------------------------------------------------------------- state

QByteArray KLApiClient::Token() const
{
    // The token and uid sit under m_credLock because listing workers and transfers on other
    // threads read them while ReLogin may replace them.
    QMutexLocker locker(&m_credLock);
    return m_token;
}

QByteArray KLApiClient::Uid() const
{
    QMutexLocker locker(&m_credLock);
    return m_uid;
}

QString KLApiClient::Host() const
{
    // Read from the deployment settings on each call rather than held here.
    return DeployConfig::instance().apiHost();
}

void KLApiClient::setCredentials(const QByteArray& token, const QByteArray& uid)
{
    QMutexLocker locker(&m_credLock);
    m_token = token;
    m_uid = uid;
}

void KLApiClient::ReLogin()
{
    const AppSettings& settings = AppSettings::instance();
    qCDebug(lcApi) << "token rejected, signing in again";
    // Signs in with the saved account name and password. GetToken replaces the stored token and
    // uid unless it gets NoReply, so a network failure keeps the old pair.
    GetToken(settings.AccountName().toLocal8Bit(), settings.Password().toLocal8Bit());
}

bool KLApiClient::takeCancel(std::set<QString>& keys, const QString& qsKey)
{
    // Removes the key and reports whether it was there, so a pending cancel aborts one progress
    // check and is then spent. Because the keys are a set, two cancels of the same key before a
    // check count as one.
    QMutexLocker locker(&m_cancelLock);
    auto it = keys.find(qsKey);
    if (it == keys.end())
        return false;
    keys.erase(it);
    return true;
}

void KLApiClient::CancelUpload(const QString& qsKey)
{
    QMutexLocker locker(&m_cancelLock);
    m_uploadCancels.insert(qsKey);
}

void KLApiClient::CancelDownload(const QString& qsKey)
{
    QMutexLocker locker(&m_cancelLock);
    m_downloadCancels.insert(qsKey);
}

bool KLApiClient::IsUploadCancelPending(const QString& qsKey) const
{
    // Looks without consuming, unlike takeCancel.
    QMutexLocker locker(&m_cancelLock);
    return m_uploadCancels.count(qsKey) > 0;
}

bool KLApiClient::IsDownloadCancelPending(const QString& qsKey) const
{
    QMutexLocker locker(&m_cancelLock);
    return m_downloadCancels.count(qsKey) > 0;
}

void KLApiClient::SetTransferSink(KLTransferSink* sink)
{
    // The sink is loaded on every progress callback, so a new sink, or nullptr, takes effect at
    // the next report.
    m_sink.store(sink);
}

bool KLApiClient::UploadProgress(const QString& qsKey, double dTotal, double dDone)
{
    // With a total of zero (size not known yet) nothing is reported, but the cancel check still
    // runs. For example, 256 of 1024 bytes reports 0.25 with the text "1024".
    if (dTotal != 0.0) {
        const float fraction = float(dDone / dTotal);
        if (KLTransferSink* sink = m_sink.load())
            sink->ReportUploadProgress(qsKey, fraction, QStringLiteral("%1").arg(qint64(dTotal)));
    }
    // Returning false asks the transfer to abort; the cancel that caused it is used up here.
    return !takeCancel(m_uploadCancels, qsKey);
}

bool KLApiClient::DownloadProgress(const QString& qsKey, double dTotal, double dDone)
{
    if (dTotal != 0.0) {
        const float fraction = float(dDone / dTotal);
        if (KLTransferSink* sink = m_sink.load())
            sink->ReportDownloadProgress(qsKey, fraction, KLReply::DownloadSizeText(dTotal));
    }
    return !takeCancel(m_downloadCancels, qsKey);
}

// ---------------------------------------------------------------- transport

namespace {
// Actions that only read, or (signing an upload form) leave nothing behind
// when done twice: libcurl may send these again on a new connection.
bool repeatable(const QString& qsPath)
{
    // Takes the value of the first a= parameter. Example: "/?m=file&a=hot" yields "hot", which may
    // be sent again. A path without a= captures nothing and matches no entry, so it is sent once,
    // as are upload_back and every change.
    static const QRegularExpression action(QStringLiteral("[?&]a=([^&]*)"));
    static const QStringList kRepeatable { QStringLiteral("getlist"), QStringLiteral("get_quota"),
        QStringLiteral("get_file_info"), QStringLiteral("get_file_info_anon"), QStringLiteral("get_list"),
        QStringLiteral("getList"), QStringLiteral("hot"), QStringLiteral("upload_sign") };
    return kRepeatable.contains(action.match(qsPath).captured(1));
}
} // namespace

// Returns NoReply for a failed transfer, an empty body or JSON that does not parse, and otherwise
// the reply's own error code. On TokenRejected with bReLogin set it signs in again, but still
// returns TokenRejected, so the caller must repeat the request itself.
int KLApiClient::call(
    const QString& qsPath, const QList<KLField>& fields, bool bReLogin, Json::Value& root, long nTimeout)
{
    KLTransfer transfer;
    if (!transfer.valid())
        return NoReply;
    // A path that starts with "http" is a full URL and is used as is; any other path gets the
    // plain base host.
    const QString url = qsPath.startsWith(QLatin1String("http")) ? qsPath : apiBase() + qsPath;
    transfer.setUrl(u8(url));
    for (const KLField& field : fields)
        transfer.addField(field.name, field.value);
    // A timeout of 0 or less leaves the transfer's own default.
    if (nTimeout > 0)
        transfer.setTimeout(nTimeout);
    if (!repeatable(qsPath))
        transfer.sendOnce();
    if (!transfer.perform() || transfer.body().isEmpty()) {
        if (transfer.resendRefused())
            qCWarning(lcApi) << "connection lost before the reply, not sent again:" << qsPath;
        else
            qCDebug(lcApi) << "no reply from" << qsPath << transfer.code();
        return NoReply;
    }
    if (!KLReply::Parse(transfer.body(), root))
        return NoReply;
    const int result = KLReply::ErrCode(root);
    if (result == TokenRejected && bReLogin)
        ReLogin();
    return result;
}

// ---------------------------------------------------------------- sign-in

int KLApiClient::GetNowTime(qint64& nSeconds)
{
    KLTransfer transfer;
    if (!transfer.valid())
        return NoReply;
    // Asked on the plain host with the short limit; any status other than 200 counts as NoReply.
    transfer.setUrl(u8(apiBase() + QStringLiteral("/?a=get_now_time")));
    transfer.setTimeout(kShortTimeout);
    if (!transfer.perform() || transfer.status() != 200)
        return NoReply;
    return KLReply::DecodeNowTime(transfer.body(), nSeconds);
}

int KLApiClient::GetToken(const QByteArray& account, const QByteArray& password)
{
    KLTransfer transfer;
    if (!transfer.valid())
        return NoReply;

    qint64 nTime = 0;
    // If the server's time cannot be had, the local clock is used for the signature instead.
    if (GetNowTime(nTime) != 0)
        nTime = QDateTime::currentSecsSinceEpoch();
    const QByteArray time = QByteArray::number(nTime);
    // The signature covers account, password and this exact time string, which is also sent as the
    // time field.
    const QByteArray signature = KLSign::Sign(KLSign::BaseString(account, password, time));

    transfer.addField("account", account);
    transfer.addField("password", password);
    transfer.addField("appkey", KLSign::kAppKey);
    transfer.addField("time", time);
    transfer.addField("signature", signature);
    // app_type is sent only for account type 0.
    if (AppSettings::instance().AccountType() == 0)
        transfer.addField("app_type", KLSign::kAppType);

    // Sign-in alone goes over TLS to the secure host.
    transfer.setUrl(u8(QStringLiteral("https://") + DeployConfig::instance().secureApiHost()
        + QStringLiteral("/?m=auth&a=get_token")));
    transfer.useTls();
    transfer.setTimeout(kShortTimeout);
    if (!transfer.perform() || transfer.body().isEmpty()) {
        qCDebug(lcApi) << "sign-in failed" << transfer.code();
        return NoReply;
    }
    QByteArray token;
    QByteArray uid;
    const int result = KLReply::DecodeToken(transfer.body(), token, uid);
    // Any decoded reply, even an error code, replaces the stored credentials; only NoReply keeps
    // the old ones.
    if (result != NoReply)
        setCredentials(token, uid);
    return result;
}

// ---------------------------------------------------------------- listing

namespace {
// Shared by every walk and read once at the start of each GetDirList, so a change applies to the
// next walk, not to one already running.
std::atomic<int> g_listingParallelism { KLApiClient::kDefaultListingParallelism };
}

// Lists folders ahead of a depth-first walk on a few threads. The walk itself
// stays sequential and takes each folder's listing from here when it gets to
// it, so its records, their order, its cycle handling and its first error
// are those of the plain walk; the workers only guess which folders it will
// want next (the subfolders of every listing, first child first) and list
// each folder at most once.
class ListingPrefetch {
public:
    // Folders in walked are never listed: the walk does not enter them.
    ListingPrefetch(KLApiClient& api, int nWorkers, const QSet<QString>& walked)
        : m_api(api)
    {
        // Folders already walked start as Done, so workers never queue them from a listing that
        // names them.
        for (const QString& id : walked)
            m_slots[id].state = Slot::Done;
        // The workers start at once and sleep on m_wake until take() or a listing queues a folder.
        for (int i = 0; i < nWorkers; ++i)
            m_workers.emplace_back([this] { work(); });
    }
    // m_stop is set under the lock so that a worker's wait predicate cannot miss it. A worker busy
    // listing finishes that call and returns at its next wait.
    ~ListingPrefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        // Listings in flight end on their own time limits.
        for (std::thread& t : m_workers)
            t.join();
    }
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    // The folder's listing, waiting for it; listed now if nobody has yet.
    int take(const QString& qsDirId, QList<FileInfo>& entries)
    {
        // An Unasked folder becomes Queued and goes to the front of the urgent line. A Queued one
        // is pushed there again, and its older copy in m_ahead is skipped later by popLocked. A
        // Running or Done folder needs no request, only the wait. The entries are swapped out, so
        // each listing is handed over once.
        std::unique_lock<std::mutex> lock(m_lock);
        Slot& slot = m_slots[qsDirId];
        if (slot.state == Slot::Unasked) {
            slot.state = Slot::Queued;
            m_urgent.push_front(qsDirId);
            m_wake.notify_one();
        } else if (slot.state == Slot::Queued) {
            m_urgent.push_front(qsDirId);
            m_wake.notify_one();
        }
        // notify_all on m_done wakes every waiting take(); each rechecks only its own folder.
        m_done.wait(lock, [&] { return m_slots[qsDirId].state == Slot::Done; });
        Slot& done = m_slots[qsDirId];
        entries.swap(done.entries);
        return done.result;
    }

private:
    struct Slot {
        // The state only moves forward: Unasked, Queued, Running, Done.
        enum State { Unasked, Queued, Running, Done } state = Unasked;
        int result = 0;
        QList<FileInfo> entries;
    };

    // Urgent requests come before guesses. Entries whose slot is no longer Queued are dropped: a
    // folder queued as a guess and then asked for urgently is popped from m_urgent first and
    // marked Running, and its later copy in m_ahead is then discarded. This runs inside the wait
    // predicate, with m_lock held.
    bool popLocked(QString& id)
    {
        for (std::deque<QString>* q : { &m_urgent, &m_ahead }) {
            while (!q->empty()) {
                id = q->front();
                q->pop_front();
                // A folder asked for urgently is also still in the guesses.
                if (m_slots[id].state == Slot::Queued)
                    return true;
            }
        }
        return false;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            QString id;
            // Once m_stop is set the worker returns even when work is still queued.
            m_wake.wait(lock, [&] { return m_stop || popLocked(id); });
            if (m_stop)
                return;
            m_slots[id].state = Slot::Running;
            // The lock is dropped for the network call, so take() and the other workers go on
            // meanwhile.
            lock.unlock();
            QList<FileInfo> entries;
            // No sign-in again from here: the walk does that once, when it
            // meets the refusal where the plain walk would.
            const int result = m_api.ListFolderOnce(id, entries);
            lock.lock();
            Slot& slot = m_slots[id];
            slot.state = Slot::Done;
            slot.result = result;
            // A failed listing queues nothing; its code reaches the walk, which stops there.
            if (result == 0) {
                // The first subfolder ends up first in line, as the walk goes.
                for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
                    if (!it->isDir)
                        continue;
                    Slot& sub = m_slots[it->id];
                    if (sub.state == Slot::Unasked) {
                        sub.state = Slot::Queued;
                        m_ahead.push_front(it->id);
                    }
                }
            }
            slot.entries.swap(entries);
            m_done.notify_all();
            // m_wake is woken as well, because the new guesses give idle workers something to
            // list.
            m_wake.notify_all();
        }
    }

    KLApiClient& m_api;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    struct Hash {
        size_t operator()(const QString& qs) const { return qHash(qs); }
    };
    // Not a QHash: a slot's address must survive later insertions.
    std::unordered_map<QString, Slot, Hash> m_slots;
    std::deque<QString> m_urgent;
    std::deque<QString> m_ahead;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

void KLApiClient::SetListingParallelism(int nListings)
{
    // Clamped to 1..kMaxListingParallelism: 0 becomes 1, and anything above the maximum becomes
    // the maximum.
    g_listingParallelism.store(qBound(1, nListings, kMaxListingParallelism));
}

int KLApiClient::ListingParallelism()
{
    return g_listingParallelism.load();
}

int KLApiClient::GetDirList(
    const QString& qsDirId, FileInfoMap& items, ChildIdMap& children, QMutex* childLock)
{
    // With nothing walked yet, every folder may be entered.
    return GetDirList(qsDirId, items, children, childLock, QSet<QString>());
}

int KLApiClient::GetDirList(
    const QString& qsDirId, FileInfoMap& items, ChildIdMap& children, QMutex* childLock, QSet<QString> walked)
{
    const int parallel = ListingParallelism();
    // With parallelism 1 the walk lists each folder itself, on this thread.
    if (parallel <= 1)
        return listFolder(qsDirId, items, children, childLock, walked, 0, nullptr);
    QSet<QString> skipped = walked;
    // The starting folder is taken out of the skip set because the walk asks for it first through
    // take(); marked Done it would come back as an empty listing.
    skipped.remove(qsDirId);
    // The prefetcher lives only for this walk; its destructor joins the workers before GetDirList
    // returns.
    ListingPrefetch prefetch(*this, parallel, skipped);
    return listFolder(qsDirId, items, children, childLock, walked, 0, &prefetch);
}

int KLApiClient::ListFolder(const QString& qsDirId, QList<FileInfo>& entries)
{
    // ListFolder may sign in again on a refused token; ListFolderOnce never does, which is what
    // the workers need.
    return listOne(qsDirId, entries, true);
}

int KLApiClient::ListFolderOnce(const QString& qsDirId, QList<FileInfo>& entries)
{
    return listOne(qsDirId, entries, false);
}

int KLApiClient::listOne(const QString& qsDirId, QList<FileInfo>& entries, bool bReLogin)
{
    Json::Value root;
    const int result = call(QStringLiteral("/index.php?m=dir&a=getlist"),
        { { "token", Token() }, { "dir_id", l8(qsDirId) } }, bReLogin, root);
    // entries are replaced only on success and left as they were otherwise.
    if (result == 0)
        entries = KLReply::DirEntries(root);
    return result;
}

int KLApiClient::listFolder(const QString& qsDirId, FileInfoMap& items, ChildIdMap& children,
    QMutex* childLock, QSet<QString>& visited, int nDepth, ListingPrefetch* prefetch)
{
    // Deeper than kMaxFolderDepth below the start, the whole walk fails with NoReply.
    if (nDepth > kMaxFolderDepth)
        return NoReply;
    // Marked before listing, so a folder that lists itself among its children is not entered
    // again.
    visited.insert(qsDirId);
    QList<FileInfo> entries;
    const int result = prefetch ? prefetch->take(qsDirId, entries) : ListFolder(qsDirId, entries);
    // Workers never sign in again, so the walk does it once here on a refused token; the refusal
    // still ends this walk.
    if (prefetch && result == TokenRejected)
        ReLogin();
    if (result != 0)
        return result;
    for (const FileInfo& info : entries) {
        {
            // childLock guards the shared children map while the walk appends to it.
            QMutexLocker locker(childLock);
            // Grouped under the entry's own parentId as the reply gives it, not under qsDirId.
            children[info.parentId].append(info.id);
        }
        // A folder listed inside its own subtree is recorded but not walked twice.
        if (info.isDir && !visited.contains(info.id)) {
            // The first failing subfolder ends the whole walk and its code goes up. Records
            // already added stay in items, but the folder whose subtree failed is not added.
            const int sub = listFolder(info.id, items, children, childLock, visited, nDepth + 1, prefetch);
            if (sub != 0)
                return sub;
        }
        // A record already held keeps its place; one search finds both the
        // answer and the spot to insert at.
        const auto at = items.lowerBound(info.id);
        if (at == items.end() || at.key() != info.id)
            items.insert(at, info.id, info);
    }
    return 0;
}

int KLApiClient::GetQuota(quint64& nUsed, quint64& nTotal)
{
    Json::Value root;
    const int result
        = call(QStringLiteral("/index.php?m=file&a=get_quota"), { { "token", Token() } }, true, root);
    // Any decoded reply is read for the quota, even one with an error code; only NoReply leaves
    // nUsed and nTotal untouched.
    if (result != NoReply)
        KLReply::Quota(root, nUsed, nTotal);
    return result;
}

// ---------------------------------------------------------------- changes

int KLApiClient::CreateDir(
    const QString& qsPath, const QString& qsParentName, const QString& qsParentId, QString& qsNewDirId)
{
    // Only the text after the last '/' is sent as the new name; a path without '/' is sent whole.
    const QString name = qsPath.mid(qsPath.lastIndexOf(QLatin1Char('/')) + 1);
    Json::Value root;
    const int result = call(QStringLiteral("/?m=dir&a=create_dir"),
        { { "token", Token() }, { "create_name", u8(name) }, { "parent_name", u8(qsParentName) },
            { "parent_id", l8(qsParentId) } },
        true, root);
    // The new id is read from every decoded reply, even one with an error code, and may come back
    // empty.
    if (result != NoReply)
        qsNewDirId = KLReply::Local8(KLReply::Member(KLReply::Member(root, "data"), "dir_id"));
    return result;
}

int KLApiClient::RenameDir(const QString& qsDirId, const QString& qsNewName)
{
    Json::Value root;
    return call(QStringLiteral("/index.php?m=dir&a=rename_dir"),
        { { "token", Token() }, { "dir_id", u8(qsDirId) }, { "new_name", u8(qsNewName) } }, true, root);
}

int KLApiClient::MoveDir(QString& qsDirId, const QString& qsNewName, const QString& qsNewParentId)
{
    Json::Value root;
    const int result = call(QStringLiteral("/index.php?m=dir&a=move_dir"),
        { { "token", Token() }, { "dir_id", u8(qsDirId) }, { "new_name", u8(qsNewName) },
            { "to_parent_id", u8(qsNewParentId) } },
        true, root);
    // The caller's id is replaced only when the reply carries a non-empty new one.
    if (result != NoReply) {
        const Json::Value& id = KLReply::Member(KLReply::Member(root, "data"), "dir_id");
        if (KLReply::HasText(id))
            qsDirId = KLReply::Local8(id);
    }
    return result;
}

int KLApiClient::DeleteDir(const QString& qsDirId)
{
    Json::Value root;
    return call(QStringLiteral("/index.php?m=dir&a=delete_dir"),
        { { "token", Token() }, { "dir_id", u8(qsDirId) } }, true, root);
}

int KLApiClient::RenameFile(const QString& qsFileId, const QString& qsNewName)
{
    Json::Value root;
    return call(QStringLiteral("/index.php?m=file&a=rename_file"),
        { { "token", Token() }, { "fid", u8(qsFileId) }, { "new_name", u8(qsNewName) } }, true, root);
}

int KLApiClient::MoveFile(QString& qsFileId, const QString& qsNewName, const QString& qsToDirId)
{
    Json::Value root;
    const int result = call(QStringLiteral("/index.php?m=file&a=move_file"),
        { { "token", Token() }, { "fid", u8(qsFileId) }, { "new_name", u8(qsNewName) },
            { "to_dir_id", u8(qsToDirId) } },
        true, root);
    // As in MoveDir, the file id changes only when the reply names a new one.
    if (result != NoReply) {
        const Json::Value& id = KLReply::Member(KLReply::Member(root, "data"), "fid");
        if (KLReply::HasText(id))
            qsFileId = KLReply::Local8(id);
    }
    return result;
}

int KLApiClient::DeleteFile(const QString& qsFileId)
{
    Json::Value root;
    return call(QStringLiteral("/index.php?m=file&a=delete_file"),
        { { "token", Token() }, { "fid", l8(qsFileId) } }, true, root);
}

// ---------------------------------------------------------------- upload

int KLApiClient::UploadSign(const QString& qsLocalPath, SignedForm& form)
{
    Json::Value root;
    // Asked without signing in again. Any reply other than NoReply, error codes included, goes to
    // SignForm, whose result is returned.
    const int result = call(QStringLiteral("/?m=file&a=upload_sign"),
        { { "token", Token() }, { "file_name", u8(QFileInfo(qsLocalPath).fileName()) } }, false, root);
    if (result == NoReply)
        return result;
    return KLReply::SignForm(root, form);
}

int KLApiClient::UploadFile(SignedForm form, const QString& qsDirId, QString& qsPath, QString& qsFileId,
    QString& qsSha1, QString& qsSize, QString& qsLtime, const QString& qsTaskKey)
{
    const QString postUrl = form.value(QStringLiteral("post_url"));
    // Unless the form sets its own value, the store is told to answer 201, the only status
    // accepted below.
    if (!form.contains(QStringLiteral("success_action_status")))
        form.insert(QStringLiteral("success_action_status"), QStringLiteral("201"));
    // The store key is read before posting and is passed on to the upload report.
    const QString key = form.value(QStringLiteral("key"));

    const int status = PostToStore(postUrl, form, qsPath, qsTaskKey);
    // Any other status, NoReply included, ends the upload before the report.
    if (status != 201)
        return status;

    // A full http URL on the API host, which call() uses as given; upload_back is not repeatable,
    // so it is sent once.
    const QString backUrl = QStringLiteral("http://") + QStringLiteral("%1").arg(Host())
        + QStringLiteral("//?m=file&a=upload_back");
    // bOverwrite false sends fover=rename.
    return UploadBack(backUrl, qsDirId, qsPath, key, false, qsFileId, qsSha1, qsSize, qsLtime);
}

int KLApiClient::PostToStore(
    const QString& qsUrl, const SignedForm& form, const QString& qsLocalPath, const QString& qsTaskKey)
{
    KLTransfer transfer;
    transfer.ownConnection();
    if (!transfer.valid())
        return NoReply;
    const QFileInfo local(qsLocalPath);
    // A missing or unreadable local file fails before anything is sent.
    if (!local.isFile() || !local.isReadable())
        return NoReply;

    for (auto it = form.constBegin(); it != form.constEnd(); ++it)
        transfer.addField(l8(it.key()), l8(it.value()));
    QString display = local.fileName();
    // fileName() strips only '/', so any text up to a last backslash is dropped as well;
    // "a\\b.txt" is sent as "b.txt".
    const int slash = display.lastIndexOf(QLatin1Char('\\'));
    if (slash >= 0)
        display = display.mid(slash + 1);
    if (!transfer.addFilePart("file", QFile::encodeName(qsLocalPath), u8(display)))
        return NoReply;

    transfer.setUrl(u8(qsUrl));
    transfer.setTimeout(kStoreTimeout);
    transfer.setBufferSizes(0, kSendBuffer);
    // Progress and cancels use the task key, or the local path when there is none; CancelUpload
    // must be called with the same key.
    const QString key = qsTaskKey.isEmpty() ? qsLocalPath : qsTaskKey;
    transfer.setProgress([this, key](double, double, double ulTotal, double ulNow) {
        return UploadProgress(key, ulTotal, ulNow);
    });
    if (!transfer.perform()) {
        qCDebug(lcApi) << "store POST failed" << transfer.code();
        return NoReply;
    }
    // The raw HTTP status is returned; UploadFile accepts only 201.
    return int(transfer.status());
}

int KLApiClient::UploadBack(const QString& qsUrl, const QString& qsDirId, QString& qsPath,
    const QString& qsKey, bool bOverwrite, QString& qsFileId, QString& qsSha1, QString& qsSize,
    QString& qsLtime)
{
    Json::Value root;
    // The upload report uses the short limit.
    const int result = call(qsUrl,
        { { "token", Token() }, { "dir_id", u8(qsDirId) }, { "file_name", u8(QFileInfo(qsPath).fileName()) },
            { "key", u8(qsKey) }, { "fover", bOverwrite ? QByteArray("yes") : QByteArray("rename") } },
        true, root, kShortTimeout);
    // The outputs are filled only on success.
    if (result == 0)
        KLReply::UploadBackData(root, qsPath, qsFileId, qsSha1, qsSize, qsLtime);
    return result;
}

// ---------------------------------------------------------------- download

int KLApiClient::GetFileInfo(const QString& qsFileId, QString& qsUrl)
{
    Json::Value root;
    const int result = call(QStringLiteral("/?m=file&a=get_file_info"),
        { { "token", Token() }, { "fid", l8(qsFileId) } }, true, root);
    if (result == 0)
        qsUrl = QStringLiteral("%1").arg(
            KLReply::Local8(KLReply::Member(KLReply::Member(root, "data"), "s3_url")));
    return result;
}

int KLApiClient::GetFileInfoAnon(const QString& qsFileId, const QString& qsOwnerUid, QString& qsUrl)
{
    Json::Value root;
    const int result = call(QStringLiteral("/?m=file&a=get_file_info_anon"),
        { { "token", Token() }, { "uid", l8(qsOwnerUid) }, { "fid", l8(qsFileId) } }, true, root);
    if (result == 0)
        qsUrl = QStringLiteral("%1").arg(
            KLReply::Local8(KLReply::Member(KLReply::Member(root, "data"), "s3_url")));
    return result;
}

int KLApiClient::DownloadFile(const QString& qsUrl, QString& qsFolder, const QString& qsFileName,
    const QString& qsTaskKey, qint64 nExpectedSize, const QString& qsExpectedSha1)
{
    KLTransfer transfer;
    transfer.ownConnection();
    if (!transfer.valid())
        return NoReply;

    // A fresh name, so that no existing file, and no concurrent download into
    // the same folder, is ever overwritten; recorded, so that a program
    // ending mid-transfer can remove it.
    QString tmpPath;
    // A fresh temporary name is reserved in the target folder, and qsFolder comes back holding
    // that path, which tells the caller where the body was written.
    const bool reserved = InFlightFiles::Create(qsFolder, tmpPath);
    qsFolder = tmpPath;
    if (!reserved)
        return TransferFailed;

    transfer.setUrl(l8(qsUrl));
    // The body goes into the file just reserved.
    transfer.writeToFile(tmpPath, KLTransfer::FileMode::Reserved);
    // No cap on the whole download: it would fail every large file on a slow
    // link, and a retry starts from zero. A stalled one fails on the
    // transfer's stall limit.
    transfer.setBufferSizes(kReceiveBuffer, 0);
    // The body is hashed only when the caller gave a 40-digit hex digest.
    const bool checkSha1 = isSha1Text(qsExpectedSha1);
    if (checkSha1)
        transfer.hashBody(QCryptographicHash::Sha1);
    // Progress and cancels use the task key, or the file name when there is none; CancelDownload
    // must be called with the same key.
    const QString key = qsTaskKey.isEmpty() ? qsFileName : qsTaskKey;
    transfer.setProgress([this, key](double dlTotal, double dlNow, double, double) {
        return DownloadProgress(key, dlTotal, dlNow);
    });
    const bool ok = transfer.perform();
    // A transfer that never created the file releases its reservation here.
    if (!transfer.fileCreated())
        InFlightFiles::Discard(tmpPath);
    if (!ok) {
        qCDebug(lcApi) << "download failed" << transfer.code();
        return TransferFailed;
    }
    const int status = int(transfer.status());
    // Any status other than 200 is returned as is.
    if (status != 200)
        return status;
    // A reply cut short without a length, an error page or an empty body
    // all come with status 200: only the listing's size and digest tell.
    const bool sizeWrong = nExpectedSize >= 0 && transfer.bodyBytes() != nExpectedSize;
    // toHex yields lowercase digits, and the expected digest is lowercased too, so an uppercase
    // digest still matches.
    const bool sha1Wrong = checkSha1 && transfer.bodyHash().toHex() != qsExpectedSha1.toLatin1().toLower();
    if (sizeWrong || sha1Wrong) {
        qCDebug(lcApi) << "download does not match the listing:" << transfer.bodyBytes() << "of"
                       << nExpectedSize << "bytes" << (sha1Wrong ? "wrong sha1" : "");
        InFlightFiles::Discard(tmpPath);
        return TransferFailed;
    }
    return status;
}

// ---------------------------------------------------------------- recycle bin

int KLApiClient::GetRecycleList(
    const QString& qsPage, const QString& qsPageSize, ListItemMap& items, QStringList& ids)
{
    Json::Value root;
    const int result = call(QStringLiteral("/?m=recycle&a=get_list"),
        { { "token", Token() }, { "page_size", l8(qsPageSize) }, { "page", l8(qsPage) } }, false, root);
    // Any decoded reply is read into items and ids, even one with an error code.
    if (result != NoReply)
        KLReply::RecycleList(root, items, ids);
    return result;
}

int KLApiClient::RecycleDeleteDir(const QString& qsDirId)
{
    Json::Value root;
    return call(QStringLiteral("/?m=recycle&a=delete_dir"),
        { { "token", Token() }, { "dir_id", u8(qsDirId) } }, true, root);
}

int KLApiClient::RecycleDeleteFile(const QString& qsFileId)
{
    Json::Value root;
    return call(QStringLiteral("/?m=recycle&a=delete_file"),
        { { "token", Token() }, { "fid", u8(qsFileId) } }, false, root);
}

int KLApiClient::RestoreDir(const QString& qsDirId)
{
    Json::Value root;
    return call(QStringLiteral("/?m=recycle&a=restore_dir"),
        { { "token", Token() }, { "dir_id", u8(qsDirId) } }, true, root);
}

int KLApiClient::RestoreFile(const QString& qsFileId)
{
    Json::Value root;
    return call(QStringLiteral("/?m=recycle&a=restore_file"),
        { { "token", Token() }, { "fid", u8(qsFileId) } }, true, root);
}

int KLApiClient::TruncateRecycle()
{
    Json::Value root;
    return call(QStringLiteral("/?m=recycle&a=truncate_recycle"), { { "token", Token() } }, false, root);
}

// ---------------------------------------------------------------- catalogue

int KLApiClient::GetCateList(const QString& qsParentId, CateMap& cates)
{
    Json::Value root;
    // The catalogue is asked by uid (cuid), not by token.
    const int result = call(
        QStringLiteral("/?m=cate&a=getList"), { { "cuid", Uid() }, { "pid", u8(qsParentId) } }, true, root);
    if (result == 0)
        KLReply::CateList(root, cates);
    return result;
}

int KLApiClient::GetHotFiles(const QString& qsPageNo, const QString& qsPageSize, ListItemMap& items,
    QStringList& ids, int& nTotal, const QString& qsCateId)
{
    Json::Value root;
    const int result = call(QStringLiteral("/?m=file&a=hot"),
        { { "cuid", Uid() }, { "page_no", u8(qsPageNo) }, { "page_size", u8(qsPageSize) },
            { "cid", u8(qsCateId) } },
        true, root);
    // Entries are decoded unless there was no reply or the token was refused.
    if (result != NoReply && result != TokenRejected)
        KLReply::HotFiles(root, items, ids, nTotal);
    return result;
}

int KLApiClient::SaveFileToMyBox(QString& qsFileId, QString& qsName)
{
    Json::Value root;
    const int result = call(QStringLiteral("/?m=file&a=save_file_to_my_box"),
        { { "token", Token() }, { "fid", u8(qsFileId) } }, true, root);
    // The id and name are replaced only when the reply carries them.
    if (result != NoReply) {
        const Json::Value& data = KLReply::Member(root, "data");
        const Json::Value& fid = KLReply::Member(data, "fid");
        if (KLReply::HasText(fid))
            qsFileId = KLReply::Local8(fid);
        const Json::Value& name = KLReply::Member(data, "name");
        if (KLReply::HasText(name))
            qsName = KLReply::Text(name);
    }
    return result;
}

// ---------------------------------------------------------------- sharing, microblog, proxy

int KLApiClient::ShareFile(const QString& qsFileId, QString& qsUrl)
{
    Json::Value root;
    const int result = call(QStringLiteral("/?m=file&a=share_file"),
        { { "token", Token() }, { "fid", u8(qsFileId) } }, true, root);
    // The link is read from any decoded reply and may come back empty.
    if (result != NoReply)
        qsUrl = KLReply::Local8(KLReply::Member(KLReply::Member(root, "data"), "chirpa_url"));
    return result;
}

int KLApiClient::EmailShareFile(const QString& qsFileId, const QString& qsEmail)
{
    Json::Value root;
    return call(QStringLiteral("/index.php?m=file&a=email_share_file"),
        { { "token", Token() }, { "fid", u8(qsFileId) }, { "to_email", u8(qsEmail) } }, true, root);
}

int KLApiClient::ShowProfile(
    const QString& qsAccount, const QString& qsPassword, QString& qsScreenName, QString& qsImageUrl)
{
    KLTransfer transfer;
    if (!transfer.valid())
        return NoReply;
    // Microblog calls go over TLS to the proxy host with HTTP basic authentication, not through
    // call().
    transfer.setUrl(microblogUrl("/chirpa/?m=users&a=show_profile&source="));
    transfer.useTls();
    transfer.setBasicAuth(l8(qsAccount), l8(qsPassword));
    if (!transfer.perform() || transfer.body().isEmpty())
        return NoReply;
    Json::Value root;
    if (!KLReply::Parse(transfer.body(), root) || !root.isObject())
        return NoReply;
    // A refusal (wrong password, plain account) carries an error_code and no
    // profile: it must not blank the name and picture already shown.
    const int error = KLReply::MicroblogError(root);
    if (error != 0)
        return error;
    qsScreenName = KLReply::Text(KLReply::Member(root, "screen_name"));
    qsImageUrl = KLReply::Local8(KLReply::Member(root, "profile_image_url"));
    return 0;
}

int KLApiClient::UpdateStatus(const QString& qsAccount, const QString& qsPassword, const QString& qsStatus)
{
    KLTransfer transfer;
    if (!transfer.valid())
        return NoReply;
    transfer.setUrl(microblogUrl("/chirpa/?m=statuses&a=update&source="));
    transfer.useTls();
    transfer.setBasicAuth(l8(qsAccount), l8(qsPassword));
    transfer.addField("status", u8(qsStatus));
    transfer.sendOnce(); // a post sent twice would appear twice
    if (!transfer.perform() || transfer.body().isEmpty())
        return NoReply;
    Json::Value root;
    if (!KLReply::Parse(transfer.body(), root))
        return NoReply;
    // 0 means the post was accepted; otherwise the reply's error is returned.
    return KLReply::MicroblogError(root);
}

int KLApiClient::DownloadToFile(const QString& qsUrl, const QString& qsLocalPath)
{
    KLTransfer transfer;
    transfer.ownConnection();
    if (!transfer.valid())
        return NoReply;
    transfer.setUrl(l8(qsUrl));
    transfer.writeToFile(qsLocalPath, KLTransfer::FileMode::Replace);
    const bool ok = transfer.perform();
    // Callers judge success by the file's existence: never leave a partial
    // body or an error page behind.
    if ((!ok || transfer.status() != 200) && transfer.fileCreated())
        QFile::remove(qsLocalPath);
    // A completed transfer returns its HTTP status even when it is not 200; only a failed transfer
    // gives NoReply.
    return ok ? int(transfer.status()) : int(NoReply);
}

int KLApiClient::TestProxy(const QString& qsUrl, const QString& qsProxyAddr, const QString& qsProxyPort,
    const QString& qsProxyUserName, const QString& qsProxyPassword)
{
    Q_UNUSED(qsProxyUserName);
    Q_UNUSED(qsProxyPassword);
    KLTransfer transfer;
    transfer.ownConnection();
    if (!transfer.valid())
        return NoReply;
    // Only the proxy address and port are set; the reply body is thrown away, since only its
    // status matters.
    transfer.setProxy(qsProxyAddr, qsProxyPort);
    transfer.addField("testProxy", "wxdcyDgvgc");
    transfer.setUrl(u8(qsUrl));
    transfer.setTimeout(kShortTimeout);
    transfer.discardBody();
    if (!transfer.perform()) {
        // A proxy that refuses the request may close before reading its
        // body; the status it sent first still answers the question.
        const long status = transfer.receivedStatus();
        qCDebug(lcApi) << "proxy test failed" << transfer.code() << status;
        // A failure without any status received gives NoReply.
        return status > 0 ? int(status) : int(NoReply);
    }
    // The status the test URL answered through the proxy.
    return int(transfer.status());
}
