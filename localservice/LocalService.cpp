#include "LocalService.h"

#include "DemoSeed.h"
#include "LocalServicePrivate.h"
#include "ServiceDisk.h"
#include "ServiceListener.h"
#include "ServiceSupport.h"
#include "UpdateSigning.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSaveFile>

#include <httplib.h>
#include <json/json.h>
#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace svc;

// Linear scan over the ordered field pairs; the first field with this name wins.
bool FormFields::has(const char* name) const
{
    for (const auto& f : fields) {
        if (f.first == name)
            return true;
    }
    return false;
}

// For a name sent twice the first value is returned. An absent field gives an empty string, the
// same as a field sent empty.
std::string FormFields::value(const char* name) const
{
    for (const auto& f : fields) {
        if (f.first == name)
            return f.second;
    }
    return std::string();
}

LocalService::LocalService(ServiceOptions options)
    : m_options(std::move(options))
{
    // Seeding the offset here makes the option apply from the first now(), before any admin
    // clock_offset call.
    m_faults.setClockOffset(m_options.clockOffset);
}

LocalService::~LocalService()
{
    // stop checks each thread and server before touching it, so it also does the right thing after
    // a failed or absent start.
    stop();
}

// owner is false for a second process that only needs the accounts database; that process stops
// right after opening it and touches no files, keys or tokens.
bool LocalService::init(QString* error, bool owner)
{
    QDir data(m_options.dataDir);
    if (!data.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create the data folder %1").arg(m_options.dataDir);
        return false;
    }
    // Stored absolute so that later paths (admin.token, signing, the deploy file) do not depend on
    // the working directory.
    m_options.dataDir = data.absolutePath();
    m_blobDir = data.filePath(QStringLiteral("blobs"));
    m_updateDir = m_options.updateDir.isEmpty() ? data.filePath(QStringLiteral("update"))
                                                : QDir(m_options.updateDir).absolutePath();
    // blobs/tmp holds bodies being written; storeBlob renames them into blobs only when complete.
    if (!data.mkpath(QStringLiteral("blobs/tmp")) || !QDir().mkpath(m_updateDir)) {
        *error = QStringLiteral("cannot create the blob or update folder");
        return false;
    }
    // The sign-in signature is made over the password itself, so the records
    // hold passwords as given: only the owner may read the folder.
    QFile::setPermissions(
        m_options.dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dbPath = data.filePath(QStringLiteral("keldo.sqlite"));
    if (!m_db.open(dbPath, error))
        return false;
    QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Another process (--add-account) only touches the database.
    if (!owner)
        return true;

    // Space held back so that deletes can still write their records when
    // the disk fills up.
    disk::setReserve(data.filePath(QStringLiteral("space.reserve")), 8 << 20);
    // With the diskFull option every write behaves as on a full disk from the start. Otherwise
    // failing to make the reserve is only reported and init carries on.
    if (m_options.diskFull)
        disk::setSimulatedFull(true);
    else if (!disk::ensureReserve())
        std::fprintf(stderr,
            "KeldoLocalService: no room for the space reserve; new bodies are refused until there is\n");

    // Partial uploads of a previous run are garbage.
    QDir tmp(data.filePath(QStringLiteral("blobs/tmp")));
    // Only regular files are listed, so anything else left in tmp stays.
    for (const QString& name : tmp.entryList(QDir::Files))
        tmp.remove(name);
    if (!ensureTlsFiles(data.filePath(QStringLiteral("tls")), &m_tls, error))
        return false;
    if (!UpdateSigning::ensureKey(m_options.dataDir, error))
        return false;
    // Lists placed while the service was down are signed now; a list that
    // cannot be signed is served without a signature, which clients refuse.
    QString signError;
    // A signing error is reported but does not fail init.
    UpdateSigning::signLists(m_options.dataDir, m_updateDir, &signError);
    if (!signError.isEmpty())
        std::fprintf(stderr, "KeldoLocalService: %s\n", qPrintable(signError));

    // The recursive database lock covers reading and, if needed, creating the secret, so only one
    // path writes it.
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    {
        Query q(m_db, "SELECT value FROM meta WHERE key='secret'");
        if (q.next())
            m_secret = q.bytes(0);
    }
    // The secret is made once and kept in meta, so signatures from sign() stay valid across
    // restarts.
    if (m_secret.isEmpty()) {
        m_secret = randomHex(32).toLatin1();
        Query q(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES('secret', ?1)");
        q.bind(1, QString::fromLatin1(m_secret));
        if (!q.exec()) {
            *error = m_db.lastError();
            return false;
        }
    }

    // Uploads never confirmed whose forms have expired, and bodies no record
    // points at (a kill between writing a body and recording it, or between
    // dropping a record and removing its body).
    sweepExpiredObjects();
    sweepOrphanBodies();

    // The admin token changes at every start; only processes that can read
    // the data folder can use the admin interface. An old token must not
    // outlive a start that could not write the new one.
    m_adminToken = str(randomHex(16));
    const QString tokenPath = data.filePath(QStringLiteral("admin.token"));
    // Removing first means a failed write leaves no token file from an earlier start that would
    // still match nothing.
    QFile::remove(tokenPath);
    if (!disk::writeFileDurably(tokenPath, QByteArray::fromStdString(m_adminToken),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QFile::remove(tokenPath);
        *error = QStringLiteral("cannot write admin.token (%1)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// The name must pass checkName and hold neither ':' nor a space; the password must be non-empty
// and the quota at least zero. The existence check and the insert run in one transaction under the
// database lock, so a second add of the same name sees the first.
bool LocalService::addAccount(
    const QString& name, const QString& password, bool microblog, qint64 quota, QString* error, qint64* uid)
{
    QString checked;
    if (checkName(name.toStdString(), &checked) != kOk || name.contains(QLatin1Char(':'))
        || name.contains(QLatin1Char(' '))) {
        *error = QStringLiteral("bad account name");
        return false;
    }
    if (password.isEmpty() || quota < 0) {
        *error = QStringLiteral("empty password or negative quota");
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    Transaction t(m_db);
    Query exists(m_db, "SELECT uid FROM accounts WHERE name=?1");
    exists.bind(1, name);
    if (exists.next()) {
        *error = QStringLiteral("account %1 exists").arg(name);
        return false;
    }
    Query q(m_db,
        "INSERT INTO accounts(name, password, microblog, quota, screen_name, created) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    // The screen name starts as the account name, and created follows now(), so a clock offset
    // shifts it.
    q.bind(1, name).bind(2, password).bind(3, microblog ? 1 : 0).bind(4, quota).bind(5, name).bind(6, now());
    if (!q.exec() || !t.commit()) {
        *error = m_db.lastError();
        return false;
    }
    // The uid is read back by name after the commit; 0 when that lookup finds nothing.
    if (uid) {
        Query u(m_db, "SELECT uid FROM accounts WHERE name=?1");
        u.bind(1, name);
        *uid = u.next() ? u.integer(0) : 0;
    }
    return true;
}

bool LocalService::seedDemo(QString* error)
{
    return seedDemoData(*this, error);
}

QString LocalService::blobPath(const QString& blob) const
{
    return QDir(m_blobDir).filePath(blob);
}

// The blob name is random and the SHA-1 is of the content. The body goes to tmp/<blob>.part and is
// renamed into blobs, so a reader never sees half a body and a crash leaves only tmp files, which
// init removes. With durable, the data is synced before the rename and the folder after it.
bool LocalService::storeBlob(const QByteArray& content, QString* blob, QString* sha1, bool durable)
{
    *blob = randomHex(16);
    *sha1 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    // Without the reserve the disk is (nearly) full: its room is for deletes.
    if (!disk::reserveHeld() && !disk::ensureReserve()) {
        // ENOSPC lets callers report a full disk even though nothing was written.
        errno = ENOSPC;
        return false;
    }
    const QByteArray tmpPath
        = QFile::encodeName(QDir(m_blobDir).filePath(QStringLiteral("tmp/%1.part").arg(*blob)));
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok
        = disk::writeAll(fd, content.constData(), size_t(content.size())) && (!durable || disk::syncData(fd));
    // close is checked too, since a write error can surface only there; its result is combined
    // with the earlier ones.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmpPath.constData(), QFile::encodeName(blobPath(*blob)).constData()) != 0) {
        ::unlink(tmpPath.constData());
        return false;
    }
    if (durable)
        syncPath(m_blobDir);
    return true;
}

// syncfs flushes the whole filesystem holding the blob folder; when the folder cannot be opened
// nothing happens and nothing is reported.
void LocalService::syncBlobs()
{
    const int fd = ::open(QFile::encodeName(m_blobDir).constData(), O_RDONLY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

qint64 LocalService::now() const
{
    // An offset of 3600 makes the service an hour ahead, so tokens that expire within that hour
    // are already refused by tokenUser.
    return QDateTime::currentSecsSinceEpoch() + m_faults.clockOffset();
}

QString LocalService::apiBase() const
{
    // The port is the one found at bind time, so the URL is right only after start.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString LocalService::sign(const QByteArray& text) const
{
    // HMAC-SHA256 under the persisted secret, as lowercase hex.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, m_secret, QCryptographicHash::Sha256).toHex());
}

bool LocalService::start(QString* error)
{
    HeaderLimits limits;
    // headerTimeout is in seconds; the guarded servers take milliseconds, e.g. 10 gives 10000.
    limits.deadlineMs = m_options.headerTimeout * 1000;
    m_http = std::make_unique<GuardedServer>(limits);
    m_https = std::make_unique<GuardedSslServer>(
        QFile::encodeName(m_tls.certPath).constData(), QFile::encodeName(m_tls.keyPath).constData(), limits);
    // The certificate is checked before any route or port is set up, so a bad TLS folder fails
    // start early.
    if (!m_https->is_valid()) {
        *error = QStringLiteral("the HTTPS listener cannot load its certificate");
        return false;
    }
    setupRoutes(*m_http, false);
    setupRoutes(*m_https, true);
    // Port 0 asks for any free port and records the one given; any other port must be free or
    // start fails naming the listener and port.
    const auto bindOne = [error](httplib::Server& server, int wanted, int* port, const char* what) {
        if (wanted == 0) {
            *port = server.bind_to_any_port("127.0.0.1");
            if (*port <= 0) {
                *error = QStringLiteral("cannot bind the %1 listener").arg(QLatin1String(what));
                return false;
            }
            return true;
        }
        if (!server.bind_to_port("127.0.0.1", wanted)) {
            *error = QStringLiteral("cannot bind the %1 listener to 127.0.0.1:%2 (in use?)")
                         .arg(QLatin1String(what))
                         .arg(wanted);
            return false;
        }
        *port = wanted;
        return true;
    };
    if (!bindOne(*m_http, m_options.httpPort, &m_httpPort, "HTTP")
        || !bindOne(*m_https, m_options.httpsPort, &m_httpsPort, "HTTPS"))
        return false;
    static_cast<GuardedServer&>(*m_http).widenBacklog();
    static_cast<GuardedSslServer&>(*m_https).widenBacklog();
    // Every TLS handshake is counted as "tls.resumed" or "tls.full", so tests can read session
    // reuse through the admin counter command.
    static_cast<GuardedSslServer&>(*m_https).onHandshake
        = [this](bool resumed) { m_faults.count(resumed ? "tls.resumed" : "tls.full"); };
    // listen_after_bind blocks until stop(), hence one thread per listener.
    m_httpThread = std::thread([this] { m_http->listen_after_bind(); });
    m_httpsThread = std::thread([this] { m_https->listen_after_bind(); });
    m_sweepStop = false;
    m_sweeper = std::thread([this] { sweepLoop(); });
    return true;
}

// The sweeper goes first: the flag is set under m_sweepMutex so the waiting predicate cannot miss
// it, then notify wakes it at once instead of after up to a second. Servers are stopped before
// their threads are joined, because listen_after_bind returns only after stop; resetting them lets
// a later start build new ones.
void LocalService::stop()
{
    if (m_sweeper.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_sweepMutex);
            m_sweepStop = true;
        }
        m_sweepWake.notify_all();
        m_sweeper.join();
    }
    if (m_http)
        m_http->stop();
    if (m_https)
        m_https->stop();
    if (m_httpThread.joinable())
        m_httpThread.join();
    if (m_httpsThread.joinable())
        m_httpsThread.join();
    m_http.reset();
    m_https.reset();
}

// Expired uploads go when their forms expire, not at the next start; and a
// reserve released on a full disk is made again once there is room.
void LocalService::sweepLoop()
{
    // Waits up to a second or until stop. The mutex is released during the sweep so that stop can
    // set the flag without waiting for it; the flag is checked again after relocking.
    std::unique_lock<std::mutex> lock(m_sweepMutex);
    while (!m_sweepStop) {
        m_sweepWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_sweepStop; });
        if (m_sweepStop)
            break;
        lock.unlock();
        sweepExpiredObjects();
        if (!disk::reserveHeld())
            disk::ensureReserve();
        lock.lock();
    }
}

bool LocalService::writeDeploy(const QString& path, QString* error) const
{
    // Uses the bound ports, so it is meaningful only after start.
    return writeDeployFile(path, m_httpPort, m_httpsPort, m_tls.caPath,
        UpdateSigning::publicKeyBase64(m_options.dataDir), error);
}

// Writes one Key=value line per host. The HTTPS address serves the secure API and the microblog
// proxy, the HTTP address everything else; UpdatePublicKey is written only when a key is given.
// QSaveFile commits by rename, so a reader sees the old file or the whole new one.
bool LocalService::writeDeployFile(const QString& path, int httpPort, int httpsPort, const QString& caPath,
    const QString& updatePublicKey, QString* error)
{
    const QString http = QStringLiteral("127.0.0.1:%1").arg(httpPort);
    const QString https = QStringLiteral("127.0.0.1:%1").arg(httpsPort);
    QString text;
    text += QStringLiteral("ApiHost=%1\n").arg(http);
    text += QStringLiteral("SecureApiHost=%1\n").arg(https);
    text += QStringLiteral("MicroblogProxyHost=%1\n").arg(https);
    text += QStringLiteral("MicroblogSource=%1\n").arg(QLatin1String(kMicroblogSource));
    text += QStringLiteral("UpdateHost=%1\n").arg(http);
    text += QStringLiteral("UpdateFileHost=%1\n").arg(http);
    text += QStringLiteral("MicroblogWebHost=%1\n").arg(http);
    text += QStringLiteral("AccountWebHost=%1\n").arg(http);
    text += QStringLiteral("WebClientHost=%1\n").arg(http);
    text += QStringLiteral("CaBundle=%1\n").arg(QFileInfo(caPath).absoluteFilePath());
    if (!updatePublicKey.isEmpty())
        text += QStringLiteral("UpdatePublicKey=%1\n").arg(updatePublicKey);
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    file.write(text.toUtf8());
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

const std::vector<LocalService::Route>& LocalService::routes()
{
    using S = LocalService;
    using C = Context;
    // Built once on first use. handlePost picks the first entry whose path, m, a and secure flag
    // all match exactly. get_token is the only HTTPS entry and needs no token; Cuid entries take
    // an account uid instead. The recycle delete and restore entries share a handler, told apart
    // by the folder flag.
    static const std::vector<Route> table = {
        { "/", "auth", "get_token", true, Route::None, [](S& s, C& c) { return s.apiGetToken(c); } },
        { "/index.php", "dir", "getlist", false, Route::Token, [](S& s, C& c) { return s.apiGetList(c); } },
        { "/index.php", "file", "get_quota", false, Route::Token,
            [](S& s, C& c) { return s.apiGetQuota(c); } },
        { "/", "dir", "create_dir", false, Route::Token, [](S& s, C& c) { return s.apiCreateDir(c); } },
        { "/index.php", "dir", "rename_dir", false, Route::Token,
            [](S& s, C& c) { return s.apiRenameDir(c); } },
        { "/index.php", "dir", "move_dir", false, Route::Token, [](S& s, C& c) { return s.apiMoveDir(c); } },
        { "/index.php", "dir", "delete_dir", false, Route::Token,
            [](S& s, C& c) { return s.apiDeleteDir(c); } },
        { "/index.php", "file", "rename_file", false, Route::Token,
            [](S& s, C& c) { return s.apiRenameFile(c); } },
        { "/index.php", "file", "move_file", false, Route::Token,
            [](S& s, C& c) { return s.apiMoveFile(c); } },
        { "/index.php", "file", "delete_file", false, Route::Token,
            [](S& s, C& c) { return s.apiDeleteFile(c); } },
        { "/", "file", "upload_sign", false, Route::Token, [](S& s, C& c) { return s.apiUploadSign(c); } },
        { "//", "file", "upload_back", false, Route::Token, [](S& s, C& c) { return s.apiUploadBack(c); } },
        { "/", "file", "get_file_info", false, Route::Token, [](S& s, C& c) { return s.apiGetFileInfo(c); } },
        { "/", "file", "get_file_info_anon", false, Route::Token,
            [](S& s, C& c) { return s.apiGetFileInfoAnon(c); } },
        { "/", "recycle", "get_list", false, Route::Token, [](S& s, C& c) { return s.apiRecycleList(c); } },
        { "/", "recycle", "delete_dir", false, Route::Token,
            [](S& s, C& c) { return s.apiRecycleDelete(c, true); } },
        { "/", "recycle", "delete_file", false, Route::Token,
            [](S& s, C& c) { return s.apiRecycleDelete(c, false); } },
        { "/", "recycle", "restore_dir", false, Route::Token,
            [](S& s, C& c) { return s.apiRestore(c, true); } },
        { "/", "recycle", "restore_file", false, Route::Token,
            [](S& s, C& c) { return s.apiRestore(c, false); } },
        { "/", "recycle", "truncate_recycle", false, Route::Token,
            [](S& s, C& c) { return s.apiTruncateRecycle(c); } },
        { "/", "cate", "getList", false, Route::Cuid, [](S& s, C& c) { return s.apiCateList(c); } },
        { "/", "file", "hot", false, Route::Cuid, [](S& s, C& c) { return s.apiHot(c); } },
        { "/", "file", "save_file_to_my_box", false, Route::Token,
            [](S& s, C& c) { return s.apiSaveToMyBox(c); } },
        { "/", "file", "share_file", false, Route::Token, [](S& s, C& c) { return s.apiShareFile(c); } },
        { "/index.php", "file", "email_share_file", false, Route::Token,
            [](S& s, C& c) { return s.apiEmailShare(c); } },
    };
    return table;
}

void LocalService::setupRoutes(httplib::Server& server, bool secure)
{
    // A thread per connection, so a few slow callers cannot starve the rest.
    server.new_task_queue = [] { return newConnectionPool(256); };
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    // Up to 100 requests per kept-alive connection before it is closed.
    server.set_keep_alive_max_count(100);
    // Every GET and POST reaches one handler, which dispatches by path itself.
    server.Get(".*",
        [this, secure](const httplib::Request& req, httplib::Response& res) { handleGet(req, res, secure); });
    server.Post(".*",
        [this, secure](const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader) { handlePost(req, res, reader, secure); });
    if (m_options.log) {
        // Set only with the log option. Method and path pass through logSafe and the query through
        // redactQuery before printing.
        server.set_logger([secure](const httplib::Request& req, const httplib::Response& res) {
            // The path and query only: credentials travel in bodies and
            // headers, and the signatures in a query are left out.
            const size_t mark = req.target.find('?');
            const std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
            std::fprintf(stderr, "%s %s %s%s%s -> %d\n", secure ? "https" : "http",
                logSafe(req.method).c_str(), logSafe(req.path).c_str(), query.empty() ? "" : "?",
                redactQuery(query).c_str(), res.status);
        });
    }
    // Any exception a handler throws becomes a 500 with the kInternal JSON envelope.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(toJson(failure(kInternal, "internal error")), "application/json; charset=utf-8");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Non-zero when the guarded server refused the headers: 408 for headers arriving too
        // slowly, anything else for headers too large; the connection is closed either way.
        if (const int refusal = headerRefusal()) {
            res.status = refusal;
            res.set_header("Connection", "close");
            res.set_content(
                refusal == 408 ? "request headers too slow\n" : "request headers too large\n", "text/plain");
            return;
        }
        // Only a response that has neither a body nor a streaming provider gets one: 404 maps to
        // kUnknownAction, other statuses to kBadValue, with the status echoed in http_status.
        if (res.body.empty() && !res.content_provider_) {
            Json::Value v = failure(res.status == 404 ? kUnknownAction : kBadValue, "request refused");
            v["http_status"] = res.status;
            res.set_content(toJson(v), "application/json; charset=utf-8");
        }
    });
}

void LocalService::handlePost(
    const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader, bool secure)
{
    // The store upload reads its own body before any form parsing, so it is not held to
    // kFormLimit.
    if (!secure && req.path == "/store") {
        handleStoreUpload(req, res, reader);
        return;
    }
    FormFields form;
    std::string raw;
    const bool readOk = readForm(req, reader, &form, &raw, kFormLimit);
    // Admin commands take the raw body as JSON, so they run whether or not it parsed as a form.
    if (!secure && req.path.rfind("/admin/", 0) == 0) {
        handleAdmin(req, res, req.path.substr(7), raw);
        return;
    }
    if (!readOk) {
        // A rejected form may be unread on the wire, so the connection is not reused.
        res.set_header("Connection", "close");
        sendJson(res, failure(kBadValue, "malformed or over-long form"), Fault(), 400);
        return;
    }
    const std::string m = req.get_param_value("m");
    const std::string a = req.get_param_value("a");
    if (secure && req.path == "/chirpa/" && m == "statuses" && a == "update") {
        handleMicroblog("statuses.update", req, form, res);
        return;
    }
    // Counted as "report"; a fault may delay it, answer a given body, or change its status from
    // 200.
    if (!secure && req.path == "/" && m.empty() && a == "report") {
        m_faults.count("report");
        const Fault fault = m_faults.take("report");
        if (fault.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        if (!sendInjected(res, fault))
            sendJson(res, envelope(kOk), fault, fault.httpStatus ? fault.httpStatus : 200);
        return;
    }
    for (const Route& route : routes()) {
        if (route.secure == secure && req.path == route.path && m == route.m && a == route.a) {
            Context ctx(req);
            ctx.form = std::move(form);
            ctx.action = actionName(m, a);
            handleApi(route, ctx, res);
            return;
        }
    }
    // Nothing matched path, m, a and the listener together: 404 with kUnknownAction.
    sendJson(res, failure(kUnknownAction, "no such action at this address"), Fault(), 404);
}

void LocalService::handleApi(const Route& route, Context& ctx, httplib::Response& res)
{
    // Counted before any fault or authentication, so refused and faulted calls count too.
    m_faults.count(ctx.action);
    {
        // Keeps the path, field names and upload filenames of the latest call per action for the
        // admin last_request command; field values are not kept.
        Json::Value last(Json::objectValue);
        last["path"] = ctx.req.path;
        last["fields"] = Json::Value(Json::arrayValue);
        for (size_t i = 0; i < ctx.form.fields.size(); ++i) {
            last["fields"].append(ctx.form.fields[i].first);
            if (!ctx.form.filenames[i].empty())
                last["filenames"][ctx.form.fields[i].first] = ctx.form.filenames[i];
        }
        std::lock_guard<std::mutex> guard(m_lastMutex);
        m_lastRequests[ctx.action] = last;
    }
    // A listing's fault may name its folder ("dir.getlist@ID"), for walks
    // whose requests come in no fixed order.
    Fault fault;
    fault.remaining = 0;
    if (ctx.action == "dir.getlist")
        fault = m_faults.take(ctx.action + "@" + ctx.field("dir_id"));
    if (!fault.active())
        fault = m_faults.take(ctx.action);
    // When the fault answers the call itself, neither authentication nor the handler runs.
    if (sendApiFault(res, fault))
        return;
    Json::Value reply;
    {
        // Authentication and the handler run under the database lock, so API handlers run one at a
        // time.
        std::lock_guard<std::recursive_mutex> guard(m_db.lock());
        if (route.auth == Route::Token) {
            ctx.uid = tokenUser(ctx.field("token"));
            if (ctx.uid <= 0) {
                sendJson(res, failure(kBadToken, "token unknown or expired"), fault);
                return;
            }
        } else if (route.auth == Route::Cuid) {
            // A cuid must be a positive id of an existing account; the handler then runs as that
            // account.
            const qint64 uid = parseId(ctx.field("cuid"));
            Query q(m_db, "SELECT uid FROM accounts WHERE uid=?1");
            q.bind(1, uid);
            if (uid <= 0 || !q.next()) {
                sendJson(res, failure(kBadToken, "unknown cuid"), fault);
                return;
            }
            ctx.uid = uid;
        }
        // This first call discards any earlier no-space flag, so the check after the handler
        // reflects only this call's writes.
        disk::takeNoSpace();
        reply = route.fn(*this, ctx);
        // The failed write released the space reserve: once more, so that
        // deletes (and the sign-in before them) run on a full disk.
        if (disk::takeNoSpace() && reply["err_code"].asInt() == kInternal) {
            reply = route.fn(*this, ctx);
            disk::takeNoSpace();
        }
    }
    sendJson(res, reply, fault);
}

qint64 LocalService::tokenUser(const std::string& token)
{
    // Only a 32-character hex token is looked up; anything else gives 0, which handleApi refuses.
    // Callers hold the database lock.
    if (!isHex(token, 32))
        return 0;
    Query q(m_db, "SELECT uid FROM tokens WHERE token=?1 AND expires>?2");
    // Expiry is checked against the shifted clock, so a clock offset or expire_tokens ends a
    // session.
    q.bind(1, QString::fromStdString(token)).bind(2, now());
    return q.next() ? q.integer(0) : 0;
}

void LocalService::handleGet(const httplib::Request& req, httplib::Response& res, bool secure)
{
    const std::string m = req.get_param_value("m");
    const std::string a = req.get_param_value("a");
    // HTTPS serves only the microblog profile by GET; every other GET there is a 404.
    if (secure) {
        if (req.path == "/chirpa/" && m == "users" && a == "show_profile") {
            handleMicroblog("users.show_profile", req, FormFields(), res);
            return;
        }
        sendJson(res, failure(kUnknownAction, "no such address"), Fault(), 404);
        return;
    }
    if (req.path == "/" && m.empty() && (a == "get_now_time" || a == "report")) {
        m_faults.count(a);
        const Fault fault = m_faults.take(a);
        if (sendApiFault(res, fault))
            return;
        // get_now_time answers a bare number, not the envelope.
        sendJson(res, a == "report" ? envelope(kOk) : Json::Value(Json::Int64(now())), fault);
        return;
    }
    if (req.path.rfind("/store/", 0) == 0) {
        handleStoreDownload(req, res, req.path.substr(7));
        return;
    }
    // Update files live under paths starting with two slashes; the name is what follows them.
    if (req.path.rfind("//", 0) == 0) {
        handleUpdateGet(req, res, req.path.substr(2));
        return;
    }
    if (req.path.rfind("/avatar/", 0) == 0) {
        handleAvatar(res, req.path.substr(8));
        return;
    }
    if (req.path.rfind("/s/", 0) == 0) {
        handleSharePage(res, req.path.substr(3));
        return;
    }
    // Any other path gets an HTML page echoing the escaped path, with status 200 unless a
    // "web.page" fault gives one.
    m_faults.count("web.page");
    const Fault fault = m_faults.take("web.page");
    const std::string body = htmlPage("Keldo", "<p>" + htmlEscape(QString::fromStdString(req.path)) + "</p>");
    sendBody(res, fault.httpStatus ? fault.httpStatus : 200, body, "text/html; charset=utf-8", fault);
}

void LocalService::handleAvatar(httplib::Response& res, const std::string& name)
{
    m_faults.count("avatar.get");
    const Fault fault = m_faults.take("avatar.get");
    const size_t dot = name.find(".png");
    // The name must be exactly "<id>.png": "7.png" gives uid 7, while "7.png.bak" leaves text
    // after the suffix and gives -1.
    const qint64 uid = dot == std::string::npos || dot + 4 != name.size() ? -1 : parseId(name.substr(0, dot));
    bool known = false;
    if (uid > 0) {
        std::lock_guard<std::recursive_mutex> guard(m_db.lock());
        Query q(m_db, "SELECT uid FROM accounts WHERE uid=?1");
        q.bind(1, uid);
        known = q.next();
    }
    // A fault status replaces the image even for a known account.
    if (!known || fault.httpStatus) {
        sendBody(res, fault.httpStatus ? fault.httpStatus : 404, "not found\n", "text/plain", fault);
        return;
    }
    static const quint32 colours[] = { 0x3a7bd5, 0xe67e22, 0x27ae60, 0x8e44ad, 0xc0392b };
    // uid % 5 picks the colour, so each account always gets the same one.
    sendBody(res, 200, makePng(48, colours[uid % 5]), "image/png", fault);
}

void LocalService::handleSharePage(httplib::Response& res, const std::string& code)
{
    m_faults.count("share.page");
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    Query q(m_db,
        "SELECT e.name, e.size, e.blob FROM shares s JOIN entries e ON e.id=s.fid "
        "WHERE s.code=?1 AND e.trashed=0");
    q.bind(1, QString::fromStdString(code));
    // The code must be 16 hex characters and the shared file must not be in the recycle bin.
    if (!isHex(code, 16) || !q.next()) {
        res.status = 404;
        res.set_content(htmlPage("Keldo", "<p>该分享不存在.</p>"), "text/html; charset=utf-8");
        return;
    }
    // The page shows the escaped file name, its size in bytes and a link built from the blob name.
    const QString url = downloadUrl(q.text(2));
    res.set_content(
        htmlPage(htmlEscape(q.text(0)),
            "<p>" + str(q.integer(1)) + " bytes</p><p><a href=\"" + htmlEscape(url) + "\">download</a></p>"),
        "text/html; charset=utf-8");
}

void LocalService::handleUpdateGet(const httplib::Request&, httplib::Response& res, const std::string& name)
{
    m_faults.count("update.get");
    const Fault fault = m_faults.take("update.get");
    // Fault order: delay first, then an injected body, then an injected status, and only then the
    // real file.
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (sendInjected(res, fault))
        return;
    if (fault.httpStatus) {
        sendBody(res, fault.httpStatus, "injected status\n", "text/plain", fault);
        return;
    }
    QString fileName;
    // checkName refuses bad names before anything is opened.
    const int fd = checkName(name, &fileName) == kOk ? openUpdateFile(fileName) : -1;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        sendBody(res, 404, "not found\n", "text/plain", fault);
        return;
    }
    // streamFile takes the open descriptor and the size read from it.
    streamFile(res, fd, qint64(st.st_size), fault);
}

int LocalService::openUpdateFile(const QString& fileName) const
{
    // O_NONBLOCK: a FIFO put there must not hold the worker.
    const QByteArray local = QFile::encodeName(QDir(m_updateDir).filePath(fileName));
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // Judged by what was opened, not by the name, so a link swapped in
    // meanwhile cannot lead out of the folder.
    const QString opened = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    const QString folder = QFileInfo(m_updateDir).canonicalFilePath();
    struct stat st;
    if (folder.isEmpty() || !opened.startsWith(folder + QLatin1Char('/')) || ::fstat(fd, &st) != 0
        || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- admin interface -------------------------------------------------------------

Json::Value LocalService::listTree(const QString& user, QString* error)
{
    // Callers hold the database lock. An unknown user gives a null value and sets error.
    Query a(m_db, "SELECT uid FROM accounts WHERE name=?1");
    a.bind(1, user);
    if (!a.next()) {
        *error = QStringLiteral("unknown user");
        return Json::Value();
    }
    const qint64 uid = a.integer(0);
    Json::Value items(Json::arrayValue);
    // Breadth-first from the root, so every parent's path is known first.
    std::map<qint64, QString> paths { { 0, QString() } };
    std::vector<qint64> queue { 0 };
    // The queue grows while it is walked, so an index is used: push_back may move the elements.
    // Trashed folders are never queued, so their children are left out.
    for (size_t i = 0; i < queue.size(); ++i) {
        Query q(m_db,
            (std::string(kEntryColumns) + "WHERE uid=?1 AND pid=?2 AND trashed=0 ORDER BY is_dir DESC, id")
                .c_str());
        q.bind(1, uid).bind(2, queue[i]);
        while (q.next()) {
            Entry e;
            readEntry(q, &e);
            // Paths use backslashes from the root: folder "A" with file "b" inside gives "\A\b".
            const QString path = paths[e.pid] + QLatin1Char('\\') + e.name;
            Json::Value item(Json::objectValue);
            item["id"] = str(e.id);
            item["pid"] = str(e.pid);
            item["name"] = str(e.name);
            item["is_dir"] = e.isDir;
            item["size"] = Json::Int64(e.size);
            item["sha1"] = str(e.sha1);
            item["path"] = str(path);
            item["ctime"] = Json::Int64(e.ctime);
            item["mtime"] = Json::Int64(e.mtime);
            items.append(item);
            if (e.isDir) {
                paths[e.id] = path;
                queue.push_back(e.id);
            }
        }
    }
    return items;
}

void LocalService::handleAdmin(
    const httplib::Request& req, httplib::Response& res, const std::string& command, const std::string& body)
{
    const auto reply = [&res](int status, Json::Value v) {
        res.status = status;
        res.set_content(toJson(v), "application/json; charset=utf-8");
    };
    const auto fail = [&reply](int status, const QString& message) {
        Json::Value v(Json::objectValue);
        v["ok"] = false;
        v["error"] = str(message);
        reply(status, v);
    };
    const std::string token = req.get_header_value("X-Keldo-Admin");
    if (req.remote_addr != "127.0.0.1" || token.size() != m_adminToken.size()
        || CRYPTO_memcmp(token.data(), m_adminToken.data(), token.size()) != 0) {
        fail(403, QStringLiteral("admin token required"));
        return;
    }
    Json::Value args(Json::objectValue);
    // An empty body counts as an empty object.
    if (!body.empty() && (!parseJson(body, &args) || !args.isObject())) {
        fail(400, QStringLiteral("the body must be a JSON object"));
        return;
    }
    Json::Value out(Json::objectValue);
    out["ok"] = true;
    // Gives 0 for an unknown or missing name.
    const auto userId = [this](const Json::Value& name) -> qint64 {
        Query q(m_db, "SELECT uid FROM accounts WHERE name=?1");
        q.bind(1, QString::fromStdString(name.asString()));
        return q.next() ? q.integer(0) : 0;
    };
    QString error;
    // The database lock is held for the whole command.
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    if (command == "ping") {
        out["http"] = m_httpPort;
        out["https"] = m_httpsPort;
    } else if (command == "add_account") {
        qint64 uid = 0;
        // The quota defaults to 10737418240 when absent.
        const qint64 quota = args.isMember("quota") ? args["quota"].asInt64() : 10737418240LL;
        if (!addAccount(QString::fromStdString(args["name"].asString()),
                QString::fromStdString(args["password"].asString()), args["microblog"].asBool(), quota,
                &error, &uid)) {
            fail(400, error);
            return;
        }
        out["uid"] = str(uid);
    } else if (command == "counter") {
        out["count"] = m_faults.counter(args["action"].asString());
    } else if (command == "counters") {
        out["counters"] = m_faults.counters();
    } else if (command == "reset_counters") {
        m_faults.resetCounters();
    } else if (command == "fault") {
        // The spec is the "fault" member when present, otherwise the whole argument object.
        const Json::Value spec = args.isMember("fault") ? args["fault"] : args;
        if (!m_faults.add(args["action"].asString(), spec, &error)) {
            fail(400, error);
            return;
        }
    } else if (command == "clear_faults") {
        // A missing action reads as empty, which clears every queue.
        m_faults.clear(args["action"].asString());
    } else if (command == "expire_tokens") {
        // expires 0 is never later than now(), so every existing token is refused.
        Query q(m_db, "UPDATE tokens SET expires=0");
        if (!q.exec()) {
            fail(500, m_db.lastError());
            return;
        }
    } else if (command == "clock_offset") {
        // The offset is replaced, not added to; the answer shows the clock as shifted.
        m_faults.setClockOffset(args["seconds"].asInt64());
        out["now"] = Json::Int64(now());
    } else if (command == "list_tree") {
        out["items"] = listTree(QString::fromStdString(args["user"].asString()), &error);
        if (!error.isEmpty()) {
            fail(404, error);
            return;
        }
    } else if (command == "recycle") {
        // An unknown user gives uid 0 and so an empty list, not a 404. "top" marks the entry that
        // heads its trash group.
        const qint64 uid = userId(args["user"]);
        Query q(m_db,
            (std::string(kEntryColumns) + "WHERE uid=?1 AND trashed=1 ORDER BY trash_group, id").c_str());
        q.bind(1, uid);
        Json::Value items(Json::arrayValue);
        while (q.next()) {
            Entry e;
            readEntry(q, &e);
            Json::Value item(Json::objectValue);
            item["id"] = str(e.id);
            item["pid"] = str(e.pid);
            item["name"] = str(e.name);
            item["is_dir"] = e.isDir;
            item["size"] = Json::Int64(e.size);
            item["group"] = str(e.trashGroup);
            item["top"] = e.trashGroup == e.id;
            items.append(item);
        }
        out["items"] = items;
    } else if (command == "account") {
        const qint64 uid = userId(args["user"]);
        if (!uid) {
            fail(404, QStringLiteral("unknown user"));
            return;
        }
        Query q(m_db, "SELECT quota, microblog, screen_name FROM accounts WHERE uid=?1");
        q.bind(1, uid);
        q.next();
        out["uid"] = str(uid);
        out["quota"] = Json::Int64(q.integer(0));
        out["microblog"] = q.integer(1) != 0;
        out["screen_name"] = str(q.text(2));
        out["used"] = Json::Int64(usedBytes(uid));
    } else if (command == "set_quota") {
        Query q(m_db, "UPDATE accounts SET quota=?1 WHERE name=?2");
        q.bind(1, args["quota"].asInt64()).bind(2, QString::fromStdString(args["user"].asString()));
        if (!q.exec()) {
            fail(500, m_db.lastError());
            return;
        }
    } else if (command == "token") {
        const qint64 uid = userId(args["user"]);
        if (!uid) {
            fail(404, QStringLiteral("unknown user"));
            return;
        }
        const QString t = randomHex(16);
        Query q(m_db, "INSERT INTO tokens(token, uid, expires) VALUES(?1, ?2, ?3)");
        // The token expires tokenTtl seconds after the shifted clock.
        q.bind(1, t).bind(2, uid).bind(3, now() + m_options.tokenTtl);
        if (!q.exec()) {
            fail(500, QStringLiteral("cannot record the token: %1").arg(m_db.lastError()));
            return;
        }
        out["token"] = str(t);
        out["uid"] = str(uid);
    } else if (command == "outbox" || command == "statuses" || command == "shares") {
        // One query per command; the columns are read by position below, matching each query.
        const char* sql = command == "outbox"
            ? "SELECT o.id, a.name, o.fid, o.to_email, o.link, o.sent FROM outbox o "
              "JOIN accounts a ON a.uid=o.uid ORDER BY o.id"
            : command == "statuses" ? "SELECT s.id, a.name, s.text, s.created FROM statuses s "
                                      "JOIN accounts a ON a.uid=s.uid ORDER BY s.id"
                                    : "SELECT s.code, a.name, s.fid, s.created FROM shares s "
                                      "JOIN accounts a ON a.uid=s.uid ORDER BY s.created";
        Query q(m_db, sql);
        Json::Value items(Json::arrayValue);
        while (q.next()) {
            Json::Value item(Json::objectValue);
            if (command == "outbox") {
                item["id"] = str(q.integer(0));
                item["user"] = str(q.text(1));
                item["fid"] = str(q.integer(2));
                item["to_email"] = str(q.text(3));
                item["link"] = str(q.text(4));
                item["sent"] = Json::Int64(q.integer(5));
            } else if (command == "statuses") {
                item["id"] = str(q.integer(0));
                item["user"] = str(q.text(1));
                item["text"] = str(q.text(2));
                item["created"] = Json::Int64(q.integer(3));
            } else {
                item["code"] = str(q.text(0));
                item["user"] = str(q.text(1));
                item["fid"] = str(q.integer(2));
                item["created"] = Json::Int64(q.integer(3));
            }
            items.append(item);
        }
        out["items"] = items;
    } else if (command == "last_request") {
        std::lock_guard<std::mutex> last(m_lastMutex);
        const auto it = m_lastRequests.find(args["action"].asString());
        if (it == m_lastRequests.end()) {
            fail(404, QStringLiteral("no such request seen"));
            return;
        }
        out["request"] = it->second;
    } else if (command == "sign_updates") {
        const QStringList names = UpdateSigning::signLists(m_options.dataDir, m_updateDir, &error);
        if (!error.isEmpty()) {
            fail(500, error);
            return;
        }
        Json::Value items(Json::arrayValue);
        for (const QString& n : names)
            items.append(str(n));
        out["signed"] = items;
    } else if (command == "write_deploy") {
        if (!writeDeploy(QString::fromStdString(args["path"].asString()), &error)) {
            fail(400, error);
            return;
        }
    } else if (command == "add_folder" || command == "add_file") {
        const qint64 uid = userId(args["user"]);
        // pid defaults to "0", the root, when not given as a string; the folder must be live and
        // the name must pass checkName.
        const qint64 pid = parseId(args["pid"].isString() ? args["pid"].asString() : std::string("0"));
        QString name;
        if (!uid || pid < 0 || !liveFolderExists(uid, pid)
            || checkName(args["name"].asString(), &name) != kOk) {
            fail(400, QStringLiteral("unknown user or folder, or bad name"));
            return;
        }
        Entry clash;
        // A live entry of the same name in that folder gives 409.
        if (liveChild(uid, pid, name, &clash)) {
            fail(409, QStringLiteral("the name exists"));
            return;
        }
        QString blob, sha1;
        qint64 size = 0;
        if (command == "add_file") {
            const QByteArray content
                = QByteArray::fromBase64(QByteArray::fromStdString(args["content_base64"].asString()));
            size = content.size();
            // The body is stored durably before the row is written.
            if (!storeBlob(content, &blob, &sha1, true)) {
                fail(500, QStringLiteral("cannot store the body"));
                return;
            }
        }
        Transaction t(m_db);
        Query q(m_db,
            "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
        q.bind(1, uid).bind(2, pid).bind(3, name).bind(4, command == "add_folder" ? 1 : 0).bind(5, size);
        q.bind(6, sha1).bind(7, blob).bind(8, now());
        const bool inserted = q.exec();
        // Read before the commit, while the insert is the last statement on this connection.
        const qint64 id = m_db.lastInsertId();
        if (!inserted || !t.commit()) {
            fail(500, QStringLiteral("cannot record the entry: %1").arg(m_db.lastError()));
            // A body whose row could not be recorded is removed, so no blob is left without a
            // record.
            if (!blob.isEmpty())
                dropUnusedBlobs({ blob });
            return;
        }
        out["id"] = str(id);
    } else if (command == "disk") {
        // Test hook: "full" true makes every write fail as on a disk with no
        // free block, except in the space freed since.
        if (args.isMember("full"))
            disk::setSimulatedFull(args["full"].asBool());
        // Reports the current state whether or not "full" was given.
        out["full"] = disk::simulatedFull();
        out["reserve"] = disk::reserveHeld();
    } else {
        fail(404, QStringLiteral("unknown admin command"));
        return;
    }
    reply(200, out);
}
