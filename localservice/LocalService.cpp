#include "LocalService.h"

#include "DemoSeed.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>

#include <httplib.h>
#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Result codes of the storage API (documented in README.md).
enum ErrCode {
    kOk = 0,
    kMissingField = 1,
    kBadValue = 2,
    kUnknownAction = 3,
    kAlreadyThere = 4,
    kBadName = 5,
    kNameExists = 6,
    kIntoItself = 7,
    kQuotaExceeded = 8,
    kWrongPassword = 10,
    kBadSignature = 11,
    kClockSkew = 12,
    kBadAppKey = 13,
    kBadEmail = 14,
    kAccountType = 15,
    kUnknownObject = 16,
    kInternal = 500,
    kBadToken = 702,
    kUnknownFile = 900,
    kUnknownFolder = 901,
    kUnknownCategory = 902,
};

const char kAppKey[] = "613857";
const char kAppSecret[] = "7d2f0c91b4e85a36c1f9e047ab6d2358";
const char kAppType[] = "hocko";
const char kMicroblogSource[] = "2904318865";
const size_t kFormLimit = 1 << 20;
const int kMaxNameChars = 255;

std::string toJson(const Json::Value &v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

bool parseJson(const std::string &text, Json::Value *out)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

Json::Value envelope(int code, const Json::Value &data = Json::Value(Json::objectValue))
{
    Json::Value v(Json::objectValue);
    v["err_code"] = code;
    v["data"] = data;
    return v;
}

Json::Value failure(int code, const char *message)
{
    Json::Value v = envelope(code);
    v["err_msg"] = message;
    return v;
}

std::string str(const QString &s)
{
    return s.toStdString();
}

std::string str(qint64 n)
{
    return std::to_string(n);
}

// A decimal id (no sign, no spaces); -1 when the text is not one.
qint64 parseId(const std::string &text)
{
    if (text.empty() || text.size() > 18)
        return -1;
    qint64 v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

bool decodeUtf8(const std::string &raw, QString *out)
{
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    *out = codec->toUnicode(raw.data(), int(raw.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// 0 or kBadName: names are one path component of at most 255 characters.
int checkName(const std::string &raw, QString *name)
{
    if (raw.empty() || raw.size() > 4 * kMaxNameChars || !decodeUtf8(raw, name))
        return kBadName;
    if (*name == QLatin1String(".") || *name == QLatin1String("..") || name->size() > kMaxNameChars
        || name->trimmed().isEmpty())
        return kBadName;
    for (const QChar ch : *name) {
        const ushort u = ch.unicode();
        if (u < 0x20 || u == 0x7f || ch == QLatin1Char('/') || ch == QLatin1Char('\\'))
            return kBadName;
    }
    return kOk;
}

QString randomHex(int bytes)
{
    QByteArray buf(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(buf.data()), bytes);
    return QString::fromLatin1(buf.toHex());
}

bool isHex(const std::string &s, size_t len)
{
    if (s.size() != len)
        return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Ids go out as integers in some replies and as strings in others, so the
// client's "integer or string" reading is exercised on every listing.
Json::Value idValue(qint64 id, bool asInteger)
{
    return asInteger ? Json::Value(Json::Int64(id)) : Json::Value(str(id));
}

// Cuts the TCP connection a request arrived on (fault injection).
void dropConnection(const httplib::Request &req)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    const int maxFd = int(std::min<rlim_t>(lim.rlim_cur, 65536));
    for (int fd = 3; fd < maxFd; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET)
            continue;
        if (ntohs(peer.sin_port) != req.remote_port)
            continue;
        sockaddr_in self{};
        len = sizeof self;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&self), &len) != 0)
            continue;
        if (req.local_port > 0 && ntohs(self.sin_port) != req.local_port)
            continue;
        shutdown(fd, SHUT_RDWR);
        return;
    }
}

// Sleeps so that `sent` bytes since `start` do not exceed `rate` per second.
void pace(std::chrono::steady_clock::time_point start, qint64 sent, qint64 rate)
{
    if (rate <= 0)
        return;
    const auto due = start + std::chrono::microseconds(sent * 1000000 / rate);
    std::this_thread::sleep_until(due);
}

// Sends a body; a fault may cut it short or pace it.
void sendBody(httplib::Response &res, int status, std::string body, const char *type, const Fault &fault)
{
    res.status = status;
    if (fault.dropAfterBytes < 0 && fault.rateBytesPerSec <= 0) {
        res.set_content(body, type);
        return;
    }
    auto data = std::make_shared<std::string>(std::move(body));
    const qint64 drop = fault.dropAfterBytes;
    const qint64 rate = fault.rateBytesPerSec;
    auto start = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_content_provider(data->size(), type,
                             [data, drop, rate, start](size_t offset, size_t length, httplib::DataSink &sink) {
                                 size_t chunk = std::min<size_t>(length, rate > 0 ? 1024 : 16384);
                                 if (drop >= 0 && qint64(offset + chunk) > drop) {
                                     if (qint64(offset) < drop)
                                         sink.write(data->data() + offset, size_t(drop - qint64(offset)));
                                     return false;
                                 }
                                 pace(*start, qint64(offset + chunk), rate);
                                 return sink.write(data->data() + offset, chunk);
                             });
}

// Streams an open file (closed when done) as the body; a fault may cut or pace it.
void streamFile(httplib::Response &res, int fd, qint64 size, const Fault &fault)
{
    const qint64 drop = fault.dropAfterBytes;
    const qint64 rate = fault.rateBytesPerSec;
    const auto start = std::chrono::steady_clock::now();
    res.status = 200;
    res.set_content_provider(
        size_t(size), "application/octet-stream",
        [fd, drop, rate, start](size_t offset, size_t length, httplib::DataSink &sink) {
            static thread_local std::vector<char> buf(256 * 1024);
            size_t want = std::min(length, buf.size());
            if (rate > 0)
                want = std::min<size_t>(want, std::max<qint64>(1024, std::min<qint64>(rate / 10, 65536)));
            if (drop >= 0 && qint64(offset + want) > drop) {
                want = drop > qint64(offset) ? size_t(drop - qint64(offset)) : 0;
                const ssize_t n = want ? ::pread(fd, buf.data(), want, off_t(offset)) : 0;
                if (n > 0)
                    sink.write(buf.data(), size_t(n));
                return false;
            }
            const ssize_t n = ::pread(fd, buf.data(), want, off_t(offset));
            if (n <= 0)
                return false;
            pace(start, qint64(offset) + n, rate);
            return sink.write(buf.data(), size_t(n));
        },
        [fd](bool) { ::close(fd); });
}

void sendJson(httplib::Response &res, const Json::Value &v, const Fault &fault, int status = 200)
{
    sendBody(res, status, toJson(v), "application/json; charset=utf-8", fault);
}

// A fault with a body answers it verbatim (status 200 unless it names one).
bool sendInjected(httplib::Response &res, const Fault &fault)
{
    if (!fault.hasBody)
        return false;
    sendBody(res, fault.httpStatus ? fault.httpStatus : 200, fault.body, "application/json; charset=utf-8", fault);
    return true;
}

std::string xmlError(const char *code, const char *message)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>") + code + "</Code><Message>"
        + message + "</Message></Error>\n";
}

std::string htmlEscape(const QString &text)
{
    return text.toHtmlEscaped().toStdString();
}

std::string htmlPage(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>"
        + title + "</h1>" + body + "</body></html>\n";
}

// A small PNG picture (solid colour with a lighter border) made with zlib.
std::string makePng(int size, quint32 rgb)
{
    auto be32 = [](std::string &out, quint32 v) {
        out.push_back(char(v >> 24));
        out.push_back(char(v >> 16));
        out.push_back(char(v >> 8));
        out.push_back(char(v));
    };
    auto chunk = [&](std::string &out, const char *type, const std::string &data) {
        be32(out, quint32(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    };
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < size; ++x) {
            const bool edge = x < 3 || y < 3 || x >= size - 3 || y >= size - 3;
            const quint32 c = edge ? 0xffffff : rgb;
            raw.push_back(char(c >> 16));
            raw.push_back(char(c >> 8));
            raw.push_back(char(c));
        }
    }
    uLongf packedLen = compressBound(uLong(raw.size()));
    std::string packed(packedLen, '\0');
    compress(reinterpret_cast<Bytef *>(&packed[0]), &packedLen, reinterpret_cast<const Bytef *>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedLen);
    std::string ihdr;
    be32(ihdr, quint32(size));
    be32(ihdr, quint32(size));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", std::string());
    return png;
}

bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool FormFields::has(const char *name) const
{
    for (const auto &f : fields) {
        if (f.first == name)
            return true;
    }
    return false;
}

std::string FormFields::value(const char *name) const
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return std::string();
}

struct LocalService::Context
{
    explicit Context(const httplib::Request &r)
        : req(r)
    {
    }
    const httplib::Request &req;
    FormFields form;
    qint64 uid = 0;
    std::string action;
    bool has(const char *name) const { return form.has(name); }
    std::string field(const char *name) const { return form.value(name); }
};

struct LocalService::Entry
{
    qint64 id = 0;
    qint64 uid = 0;
    qint64 pid = 0;
    QString name;
    bool isDir = false;
    qint64 size = 0;
    QString sha1;
    QString blob;
    qint64 ctime = 0;
    qint64 mtime = 0;
    bool trashed = false;
    qint64 trashGroup = 0;
    qint64 dtime = 0;
};

struct LocalService::Route
{
    const char *method;
    const char *path;
    const char *m;
    const char *a;
    bool secure;
    enum Auth { None, Token, Cuid } auth;
    std::function<Json::Value(LocalService &, Context &)> fn;
};


LocalService::LocalService(ServiceOptions options)
    : m_options(std::move(options))
{
}

LocalService::~LocalService()
{
    stop();
}

bool LocalService::init(QString *error, bool owner)
{
    QDir data(m_options.dataDir);
    if (!data.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create the data folder %1").arg(m_options.dataDir);
        return false;
    }
    m_options.dataDir = data.absolutePath();
    m_blobDir = data.filePath(QStringLiteral("blobs"));
    m_updateDir = m_options.updateDir.isEmpty() ? data.filePath(QStringLiteral("update"))
                                                : QDir(m_options.updateDir).absolutePath();
    if (!data.mkpath(QStringLiteral("blobs/tmp")) || !QDir().mkpath(m_updateDir)) {
        *error = QStringLiteral("cannot create the blob or update folder");
        return false;
    }
    if (!m_db.open(data.filePath(QStringLiteral("keldo.sqlite")), error))
        return false;
    // Another process (--add-account) only touches the database.
    if (!owner)
        return true;

    // Partial uploads of a previous run are garbage.
    QDir tmp(data.filePath(QStringLiteral("blobs/tmp")));
    for (const QString &name : tmp.entryList(QDir::Files))
        tmp.remove(name);
    if (!ensureTlsFiles(data.filePath(QStringLiteral("tls")), &m_tls, error))
        return false;

    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    {
        Query q(m_db, "SELECT value FROM meta WHERE key='secret'");
        if (q.next())
            m_secret = q.bytes(0);
    }
    if (m_secret.isEmpty()) {
        m_secret = randomHex(32).toLatin1();
        Query q(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES('secret', ?1)");
        q.bind(1, QString::fromLatin1(m_secret));
        if (!q.exec()) {
            *error = m_db.lastError();
            return false;
        }
    }

    // Bodies posted to the store but never confirmed by upload_back, and keys
    // whose forms have long expired.
    {
        std::vector<QString> stale;
        const qint64 cutoff = now() - std::max<qint64>(86400, m_options.urlTtl);
        Query q(m_db, "SELECT blob FROM objects WHERE claimed=0 AND created<?1");
        q.bind(1, cutoff);
        while (q.next())
            stale.push_back(q.text(0));
        Query d(m_db, "DELETE FROM objects WHERE created<?1");
        d.bind(1, cutoff);
        if (d.exec())
            dropUnusedBlobs(stale);
    }

    // The admin token changes at every start; only processes that can read
    // the data folder can use the admin interface.
    m_adminToken = str(randomHex(16));
    QSaveFile tokenFile(data.filePath(QStringLiteral("admin.token")));
    if (!tokenFile.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write admin.token");
        return false;
    }
    tokenFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tokenFile.write(QByteArray::fromStdString(m_adminToken));
    if (!tokenFile.commit()) {
        *error = QStringLiteral("cannot write admin.token");
        return false;
    }
    return true;
}

bool LocalService::addAccount(const QString &name, const QString &password, bool microblog, qint64 quota,
                              QString *error, qint64 *uid)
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
    Query q(m_db, "INSERT INTO accounts(name, password, microblog, quota, screen_name, created) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    q.bind(1, name).bind(2, password).bind(3, microblog ? 1 : 0).bind(4, quota).bind(5, name).bind(6, now());
    if (!q.exec() || !t.commit()) {
        *error = m_db.lastError();
        return false;
    }
    if (uid) {
        Query u(m_db, "SELECT uid FROM accounts WHERE name=?1");
        u.bind(1, name);
        *uid = u.next() ? u.integer(0) : 0;
    }
    return true;
}

bool LocalService::seedDemo(QString *error)
{
    return seedDemoData(*this, error);
}

QString LocalService::blobPath(const QString &blob) const
{
    return QDir(m_blobDir).filePath(blob);
}

bool LocalService::storeBlob(const QByteArray &content, QString *blob, QString *sha1, bool durable)
{
    *blob = randomHex(16);
    *sha1 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    const QString tmpPath = QDir(m_blobDir).filePath(QStringLiteral("tmp/%1.part").arg(*blob));
    QFile f(tmpPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.flush()) {
        f.remove();
        return false;
    }
    if (durable)
        ::fdatasync(f.handle());
    f.close();
    if (::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(blobPath(*blob)).constData()) != 0) {
        QFile::remove(tmpPath);
        return false;
    }
    if (durable)
        syncPath(m_blobDir);
    return true;
}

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
    return QDateTime::currentSecsSinceEpoch() + m_faults.clockOffset();
}

QString LocalService::apiBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString LocalService::sign(const QByteArray &text) const
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, m_secret, QCryptographicHash::Sha256).toHex());
}

bool LocalService::start(QString *error)
{
    m_http = std::make_unique<httplib::Server>();
    m_https = std::make_unique<httplib::SSLServer>(QFile::encodeName(m_tls.certPath).constData(),
                                                   QFile::encodeName(m_tls.keyPath).constData());
    if (!m_https->is_valid()) {
        *error = QStringLiteral("the HTTPS listener cannot load its certificate");
        return false;
    }
    setupRoutes(*m_http, false);
    setupRoutes(*m_https, true);
    const auto bindOne = [error](httplib::Server &server, int wanted, int *port, const char *what) {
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
    m_httpThread = std::thread([this] { m_http->listen_after_bind(); });
    m_httpsThread = std::thread([this] { m_https->listen_after_bind(); });
    return true;
}

void LocalService::stop()
{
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

bool LocalService::writeDeploy(const QString &path, QString *error) const
{
    return writeDeployFile(path, m_httpPort, m_httpsPort, m_tls.caPath, error);
}

bool LocalService::writeDeployFile(const QString &path, int httpPort, int httpsPort, const QString &caPath,
                                   QString *error)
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

const std::vector<LocalService::Route> &LocalService::routes()
{
    using S = LocalService;
    using C = Context;
    static const std::vector<Route> table = {
        {"POST", "/", "auth", "get_token", true, Route::None, [](S &s, C &c) { return s.apiGetToken(c); }},
        {"POST", "/index.php", "dir", "getlist", false, Route::Token, [](S &s, C &c) { return s.apiGetList(c); }},
        {"POST", "/index.php", "file", "get_quota", false, Route::Token,
         [](S &s, C &c) { return s.apiGetQuota(c); }},
        {"POST", "/", "dir", "create_dir", false, Route::Token, [](S &s, C &c) { return s.apiCreateDir(c); }},
        {"POST", "/index.php", "dir", "rename_dir", false, Route::Token,
         [](S &s, C &c) { return s.apiRenameDir(c); }},
        {"POST", "/index.php", "dir", "move_dir", false, Route::Token, [](S &s, C &c) { return s.apiMoveDir(c); }},
        {"POST", "/index.php", "dir", "delete_dir", false, Route::Token,
         [](S &s, C &c) { return s.apiDeleteDir(c); }},
        {"POST", "/index.php", "file", "rename_file", false, Route::Token,
         [](S &s, C &c) { return s.apiRenameFile(c); }},
        {"POST", "/index.php", "file", "move_file", false, Route::Token,
         [](S &s, C &c) { return s.apiMoveFile(c); }},
        {"POST", "/index.php", "file", "delete_file", false, Route::Token,
         [](S &s, C &c) { return s.apiDeleteFile(c); }},
        {"POST", "/", "file", "upload_sign", false, Route::Token, [](S &s, C &c) { return s.apiUploadSign(c); }},
        {"POST", "//", "file", "upload_back", false, Route::Token, [](S &s, C &c) { return s.apiUploadBack(c); }},
        {"POST", "/", "file", "get_file_info", false, Route::Token,
         [](S &s, C &c) { return s.apiGetFileInfo(c); }},
        {"POST", "/", "file", "get_file_info_anon", false, Route::Token,
         [](S &s, C &c) { return s.apiGetFileInfoAnon(c); }},
        {"POST", "/", "recycle", "get_list", false, Route::Token, [](S &s, C &c) { return s.apiRecycleList(c); }},
        {"POST", "/", "recycle", "delete_dir", false, Route::Token,
         [](S &s, C &c) { return s.apiRecycleDelete(c, true); }},
        {"POST", "/", "recycle", "delete_file", false, Route::Token,
         [](S &s, C &c) { return s.apiRecycleDelete(c, false); }},
        {"POST", "/", "recycle", "restore_dir", false, Route::Token, [](S &s, C &c) { return s.apiRestore(c, true); }},
        {"POST", "/", "recycle", "restore_file", false, Route::Token,
         [](S &s, C &c) { return s.apiRestore(c, false); }},
        {"POST", "/", "recycle", "truncate_recycle", false, Route::Token,
         [](S &s, C &c) { return s.apiTruncateRecycle(c); }},
        {"POST", "/", "cate", "getList", false, Route::Cuid, [](S &s, C &c) { return s.apiCateList(c); }},
        {"POST", "/", "file", "hot", false, Route::Cuid, [](S &s, C &c) { return s.apiHot(c); }},
        {"POST", "/", "file", "save_file_to_my_box", false, Route::Token,
         [](S &s, C &c) { return s.apiSaveToMyBox(c); }},
        {"POST", "/", "file", "share_file", false, Route::Token, [](S &s, C &c) { return s.apiShareFile(c); }},
        {"POST", "/index.php", "file", "email_share_file", false, Route::Token,
         [](S &s, C &c) { return s.apiEmailShare(c); }},
    };
    return table;
}

void LocalService::setupRoutes(httplib::Server &server, bool secure)
{
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_max_count(100);
    server.Get(".*", [this, secure](const httplib::Request &req, httplib::Response &res) {
        handleGet(req, res, secure);
    });
    server.Post(".*", [this, secure](const httplib::Request &req, httplib::Response &res,
                                     const httplib::ContentReader &reader) { handlePost(req, res, reader, secure); });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(toJson(failure(kInternal, "internal error")), "application/json; charset=utf-8");
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty() && !res.content_provider_) {
            Json::Value v = failure(res.status == 404 ? kUnknownAction : kBadValue, "request refused");
            v["http_status"] = res.status;
            res.set_content(toJson(v), "application/json; charset=utf-8");
        }
    });
}

namespace {

// Reads a POST body as multipart fields (in wire order) or as raw bytes, at
// most `limit` bytes. False when the body was larger or malformed.
bool readForm(const httplib::Request &req, const httplib::ContentReader &reader, FormFields *form,
              std::string *raw, size_t limit)
{
    size_t total = 0;
    bool tooLarge = false;
    bool ok;
    if (req.is_multipart_form_data()) {
        ok = reader(
            [&](const httplib::MultipartFormData &header) {
                form->fields.emplace_back(header.name, std::string());
                form->filenames.push_back(header.filename);
                return true;
            },
            [&](const char *data, size_t len) {
                total += len;
                if (total > limit || form->fields.empty()) {
                    tooLarge = total > limit;
                    return false;
                }
                form->fields.back().second.append(data, len);
                return true;
            });
    } else {
        ok = reader([&](const char *data, size_t len) {
            total += len;
            if (total > limit) {
                tooLarge = true;
                return false;
            }
            raw->append(data, len);
            return true;
        });
    }
    return ok && !tooLarge;
}

std::string actionName(const std::string &m, const std::string &a)
{
    return m.empty() ? a : m + "." + a;
}

} // namespace

void LocalService::handlePost(const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader, bool secure)
{
    if (!secure && req.path == "/store") {
        handleStoreUpload(req, res, reader);
        return;
    }
    FormFields form;
    std::string raw;
    const bool readOk = readForm(req, reader, &form, &raw, kFormLimit);
    if (!secure && req.path.rfind("/admin/", 0) == 0) {
        handleAdmin(req, res, req.path.substr(7), raw);
        return;
    }
    if (!readOk) {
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
    if (!secure && req.path == "/" && m.empty() && a == "report") {
        m_faults.count("report");
        const Fault fault = m_faults.take("report");
        if (fault.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        if (!sendInjected(res, fault))
            sendJson(res, envelope(kOk), fault, fault.httpStatus ? fault.httpStatus : 200);
        return;
    }
    for (const Route &route : routes()) {
        if (route.secure == secure && req.path == route.path && m == route.m && a == route.a) {
            Context ctx(req);
            ctx.form = std::move(form);
            ctx.action = actionName(m, a);
            handleApi(route, ctx, res);
            return;
        }
    }
    sendJson(res, failure(kUnknownAction, "no such action at this address"), Fault(), 404);
}

void LocalService::handleApi(const Route &route, Context &ctx, httplib::Response &res)
{
    m_faults.count(ctx.action);
    {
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
    const Fault fault = m_faults.take(ctx.action);
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (sendInjected(res, fault))
        return;
    if (fault.httpStatus) {
        sendJson(res, failure(kInternal, "injected HTTP status"), fault, fault.httpStatus);
        return;
    }
    if (fault.errCode) {
        sendJson(res, failure(fault.errCode, "injected error"), fault);
        return;
    }
    Json::Value reply;
    {
        std::lock_guard<std::recursive_mutex> guard(m_db.lock());
        if (route.auth == Route::Token) {
            ctx.uid = tokenUser(ctx.field("token"));
            if (ctx.uid <= 0) {
                sendJson(res, failure(kBadToken, "token unknown or expired"), fault);
                return;
            }
        } else if (route.auth == Route::Cuid) {
            const qint64 uid = parseId(ctx.field("cuid"));
            Query q(m_db, "SELECT uid FROM accounts WHERE uid=?1");
            q.bind(1, uid);
            if (uid <= 0 || !q.next()) {
                sendJson(res, failure(kBadToken, "unknown cuid"), fault);
                return;
            }
            ctx.uid = uid;
        }
        reply = route.fn(*this, ctx);
    }
    sendJson(res, reply, fault);
}

qint64 LocalService::tokenUser(const std::string &token)
{
    if (!isHex(token, 32))
        return 0;
    Query q(m_db, "SELECT uid FROM tokens WHERE token=?1 AND expires>?2");
    q.bind(1, QString::fromStdString(token)).bind(2, now());
    return q.next() ? q.integer(0) : 0;
}

void LocalService::handleGet(const httplib::Request &req, httplib::Response &res, bool secure)
{
    const std::string m = req.get_param_value("m");
    const std::string a = req.get_param_value("a");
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
        if (fault.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        if (sendInjected(res, fault))
            return;
        if (fault.httpStatus) {
            sendJson(res, failure(kInternal, "injected HTTP status"), fault, fault.httpStatus);
            return;
        }
        if (fault.errCode) {
            sendJson(res, failure(fault.errCode, "injected error"), fault);
            return;
        }
        // get_now_time answers a bare number, not the envelope.
        sendJson(res, a == "report" ? envelope(kOk) : Json::Value(Json::Int64(now())), fault);
        return;
    }
    if (req.path.rfind("/store/", 0) == 0) {
        handleStoreDownload(req, res, req.path.substr(7));
        return;
    }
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
    m_faults.count("web.page");
    const Fault fault = m_faults.take("web.page");
    const std::string body = htmlPage("Keldo", "<p>" + htmlEscape(QString::fromStdString(req.path)) + "</p>");
    sendBody(res, fault.httpStatus ? fault.httpStatus : 200, body, "text/html; charset=utf-8", fault);
}

void LocalService::handleAvatar(httplib::Response &res, const std::string &name)
{
    m_faults.count("avatar.get");
    const Fault fault = m_faults.take("avatar.get");
    const size_t dot = name.find(".png");
    const qint64 uid = dot == std::string::npos || dot + 4 != name.size() ? -1 : parseId(name.substr(0, dot));
    bool known = false;
    if (uid > 0) {
        std::lock_guard<std::recursive_mutex> guard(m_db.lock());
        Query q(m_db, "SELECT uid FROM accounts WHERE uid=?1");
        q.bind(1, uid);
        known = q.next();
    }
    if (!known || fault.httpStatus) {
        sendBody(res, fault.httpStatus ? fault.httpStatus : 404, "not found\n", "text/plain", fault);
        return;
    }
    static const quint32 colours[] = {0x3a7bd5, 0xe67e22, 0x27ae60, 0x8e44ad, 0xc0392b};
    sendBody(res, 200, makePng(48, colours[uid % 5]), "image/png", fault);
}

void LocalService::handleSharePage(httplib::Response &res, const std::string &code)
{
    m_faults.count("share.page");
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    Query q(m_db, "SELECT e.name, e.size, e.blob FROM shares s JOIN entries e ON e.id=s.fid "
                  "WHERE s.code=?1 AND e.trashed=0");
    q.bind(1, QString::fromStdString(code));
    if (!isHex(code, 16) || !q.next()) {
        res.status = 404;
        res.set_content(htmlPage("Keldo", "<p>该分享不存在.</p>"), "text/html; charset=utf-8");
        return;
    }
    const QString url = downloadUrl(q.text(2));
    res.set_content(htmlPage(htmlEscape(q.text(0)),
                             "<p>" + str(q.integer(1)) + " bytes</p><p><a href=\"" + htmlEscape(url)
                                 + "\">download</a></p>"),
                    "text/html; charset=utf-8");
}

void LocalService::handleUpdateGet(const httplib::Request &, httplib::Response &res, const std::string &name)
{
    m_faults.count("update.get");
    const Fault fault = m_faults.take("update.get");
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (sendInjected(res, fault))
        return;
    if (fault.httpStatus) {
        sendBody(res, fault.httpStatus, "injected status\n", "text/plain", fault);
        return;
    }
    QString fileName;
    if (checkName(name, &fileName) != kOk || !QFileInfo(QDir(m_updateDir).filePath(fileName)).isFile()) {
        sendBody(res, 404, "not found\n", "text/plain", fault);
        return;
    }
    const QByteArray local = QFile::encodeName(QDir(m_updateDir).filePath(fileName));
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        sendBody(res, 404, "not found\n", "text/plain", fault);
        return;
    }
    streamFile(res, fd, QFileInfo(QDir(m_updateDir).filePath(fileName)).size(), fault);
}

void LocalService::handleStoreUpload(const httplib::Request &req, httplib::Response &res,
                                     const httplib::ContentReader &reader)
{
    m_faults.count("store.upload");
    const Fault fault = m_faults.take("store.upload");
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    const auto xml = "application/xml";
    if (!req.is_multipart_form_data()) {
        FormFields ignored;
        std::string raw;
        readForm(req, reader, &ignored, &raw, kFormLimit);
        res.set_header("Connection", "close");
        sendBody(res, 400, xmlError("MalformedPOSTRequest", "multipart/form-data expected"), xml, Fault());
        return;
    }

    const QString blob = randomHex(16);
    const QString tmpPath = QDir(m_blobDir).filePath(QStringLiteral("tmp/%1.part").arg(blob));
    int fd = -1;
    bool sawFile = false;
    bool writeFailed = false;
    bool tooLarge = false;
    bool dropped = false;
    qint64 fileBytes = 0;
    qint64 bodyBytes = 0;
    qint64 limit = -1; // from the policy, once it has been read and checked
    size_t fieldBytes = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string current;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> sha1(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(sha1.get(), EVP_sha1(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    const size_t kWriteChunk = 1 << 20;
    off_t written = 0;
    std::string pending;
    pending.reserve(kWriteChunk + 65536);
    const auto flushPending = [&] {
        size_t done = 0;
        while (done < pending.size()) {
            const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        // Start write-back now, so the final fdatasync has little left to do.
        ::sync_file_range(fd, written, off_t(done), SYNC_FILE_RANGE_WRITE);
        written += off_t(done);
        pending.clear();
        return true;
    };

    // The policy may come before the file; when it does, its size limit is
    // enforced while the body streams in.
    const auto checkPolicy = [&](const std::vector<std::pair<std::string, std::string>> &f, Json::Value *policy) {
        std::string key, pol, sig;
        for (const auto &p : f) {
            if (p.first == "key" && key.empty())
                key = p.second;
            else if (p.first == "policy" && pol.empty())
                pol = p.second;
            else if (p.first == "signature" && sig.empty())
                sig = p.second;
        }
        if (key.empty() || pol.empty() || sig.empty())
            return false;
        const QString expected = sign(QByteArray::fromStdString(pol));
        if (sig.size() != size_t(expected.size())
            || CRYPTO_memcmp(sig.data(), expected.toLatin1().constData(), sig.size()) != 0)
            return false;
        const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(pol));
        if (!parseJson(decoded.toStdString(), policy) || !policy->isObject())
            return false;
        return (*policy)["key"].asString() == key;
    };

    const bool readOk = reader(
        [&](const httplib::MultipartFormData &header) {
            current = header.name;
            if (current == "file") {
                if (sawFile)
                    return false; // one file per POST
                sawFile = true;
                Json::Value policy;
                if (checkPolicy(fields, &policy))
                    limit = policy["max_bytes"].asInt64();
                fd = ::open(QFile::encodeName(tmpPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0) {
                    writeFailed = true;
                    return false;
                }
            } else {
                fields.emplace_back(current, std::string());
            }
            return true;
        },
        [&](const char *data, size_t len) {
            bodyBytes += qint64(len);
            if (fault.dropAfterBytes >= 0 && bodyBytes > fault.dropAfterBytes) {
                dropped = true;
                dropConnection(req);
                return false;
            }
            pace(start, bodyBytes, fault.rateBytesPerSec);
            if (current == "file") {
                fileBytes += qint64(len);
                if (limit >= 0 && fileBytes > limit) {
                    tooLarge = true;
                    return false;
                }
                EVP_DigestUpdate(sha1.get(), data, len);
                // The parser hands over small pieces; write in large ones.
                pending.append(data, len);
                if (pending.size() >= kWriteChunk && !flushPending()) {
                    writeFailed = true;
                    return false;
                }
                return true;
            }
            fieldBytes += len;
            if (fieldBytes > 65536 || fields.empty())
                return false;
            fields.back().second.append(data, len);
            return true;
        });

    const auto discard = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        QFile::remove(tmpPath);
    };
    if (dropped) {
        discard();
        return;
    }
    res.set_header("Connection", "close");
    if (tooLarge) {
        discard();
        sendBody(res, 413, xmlError("EntityTooLarge", "the file exceeds the signed size (quota)"), xml, fault);
        return;
    }
    if (writeFailed) {
        discard();
        sendBody(res, 500, xmlError("InternalError", "cannot store the body"), xml, fault);
        return;
    }
    if (!readOk) {
        discard();
        sendBody(res, 400, xmlError("MalformedPOSTRequest", "the multipart body is malformed"), xml, fault);
        return;
    }
    Json::Value policy;
    if (!checkPolicy(fields, &policy)) {
        discard();
        sendBody(res, 403, xmlError("AccessDenied", "bad or missing policy signature"), xml, fault);
        return;
    }
    if (policy["expires"].asInt64() < now()) {
        discard();
        sendBody(res, 403, xmlError("AccessDenied", "the upload form has expired"), xml, fault);
        return;
    }
    if (!sawFile) {
        discard();
        sendBody(res, 400, xmlError("InvalidArgument", "no file part"), xml, fault);
        return;
    }
    if (fileBytes > policy["max_bytes"].asInt64()) {
        discard();
        sendBody(res, 413, xmlError("EntityTooLarge", "the file exceeds the signed size (quota)"), xml, fault);
        return;
    }
    if (fault.hasBody || fault.httpStatus) {
        discard();
        if (sendInjected(res, fault))
            return;
        sendBody(res, fault.httpStatus, xmlError("InjectedFault", "injected status"), xml, fault);
        return;
    }
    // Durable before any record points at it.
    const bool synced = flushPending() && ::fdatasync(fd) == 0;
    ::close(fd);
    fd = -1;
    if (!synced
        || ::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(blobPath(blob)).constData()) != 0) {
        discard();
        sendBody(res, 500, xmlError("InternalError", "cannot store the body"), xml, fault);
        return;
    }
    syncPath(m_blobDir);

    const QString key = QString::fromStdString(policy["key"].asString());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    EVP_DigestFinal_ex(sha1.get(), md, &mdLen);
    const QString digest = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(mdLen)).toHex());
    QString oldBlob;
    bool stored = false;
    bool claimed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_db.lock());
        Transaction t(m_db);
        Query old(m_db, "SELECT blob, claimed FROM objects WHERE key=?1");
        old.bind(1, key);
        if (old.next()) {
            oldBlob = old.text(0);
            claimed = old.integer(1) != 0;
        }
        if (!claimed) {
            Query q(m_db, "INSERT OR REPLACE INTO objects(key, uid, blob, size, sha1, created, claimed) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0)");
            q.bind(1, key).bind(2, policy["uid"].asInt64()).bind(3, blob).bind(4, fileBytes).bind(5, digest);
            q.bind(6, now());
            stored = q.exec() && t.commit();
        }
    }
    if (!stored) {
        QFile::remove(blobPath(blob));
        if (claimed)
            sendBody(res, 403, xmlError("AccessDenied", "this key has already been used"), xml, fault);
        else
            sendBody(res, 500, xmlError("InternalError", "cannot record the object"), xml, fault);
        return;
    }
    if (!oldBlob.isEmpty())
        dropUnusedBlobs({oldBlob});

    const std::string status = [&] {
        for (const auto &p : fields) {
            if (p.first == "success_action_status")
                return p.second;
        }
        return std::string();
    }();
    const std::string etag = "\"" + digest.toStdString() + "\"";
    res.set_header("ETag", etag);
    if (status == "200" || status == "201") {
        const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PostResponse><Location>"
            + htmlEscape(apiBase()) + "/store/" + blob.toStdString() + "</Location><Key>" + htmlEscape(key)
            + "</Key><ETag>" + etag + "</ETag></PostResponse>\n";
        sendBody(res, status == "201" ? 201 : 200, body, xml, fault);
    } else {
        res.status = 204;
    }
}

void LocalService::handleStoreDownload(const httplib::Request &req, httplib::Response &res, const std::string &blob)
{
    m_faults.count("store.download");
    const Fault fault = m_faults.take("store.download");
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    const auto xml = "application/xml";
    if (sendInjected(res, fault))
        return;
    if (fault.httpStatus) {
        sendBody(res, fault.httpStatus, xmlError("InjectedFault", "injected status"), xml, fault);
        return;
    }
    const QString path = blobPath(QString::fromStdString(blob));
    if (!isHex(blob, 32) || !QFileInfo(path).isFile()) {
        sendBody(res, 404, xmlError("NoSuchKey", "the object does not exist"), xml, fault);
        return;
    }
    const std::string expires = req.get_param_value("expires");
    const std::string signature = req.get_param_value("signature");
    const QString expected = sign(QByteArray("GET\n") + QByteArray::fromStdString(blob) + '\n'
                                  + QByteArray::fromStdString(expires));
    if (signature.size() != size_t(expected.size())
        || CRYPTO_memcmp(signature.data(), expected.toLatin1().constData(), signature.size()) != 0) {
        sendBody(res, 403, xmlError("AccessDenied", "bad signature"), xml, fault);
        return;
    }
    if (parseId(expires) < now()) {
        sendBody(res, 403, xmlError("AccessDenied", "the address has expired"), xml, fault);
        return;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        sendBody(res, 404, xmlError("NoSuchKey", "the object does not exist"), xml, fault);
        return;
    }
    streamFile(res, fd, QFileInfo(path).size(), fault);
}

QString LocalService::downloadUrl(const QString &blob)
{
    const QString expires = QString::number(now() + m_options.urlTtl);
    const QString signature = sign("GET\n" + blob.toLatin1() + '\n' + expires.toLatin1());
    return QStringLiteral("%1/store/%2?expires=%3&signature=%4").arg(apiBase(), blob, expires, signature);
}

// ---- records ---------------------------------------------------------------

namespace {

const char kEntryColumns[] =
    "SELECT id, uid, pid, name, is_dir, size, sha1, blob, ctime, mtime, trashed, trash_group, dtime FROM entries ";

} // namespace

void LocalService::readEntry(const Query &q, Entry *e)
{
    e->id = q.integer(0);
    e->uid = q.integer(1);
    e->pid = q.integer(2);
    e->name = q.text(3);
    e->isDir = q.integer(4) != 0;
    e->size = q.integer(5);
    e->sha1 = q.text(6);
    e->blob = q.text(7);
    e->ctime = q.integer(8);
    e->mtime = q.integer(9);
    e->trashed = q.integer(10) != 0;
    e->trashGroup = q.integer(11);
    e->dtime = q.integer(12);
}

bool LocalService::loadEntry(qint64 id, Entry *e)
{
    Query q(m_db, (std::string(kEntryColumns) + "WHERE id=?1").c_str());
    q.bind(1, id);
    if (!q.next())
        return false;
    readEntry(q, e);
    return true;
}

bool LocalService::liveEntry(qint64 uid, qint64 id, bool dir, Entry *e)
{
    return id > 0 && loadEntry(id, e) && e->uid == uid && !e->trashed && e->isDir == dir;
}

bool LocalService::liveFolderExists(qint64 uid, qint64 id)
{
    Entry e;
    return id == 0 || liveEntry(uid, id, true, &e);
}

bool LocalService::liveChild(qint64 uid, qint64 pid, const QString &name, Entry *e)
{
    Query q(m_db, (std::string(kEntryColumns) + "WHERE uid=?1 AND pid=?2 AND name=?3 AND trashed=0").c_str());
    q.bind(1, uid).bind(2, pid).bind(3, name);
    if (!q.next())
        return false;
    readEntry(q, e);
    return true;
}

// True when `candidate` is `folder` or lies below it.
bool LocalService::isInside(qint64 uid, qint64 folder, qint64 candidate)
{
    qint64 cur = candidate;
    for (int depth = 0; cur != 0 && depth < 10000; ++depth) {
        if (cur == folder)
            return true;
        Entry e;
        if (!loadEntry(cur, &e) || e.uid != uid)
            return false;
        cur = e.pid;
    }
    return false;
}

qint64 LocalService::usedBytes(qint64 uid)
{
    Query q(m_db, "SELECT COALESCE(SUM(size), 0) FROM entries WHERE uid=?1 AND is_dir=0");
    q.bind(1, uid);
    return q.next() ? q.integer(0) : 0;
}

qint64 LocalService::quotaOf(qint64 uid)
{
    Query q(m_db, "SELECT quota FROM accounts WHERE uid=?1");
    q.bind(1, uid);
    return q.next() ? q.integer(0) : 0;
}

// Moves an entry with its whole live subtree into the recycle bin as one group.
bool LocalService::trash(qint64 uid, qint64 id)
{
    Query q(m_db, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
                  "SELECT e.id FROM entries e JOIN sub ON e.pid=sub.id WHERE e.uid=?2 AND e.trashed=0) "
                  "UPDATE entries SET trashed=1, trash_group=?1, dtime=?3 WHERE id IN (SELECT id FROM sub)");
    q.bind(1, id).bind(2, uid).bind(3, now());
    return q.exec();
}

bool LocalService::purgeGroups(qint64 uid, const std::vector<qint64> &groups, std::vector<QString> *blobs)
{
    for (qint64 g : groups) {
        Query b(m_db, "SELECT DISTINCT blob FROM entries WHERE uid=?1 AND trash_group=?2 AND trashed=1 AND blob<>''");
        b.bind(1, uid).bind(2, g);
        while (b.next())
            blobs->push_back(b.text(0));
        Query d(m_db, "DELETE FROM entries WHERE uid=?1 AND trash_group=?2 AND trashed=1");
        d.bind(1, uid).bind(2, g);
        if (!d.exec())
            return false;
        Query s(m_db, "DELETE FROM shares WHERE fid NOT IN (SELECT id FROM entries)");
        if (!s.exec())
            return false;
    }
    return true;
}

// Removes bodies that no record points at any more (after the records' commit).
void LocalService::dropUnusedBlobs(const std::vector<QString> &blobs)
{
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    for (const QString &blob : blobs) {
        Query q(m_db, "SELECT (SELECT COUNT(*) FROM entries WHERE blob=?1) + "
                      "(SELECT COUNT(*) FROM objects WHERE blob=?1 AND claimed=0)");
        q.bind(1, blob);
        if (q.next() && q.integer(0) == 0 && !blob.isEmpty())
            QFile::remove(blobPath(blob));
    }
}

QString LocalService::shareLink(qint64 uid, qint64 fid)
{
    Query q(m_db, "SELECT code FROM shares WHERE uid=?1 AND fid=?2");
    q.bind(1, uid).bind(2, fid);
    QString code;
    if (q.next()) {
        code = q.text(0);
    } else {
        code = randomHex(8);
        Query ins(m_db, "INSERT INTO shares(code, uid, fid, created) VALUES(?1, ?2, ?3, ?4)");
        ins.bind(1, code).bind(2, uid).bind(3, fid).bind(4, now());
        if (!ins.exec())
            return QString();
    }
    return QStringLiteral("%1/s/%2").arg(apiBase(), code);
}

// ---- storage API -------------------------------------------------------------

Json::Value LocalService::apiGetToken(Context &c)
{
    for (const char *name : {"account", "password", "appkey", "time", "signature"}) {
        if (!c.has(name))
            return failure(kMissingField, "missing field");
    }
    if (c.field("appkey") != kAppKey)
        return failure(kBadAppKey, "unknown application key");
    const bool microblogLogin = c.has("app_type");
    if (microblogLogin && c.field("app_type") != kAppType)
        return failure(kBadAppKey, "unknown application type");
    const qint64 stamp = parseId(c.field("time"));
    if (stamp < 0 || std::llabs(stamp - now()) > m_options.timeSkew)
        return failure(kClockSkew, "time stamp too far from the service clock");

    QString account, password;
    if (!decodeUtf8(c.field("account"), &account) || !decodeUtf8(c.field("password"), &password))
        return failure(kWrongPassword, "wrong account or password");
    // Filled by successive arg() calls, exactly as the signer builds it.
    const QByteArray base = QStringLiteral("account=%1&appkey=%2&password=%3&time=%4")
                                .arg(account)
                                .arg(QLatin1String(kAppKey))
                                .arg(password)
                                .arg(QString::fromStdString(c.field("time")))
                                .toUtf8();
    const QByteArray expected =
        QMessageAuthenticationCode::hash(base, QByteArray(kAppSecret), QCryptographicHash::Sha256).toHex();
    const std::string given = c.field("signature");
    if (given.size() != size_t(expected.size())
        || CRYPTO_memcmp(given.data(), expected.constData(), given.size()) != 0)
        return failure(kBadSignature, "bad signature");

    Query q(m_db, "SELECT uid, password, microblog FROM accounts WHERE name=?1");
    q.bind(1, account);
    if (!q.next() || q.text(1) != password)
        return failure(kWrongPassword, "wrong account or password");
    const qint64 uid = q.integer(0);
    if ((q.integer(2) != 0) != microblogLogin)
        return failure(kAccountType, microblogLogin ? "not a microblog account" : "a microblog account needs app_type");

    const QString token = randomHex(16);
    Transaction t(m_db);
    Query purge(m_db, "DELETE FROM tokens WHERE expires<?1");
    purge.bind(1, now() - 86400);
    Query ins(m_db, "INSERT INTO tokens(token, uid, expires) VALUES(?1, ?2, ?3)");
    ins.bind(1, token).bind(2, uid).bind(3, now() + m_options.tokenTtl);
    if (!purge.exec() || !ins.exec() || !t.commit())
        return failure(kInternal, "cannot record the token");
    Json::Value data(Json::objectValue);
    data["token"] = str(token);
    data["uid"] = str(uid);
    data["expires_in"] = Json::Int64(m_options.tokenTtl);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetList(Context &c)
{
    if (!c.has("dir_id"))
        return failure(kMissingField, "missing dir_id");
    const qint64 dir = parseId(c.field("dir_id"));
    if (dir < 0 || !liveFolderExists(c.uid, dir))
        return failure(kUnknownFolder, "unknown folder");
    Query q(m_db, (std::string(kEntryColumns)
                   + "WHERE uid=?1 AND pid=?2 AND trashed=0 ORDER BY is_dir DESC, id").c_str());
    q.bind(1, c.uid).bind(2, dir);
    Json::Value list(Json::arrayValue);
    while (q.next()) {
        Entry e;
        readEntry(q, &e);
        Json::Value item(Json::objectValue);
        item["name"] = str(e.name);
        item["ltime"] = str(e.mtime);
        item["ctime"] = str(e.ctime);
        if (e.isDir) {
            item["sha1"] = "";
            item["id"] = idValue(e.id, e.id % 2 == 0);
            item["pid"] = idValue(e.pid, e.pid % 2 != 0 || e.pid == 0);
        } else {
            item["sha1"] = str(e.sha1);
            item["id"] = str(e.id);
            item["dir_id"] = str(e.pid);
            item["length"] = e.id % 2 == 0 ? Json::Value(str(e.size)) : Json::Value(Json::Int64(e.size));
        }
        list.append(item);
    }
    Json::Value data(Json::objectValue);
    data["list"] = list;
    data["dir_id"] = str(dir);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetQuota(Context &c)
{
    Json::Value data(Json::objectValue);
    data["used"] = str(usedBytes(c.uid));
    data["total"] = str(quotaOf(c.uid));
    return envelope(kOk, data);
}

Json::Value LocalService::apiCreateDir(Context &c)
{
    if (!c.has("create_name") || !c.has("parent_id"))
        return failure(kMissingField, "missing create_name or parent_id");
    QString name;
    if (checkName(c.field("create_name"), &name) != kOk)
        return failure(kBadName, "bad folder name");
    const qint64 parent = parseId(c.field("parent_id"));
    if (parent < 0 || !liveFolderExists(c.uid, parent))
        return failure(kUnknownFolder, "unknown parent folder");
    Entry clash;
    if (liveChild(c.uid, parent, name, &clash))
        return failure(kNameExists, "the name exists in the target folder");
    Transaction t(m_db);
    Query q(m_db, "INSERT INTO entries(uid, pid, name, is_dir, ctime, mtime) VALUES(?1, ?2, ?3, 1, ?4, ?4)");
    q.bind(1, c.uid).bind(2, parent).bind(3, name).bind(4, now());
    if (!q.exec())
        return failure(kInternal, "cannot create the folder");
    const qint64 id = m_db.lastInsertId();
    if (!t.commit())
        return failure(kInternal, "cannot create the folder");
    Json::Value data(Json::objectValue);
    data["dir_id"] = str(id);
    data["name"] = str(name);
    data["pid"] = str(parent);
    return envelope(kOk, data);
}

Json::Value LocalService::apiRenameDir(Context &c)
{
    if (!c.has("dir_id") || !c.has("new_name"))
        return failure(kMissingField, "missing dir_id or new_name");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("dir_id")), true, &e))
        return failure(kUnknownFolder, "unknown folder");
    QString name;
    if (checkName(c.field("new_name"), &name) != kOk)
        return failure(kBadName, "bad folder name");
    Entry clash;
    if (liveChild(c.uid, e.pid, name, &clash) && clash.id != e.id)
        return failure(kNameExists, "the name exists in the folder");
    Transaction t(m_db);
    Query q(m_db, "UPDATE entries SET name=?1, mtime=?2 WHERE id=?3");
    q.bind(1, name).bind(2, now()).bind(3, e.id);
    if (!q.exec() || !t.commit())
        return failure(kInternal, "cannot rename");
    Json::Value data(Json::objectValue);
    data["dir_id"] = str(e.id);
    data["name"] = str(name);
    return envelope(kOk, data);
}

Json::Value LocalService::apiMoveDir(Context &c)
{
    if (!c.has("dir_id") || !c.has("new_name") || !c.has("to_parent_id"))
        return failure(kMissingField, "missing dir_id, new_name or to_parent_id");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("dir_id")), true, &e))
        return failure(kUnknownFolder, "unknown folder");
    QString name;
    if (checkName(c.field("new_name"), &name) != kOk)
        return failure(kBadName, "bad folder name");
    const qint64 target = parseId(c.field("to_parent_id"));
    if (target < 0 || !liveFolderExists(c.uid, target))
        return failure(kUnknownFolder, "unknown target folder");
    if (isInside(c.uid, e.id, target))
        return failure(kIntoItself, "a folder cannot move into itself");
    Entry clash;
    if (liveChild(c.uid, target, name, &clash) && clash.id != e.id)
        return failure(kNameExists, "the name exists in the target folder");
    Transaction t(m_db);
    Query q(m_db, "UPDATE entries SET name=?1, pid=?2, mtime=?3 WHERE id=?4");
    q.bind(1, name).bind(2, target).bind(3, now()).bind(4, e.id);
    if (!q.exec() || !t.commit())
        return failure(kInternal, "cannot move");
    Json::Value data(Json::objectValue);
    data["dir_id"] = idValue(e.id, e.id % 2 == 0);
    data["name"] = str(name);
    return envelope(kOk, data);
}

Json::Value LocalService::apiDeleteDir(Context &c)
{
    if (!c.has("dir_id"))
        return failure(kMissingField, "missing dir_id");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("dir_id")), true, &e))
        return failure(kUnknownFolder, "unknown folder");
    Transaction t(m_db);
    if (!trash(c.uid, e.id) || !t.commit())
        return failure(kInternal, "cannot delete");
    return envelope(kOk);
}

Json::Value LocalService::apiRenameFile(Context &c)
{
    if (!c.has("fid") || !c.has("new_name"))
        return failure(kMissingField, "missing fid or new_name");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    QString name;
    if (checkName(c.field("new_name"), &name) != kOk)
        return failure(kBadName, "bad file name");
    Entry clash;
    if (liveChild(c.uid, e.pid, name, &clash) && clash.id != e.id)
        return failure(kNameExists, "the name exists in the folder");
    Transaction t(m_db);
    Query q(m_db, "UPDATE entries SET name=?1 WHERE id=?2");
    q.bind(1, name).bind(2, e.id);
    if (!q.exec() || !t.commit())
        return failure(kInternal, "cannot rename");
    Json::Value data(Json::objectValue);
    data["fid"] = str(e.id);
    data["name"] = str(name);
    return envelope(kOk, data);
}

Json::Value LocalService::apiMoveFile(Context &c)
{
    if (!c.has("fid") || !c.has("new_name") || !c.has("to_dir_id"))
        return failure(kMissingField, "missing fid, new_name or to_dir_id");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    QString name;
    if (checkName(c.field("new_name"), &name) != kOk)
        return failure(kBadName, "bad file name");
    const qint64 target = parseId(c.field("to_dir_id"));
    if (target < 0 || !liveFolderExists(c.uid, target))
        return failure(kUnknownFolder, "unknown target folder");
    Entry clash;
    if (liveChild(c.uid, target, name, &clash) && clash.id != e.id)
        return failure(kNameExists, "the name exists in the target folder");
    Transaction t(m_db);
    Query q(m_db, "UPDATE entries SET name=?1, pid=?2 WHERE id=?3");
    q.bind(1, name).bind(2, target).bind(3, e.id);
    if (!q.exec() || !t.commit())
        return failure(kInternal, "cannot move");
    Json::Value data(Json::objectValue);
    data["fid"] = idValue(e.id, e.id % 2 != 0);
    data["name"] = str(name);
    return envelope(kOk, data);
}

Json::Value LocalService::apiDeleteFile(Context &c)
{
    if (!c.has("fid"))
        return failure(kMissingField, "missing fid");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    Transaction t(m_db);
    if (!trash(c.uid, e.id) || !t.commit())
        return failure(kInternal, "cannot delete");
    return envelope(kOk);
}

Json::Value LocalService::apiUploadSign(Context &c)
{
    if (!c.has("file_name"))
        return failure(kMissingField, "missing file_name");
    QString name;
    if (checkName(c.field("file_name"), &name) != kOk)
        return failure(kBadName, "bad file name");
    const qint64 room = quotaOf(c.uid) - usedBytes(c.uid);
    if (room <= 0)
        return failure(kQuotaExceeded, "quota exceeded");
    const QString key = QStringLiteral("%1/%2").arg(c.uid).arg(randomHex(16));
    const qint64 expires = now() + m_options.urlTtl;
    Json::Value policy(Json::objectValue);
    policy["key"] = str(key);
    policy["uid"] = Json::Int64(c.uid);
    policy["expires"] = Json::Int64(expires);
    policy["max_bytes"] = Json::Int64(room);
    policy["file_name"] = str(name);
    const QByteArray encoded = QByteArray::fromStdString(toJson(policy)).toBase64();
    // Root members, no envelope: the client posts every one of them back.
    Json::Value v(Json::objectValue);
    v["post_url"] = str(apiBase() + QStringLiteral("/store"));
    v["key"] = str(key);
    v["policy"] = encoded.toStdString();
    v["signature"] = str(sign(encoded));
    v["expires"] = Json::Int64(expires);
    v["success_action_status"] = 201;
    return v;
}

Json::Value LocalService::apiUploadBack(Context &c)
{
    for (const char *f : {"dir_id", "file_name", "key", "fover"}) {
        if (!c.has(f))
            return failure(kMissingField, "missing field");
    }
    const std::string fover = c.field("fover");
    if (fover != "yes" && fover != "rename")
        return failure(kBadValue, "fover must be yes or rename");
    QString name;
    if (checkName(c.field("file_name"), &name) != kOk)
        return failure(kBadName, "bad file name");
    const qint64 dir = parseId(c.field("dir_id"));
    if (dir < 0 || !liveFolderExists(c.uid, dir))
        return failure(kUnknownFolder, "unknown folder");
    const QString key = QString::fromStdString(c.field("key"));
    Query obj(m_db, "SELECT uid, blob, size, sha1, claimed FROM objects WHERE key=?1");
    obj.bind(1, key);
    if (!obj.next() || obj.integer(0) != c.uid || obj.integer(4) != 0)
        return failure(kUnknownObject, "no such object in the store (or already used)");
    const QString blob = obj.text(1);
    const qint64 size = obj.integer(2);
    const QString sha1 = obj.text(3);

    Entry existing;
    const bool clash = liveChild(c.uid, dir, name, &existing);
    if (clash && existing.isDir)
        return failure(kNameExists, "a folder of that name exists");
    const bool replace = clash && fover == "yes";
    const qint64 freed = replace ? existing.size : 0;
    if (usedBytes(c.uid) - freed + size > quotaOf(c.uid))
        return failure(kQuotaExceeded, "quota exceeded");

    const qint64 t0 = now();
    qint64 fid = 0;
    QString oldBlob;
    Transaction t(m_db);
    if (replace) {
        Query q(m_db, "UPDATE entries SET size=?1, sha1=?2, blob=?3, mtime=?4 WHERE id=?5");
        q.bind(1, size).bind(2, sha1).bind(3, blob).bind(4, t0).bind(5, existing.id);
        if (!q.exec())
            return failure(kInternal, "cannot record the file");
        fid = existing.id;
        oldBlob = existing.blob;
    } else {
        // "rename": the file of that name goes to the recycle bin, nothing is lost.
        if (clash && !trash(c.uid, existing.id))
            return failure(kInternal, "cannot record the file");
        Query q(m_db, "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
                      "VALUES(?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?7)");
        q.bind(1, c.uid).bind(2, dir).bind(3, name).bind(4, size).bind(5, sha1).bind(6, blob).bind(7, t0);
        if (!q.exec())
            return failure(kInternal, "cannot record the file");
        fid = m_db.lastInsertId();
    }
    Query claim(m_db, "UPDATE objects SET claimed=1 WHERE key=?1");
    claim.bind(1, key);
    if (!claim.exec() || !t.commit())
        return failure(kInternal, "cannot record the file");
    if (!oldBlob.isEmpty())
        dropUnusedBlobs({oldBlob});
    Json::Value data(Json::objectValue);
    data["fid"] = str(fid);
    data["sha1"] = str(sha1);
    data["name"] = str(name);
    data["size"] = Json::Int64(size);
    data["ltime"] = Json::Int64(t0);
    data["dir_id"] = str(dir);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetFileInfo(Context &c)
{
    if (!c.has("fid"))
        return failure(kMissingField, "missing fid");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    Json::Value data(Json::objectValue);
    data["s3_url"] = str(downloadUrl(e.blob));
    data["fid"] = str(e.id);
    data["name"] = str(e.name);
    data["size"] = str(e.size);
    data["sha1"] = str(e.sha1);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetFileInfoAnon(Context &c)
{
    if (!c.has("uid") || !c.has("fid"))
        return failure(kMissingField, "missing uid or fid");
    const qint64 owner = parseId(c.field("uid"));
    Entry e;
    if (owner <= 0 || !liveEntry(owner, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    // Only what its owner published (catalogue) or shared is readable by others.
    Query pub(m_db, "SELECT (SELECT COUNT(*) FROM hot WHERE id=?1) + (SELECT COUNT(*) FROM shares WHERE fid=?1)");
    pub.bind(1, e.id);
    if (owner != c.uid && (!pub.next() || pub.integer(0) == 0))
        return failure(kUnknownFile, "unknown file");
    Json::Value data(Json::objectValue);
    data["s3_url"] = str(downloadUrl(e.blob));
    data["fid"] = str(e.id);
    data["name"] = str(e.name);
    data["size"] = str(e.size);
    return envelope(kOk, data);
}

Json::Value LocalService::apiRecycleList(Context &c)
{
    const qint64 pageSize = c.has("page_size") ? parseId(c.field("page_size")) : 5000;
    const qint64 page = c.has("page") ? parseId(c.field("page")) : 1;
    if (pageSize <= 0 || pageSize > 100000 || page < 0 || page > 1000000000)
        return failure(kBadValue, "bad page or page_size");
    Query q(m_db, (std::string(kEntryColumns)
                   + "WHERE uid=?1 AND trashed=1 AND trash_group=id ORDER BY dtime DESC, id DESC LIMIT ?2 OFFSET ?3")
                      .c_str());
    q.bind(1, c.uid).bind(2, pageSize).bind(3, (std::max<qint64>(page, 1) - 1) * pageSize);
    Json::Value list(Json::arrayValue);
    while (q.next()) {
        Entry e;
        readEntry(q, &e);
        Json::Value item(Json::objectValue);
        item["id"] = str(e.id);
        item["name"] = str(e.name);
        item["dir_id"] = str(e.pid);
        // A folder has an empty size; a file always its decimal size.
        item["size"] = e.isDir ? std::string() : str(e.size);
        item["is_dir"] = e.isDir ? "1" : "0";
        item["dtime"] = str(e.dtime);
        item["ctime"] = str(e.ctime);
        list.append(item);
    }
    return envelope(kOk, list);
}

Json::Value LocalService::apiRecycleDelete(Context &c, bool dir)
{
    const char *field = dir ? "dir_id" : "fid";
    if (!c.has(field))
        return failure(kMissingField, "missing id");
    Entry e;
    const qint64 id = parseId(c.field(field));
    if (id <= 0 || !loadEntry(id, &e) || e.uid != c.uid || !e.trashed || e.trashGroup != e.id || e.isDir != dir)
        return failure(dir ? kUnknownFolder : kUnknownFile, "not in the recycle bin");
    std::vector<QString> blobs;
    {
        Transaction t(m_db);
        if (!purgeGroups(c.uid, {e.id}, &blobs) || !t.commit())
            return failure(kInternal, "cannot delete");
    }
    dropUnusedBlobs(blobs);
    return envelope(kOk);
}

Json::Value LocalService::apiRestore(Context &c, bool dir)
{
    const char *field = dir ? "dir_id" : "fid";
    if (!c.has(field))
        return failure(kMissingField, "missing id");
    Entry e;
    const qint64 id = parseId(c.field(field));
    if (id <= 0 || !loadEntry(id, &e) || e.uid != c.uid || !e.trashed || e.trashGroup != e.id || e.isDir != dir)
        return failure(dir ? kUnknownFolder : kUnknownFile, "not in the recycle bin");
    // A parent that is gone (deleted or in the bin itself) sends it to the root.
    const qint64 target = liveFolderExists(c.uid, e.pid) ? e.pid : 0;
    Entry clash;
    if (liveChild(c.uid, target, e.name, &clash))
        return failure(kAlreadyThere, "an entry of that name is already there");
    Transaction t(m_db);
    Query q(m_db, "UPDATE entries SET trashed=0, trash_group=0, dtime=0 WHERE uid=?1 AND trash_group=?2 AND trashed=1");
    q.bind(1, c.uid).bind(2, e.id);
    Query p(m_db, "UPDATE entries SET pid=?1 WHERE id=?2");
    p.bind(1, target).bind(2, e.id);
    if (!q.exec() || !p.exec() || !t.commit())
        return failure(kInternal, "cannot restore");
    Json::Value data(Json::objectValue);
    data[dir ? "dir_id" : "fid"] = str(e.id);
    data["pid"] = str(target);
    return envelope(kOk, data);
}

Json::Value LocalService::apiTruncateRecycle(Context &c)
{
    std::vector<qint64> groups;
    Query q(m_db, "SELECT id FROM entries WHERE uid=?1 AND trashed=1 AND trash_group=id");
    q.bind(1, c.uid);
    while (q.next())
        groups.push_back(q.integer(0));
    std::vector<QString> blobs;
    {
        Transaction t(m_db);
        if (!purgeGroups(c.uid, groups, &blobs) || !t.commit())
            return failure(kInternal, "cannot empty the recycle bin");
    }
    dropUnusedBlobs(blobs);
    return envelope(kOk);
}

Json::Value LocalService::apiCateList(Context &c)
{
    const std::string pidText = c.field("pid");
    const qint64 pid = pidText.empty() ? 0 : parseId(pidText);
    if (pid < 0)
        return failure(kUnknownCategory, "unknown category");
    if (pid != 0) {
        Query k(m_db, "SELECT id FROM categories WHERE id=?1");
        k.bind(1, pid);
        if (!k.next())
            return failure(kUnknownCategory, "unknown category");
    }
    Query q(m_db, "SELECT id, pid, name FROM categories WHERE pid=?1 ORDER BY id");
    q.bind(1, pid);
    Json::Value list(Json::arrayValue);
    while (q.next()) {
        Json::Value item(Json::objectValue);
        const qint64 id = q.integer(0);
        item["id"] = idValue(id, id % 2 == 0);
        item["pid"] = idValue(q.integer(1), id % 2 != 0);
        item["name"] = str(q.text(2));
        list.append(item);
    }
    return envelope(kOk, list);
}

Json::Value LocalService::apiHot(Context &c)
{
    const std::string cidText = c.field("cid");
    const qint64 cid = cidText.empty() ? 0 : parseId(cidText);
    qint64 page = c.has("page_no") ? parseId(c.field("page_no")) : 1;
    const qint64 pageSize = c.has("page_size") ? parseId(c.field("page_size")) : 50;
    if (cid < 0)
        return failure(kUnknownCategory, "unknown category");
    if (page < 0 || pageSize <= 0 || pageSize > 5000)
        return failure(kBadValue, "bad page_no or page_size");
    page = std::min<qint64>(std::max<qint64>(page, 1), 1000000000);
    const char *filter = "FROM hot h JOIN entries e ON e.id=h.id WHERE e.trashed=0 AND "
                         "(?1=0 OR h.cid=?1 OR h.cid IN (SELECT id FROM categories WHERE pid=?1)) ";
    Query n(m_db, (std::string("SELECT COUNT(*) ") + filter).c_str());
    n.bind(1, cid);
    const qint64 total = n.next() ? n.integer(0) : 0;
    Query q(m_db, (std::string("SELECT e.id, e.name, e.size, h.type, e.ctime, e.uid, h.count ") + filter
                   + "ORDER BY h.count DESC, e.id LIMIT ?2 OFFSET ?3")
                      .c_str());
    q.bind(1, cid).bind(2, pageSize).bind(3, (page - 1) * pageSize);
    Json::Value items(Json::arrayValue);
    while (q.next()) {
        Json::Value item(Json::objectValue);
        item["id"] = str(q.integer(0));
        item["name"] = str(q.text(1));
        item["size"] = str(q.integer(2));
        item["type"] = str(q.text(3));
        item["ctime"] = str(q.integer(4));
        item["vuid"] = str(q.integer(5));
        item["count"] = str(q.integer(6));
        items.append(item);
    }
    Json::Value data(Json::objectValue);
    // An integer on odd pages, a string on even ones.
    data["total"] = page % 2 ? Json::Value(Json::Int64(total)) : Json::Value(str(total));
    data["items"] = items;
    data["page_no"] = str(page);
    return envelope(kOk, data);
}

Json::Value LocalService::apiSaveToMyBox(Context &c)
{
    if (!c.has("fid"))
        return failure(kMissingField, "missing fid");
    const qint64 id = parseId(c.field("fid"));
    Query h(m_db, "SELECT h.id FROM hot h JOIN entries e ON e.id=h.id WHERE h.id=?1 AND e.trashed=0");
    h.bind(1, id);
    Entry e;
    if (id <= 0 || !h.next() || !loadEntry(id, &e))
        return failure(kUnknownFile, "not in the catalogue");
    Entry clash;
    if (liveChild(c.uid, 0, e.name, &clash)) {
        Json::Value data(Json::objectValue);
        data["fid"] = str(clash.id);
        data["name"] = str(clash.name);
        Json::Value v = envelope(kAlreadyThere, data);
        v["err_msg"] = "already in your space";
        return v;
    }
    if (usedBytes(c.uid) + e.size > quotaOf(c.uid))
        return failure(kQuotaExceeded, "quota exceeded");
    Transaction t(m_db);
    // A copy of the record; the body is shared, not copied.
    Query q(m_db, "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
                  "VALUES(?1, 0, ?2, 0, ?3, ?4, ?5, ?6, ?6)");
    q.bind(1, c.uid).bind(2, e.name).bind(3, e.size).bind(4, e.sha1).bind(5, e.blob).bind(6, now());
    if (!q.exec())
        return failure(kInternal, "cannot save");
    const qint64 fid = m_db.lastInsertId();
    Query cnt(m_db, "UPDATE hot SET count=count+1 WHERE id=?1");
    cnt.bind(1, id);
    if (!cnt.exec() || !t.commit())
        return failure(kInternal, "cannot save");
    Json::Value data(Json::objectValue);
    data["fid"] = str(fid);
    data["name"] = str(e.name);
    data["size"] = str(e.size);
    data["sha1"] = str(e.sha1);
    return envelope(kOk, data);
}

Json::Value LocalService::apiShareFile(Context &c)
{
    if (!c.has("fid"))
        return failure(kMissingField, "missing fid");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    Transaction t(m_db);
    const QString link = shareLink(c.uid, e.id);
    if (link.isEmpty() || !t.commit())
        return failure(kInternal, "cannot share");
    Json::Value data(Json::objectValue);
    data["chirpa_url"] = str(link);
    data["fid"] = str(e.id);
    return envelope(kOk, data);
}

Json::Value LocalService::apiEmailShare(Context &c)
{
    if (!c.has("fid") || !c.has("to_email"))
        return failure(kMissingField, "missing fid or to_email");
    Entry e;
    if (!liveEntry(c.uid, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    QString to;
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s\\x00-\\x1f]+@[^@\\s\\x00-\\x1f]+\\.[^@\\s\\x00-\\x1f]+$"));
    if (!decodeUtf8(c.field("to_email"), &to) || to.size() > 254 || !pattern.match(to).hasMatch())
        return failure(kBadEmail, "bad e-mail address");
    Transaction t(m_db);
    const QString link = shareLink(c.uid, e.id);
    Query q(m_db, "INSERT INTO outbox(uid, fid, to_email, link, sent) VALUES(?1, ?2, ?3, ?4, ?5)");
    q.bind(1, c.uid).bind(2, e.id).bind(3, to).bind(4, link).bind(5, now());
    if (link.isEmpty() || !q.exec() || !t.commit())
        return failure(kInternal, "cannot send");
    return envelope(kOk);
}

// ---- microblog proxy -----------------------------------------------------------

namespace {

Json::Value microblogError(const char *code, const char *message)
{
    Json::Value v(Json::objectValue);
    v["error_code"] = code;
    v["error"] = message;
    return v;
}

// A character of U+4E00..U+9FA5 weighs 2, any other 1.
int statusWeight(const QString &text)
{
    int weight = 0;
    for (const uint cp : text.toUcs4())
        weight += (cp >= 0x4E00 && cp <= 0x9FA5) ? 2 : 1;
    return weight;
}

} // namespace

void LocalService::handleMicroblog(const std::string &action, const httplib::Request &req, const FormFields &form,
                                   httplib::Response &res)
{
    m_faults.count(action);
    const Fault fault = m_faults.take(action);
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (sendInjected(res, fault))
        return;
    if (fault.httpStatus) {
        sendJson(res, microblogError("500", "injected HTTP status"), fault, fault.httpStatus);
        return;
    }
    if (fault.errCode) {
        sendJson(res, microblogError(std::to_string(fault.errCode).c_str(), "injected error"), fault, 400);
        return;
    }
    if (req.get_param_value("source") != kMicroblogSource) {
        sendJson(res, microblogError("10004", "unknown application source"), fault, 400);
        return;
    }
    const std::string header = req.get_header_value("Authorization");
    QString account, password;
    if (header.rfind("Basic ", 0) == 0) {
        const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(header.substr(6)));
        const int colon = decoded.indexOf(':');
        if (colon > 0) {
            decodeUtf8(decoded.left(colon).toStdString(), &account);
            decodeUtf8(decoded.mid(colon + 1).toStdString(), &password);
        }
    }
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    Query q(m_db, "SELECT uid, password, microblog, screen_name FROM accounts WHERE name=?1");
    q.bind(1, account);
    if (account.isEmpty() || !q.next() || q.text(1) != password) {
        res.set_header("WWW-Authenticate", "Basic realm=\"chirpa\"");
        sendJson(res, microblogError("401", "authentication failed"), fault, 401);
        return;
    }
    const qint64 uid = q.integer(0);
    if (q.integer(2) == 0) {
        sendJson(res, microblogError("403", "not a microblog account"), fault, 403);
        return;
    }
    if (action == "users.show_profile") {
        Json::Value v(Json::objectValue);
        v["id"] = Json::Int64(uid);
        v["idstr"] = str(uid);
        v["name"] = str(account);
        v["screen_name"] = str(q.text(3));
        v["profile_image_url"] = str(QStringLiteral("%1/avatar/%2.png").arg(apiBase()).arg(uid));
        sendJson(res, v, fault);
        return;
    }
    QString text;
    if (!form.has("status") || !decodeUtf8(form.value("status"), &text) || text.isEmpty()) {
        sendJson(res, microblogError("10008", "missing or unreadable status"), fault, 400);
        return;
    }
    if (statusWeight(text) > 280) {
        sendJson(res, microblogError("400", "text too long"), fault, 400);
        return;
    }
    Transaction t(m_db);
    Query ins(m_db, "INSERT INTO statuses(uid, text, created) VALUES(?1, ?2, ?3)");
    ins.bind(1, uid).bind(2, text).bind(3, now());
    if (!ins.exec()) {
        sendJson(res, microblogError("500", "cannot store the status"), fault, 500);
        return;
    }
    const qint64 id = m_db.lastInsertId();
    if (!t.commit()) {
        sendJson(res, microblogError("500", "cannot store the status"), fault, 500);
        return;
    }
    Json::Value v(Json::objectValue);
    v["id"] = Json::Int64(id);
    v["idstr"] = str(id);
    v["text"] = str(text);
    v["created_at"] = str(now());
    sendJson(res, v, fault);
}

// ---- admin interface -------------------------------------------------------------

Json::Value LocalService::listTree(const QString &user, QString *error)
{
    Query a(m_db, "SELECT uid FROM accounts WHERE name=?1");
    a.bind(1, user);
    if (!a.next()) {
        *error = QStringLiteral("unknown user");
        return Json::Value();
    }
    const qint64 uid = a.integer(0);
    Json::Value items(Json::arrayValue);
    // Breadth-first from the root, so every parent's path is known first.
    std::map<qint64, QString> paths{{0, QString()}};
    std::vector<qint64> queue{0};
    for (size_t i = 0; i < queue.size(); ++i) {
        Query q(m_db, (std::string(kEntryColumns) + "WHERE uid=?1 AND pid=?2 AND trashed=0 ORDER BY is_dir DESC, id")
                          .c_str());
        q.bind(1, uid).bind(2, queue[i]);
        while (q.next()) {
            Entry e;
            readEntry(q, &e);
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

void LocalService::handleAdmin(const httplib::Request &req, httplib::Response &res, const std::string &command,
                               const std::string &body)
{
    const auto reply = [&res](int status, Json::Value v) {
        res.status = status;
        res.set_content(toJson(v), "application/json; charset=utf-8");
    };
    const auto fail = [&reply](int status, const QString &message) {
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
    if (!body.empty() && (!parseJson(body, &args) || !args.isObject())) {
        fail(400, QStringLiteral("the body must be a JSON object"));
        return;
    }
    Json::Value out(Json::objectValue);
    out["ok"] = true;
    const auto userId = [this](const Json::Value &name) -> qint64 {
        Query q(m_db, "SELECT uid FROM accounts WHERE name=?1");
        q.bind(1, QString::fromStdString(name.asString()));
        return q.next() ? q.integer(0) : 0;
    };
    QString error;
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    if (command == "ping") {
        out["http"] = m_httpPort;
        out["https"] = m_httpsPort;
    } else if (command == "add_account") {
        qint64 uid = 0;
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
        const Json::Value spec = args.isMember("fault") ? args["fault"] : args;
        if (!m_faults.add(args["action"].asString(), spec, &error)) {
            fail(400, error);
            return;
        }
    } else if (command == "clear_faults") {
        m_faults.clear(args["action"].asString());
    } else if (command == "expire_tokens") {
        Query q(m_db, "UPDATE tokens SET expires=0");
        q.exec();
    } else if (command == "clock_offset") {
        m_faults.setClockOffset(args["seconds"].asInt64());
        out["now"] = Json::Int64(now());
    } else if (command == "list_tree") {
        out["items"] = listTree(QString::fromStdString(args["user"].asString()), &error);
        if (!error.isEmpty()) {
            fail(404, error);
            return;
        }
    } else if (command == "recycle") {
        const qint64 uid = userId(args["user"]);
        Query q(m_db, (std::string(kEntryColumns) + "WHERE uid=?1 AND trashed=1 ORDER BY trash_group, id").c_str());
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
        q.exec();
    } else if (command == "token") {
        const qint64 uid = userId(args["user"]);
        if (!uid) {
            fail(404, QStringLiteral("unknown user"));
            return;
        }
        const QString t = randomHex(16);
        Query q(m_db, "INSERT INTO tokens(token, uid, expires) VALUES(?1, ?2, ?3)");
        q.bind(1, t).bind(2, uid).bind(3, now() + m_options.tokenTtl);
        q.exec();
        out["token"] = str(t);
        out["uid"] = str(uid);
    } else if (command == "outbox" || command == "statuses" || command == "shares") {
        const char *sql = command == "outbox" ? "SELECT o.id, a.name, o.fid, o.to_email, o.link, o.sent FROM outbox o "
                                                "JOIN accounts a ON a.uid=o.uid ORDER BY o.id"
            : command == "statuses"           ? "SELECT s.id, a.name, s.text, s.created FROM statuses s "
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
    } else if (command == "write_deploy") {
        if (!writeDeploy(QString::fromStdString(args["path"].asString()), &error)) {
            fail(400, error);
            return;
        }
    } else if (command == "add_folder" || command == "add_file") {
        const qint64 uid = userId(args["user"]);
        const qint64 pid = parseId(args["pid"].isString() ? args["pid"].asString() : std::string("0"));
        QString name;
        if (!uid || pid < 0 || !liveFolderExists(uid, pid) || checkName(args["name"].asString(), &name) != kOk) {
            fail(400, QStringLiteral("unknown user or folder, or bad name"));
            return;
        }
        Entry clash;
        if (liveChild(uid, pid, name, &clash)) {
            fail(409, QStringLiteral("the name exists"));
            return;
        }
        QString blob, sha1;
        qint64 size = 0;
        if (command == "add_file") {
            const QByteArray content = QByteArray::fromBase64(QByteArray::fromStdString(args["content_base64"].asString()));
            size = content.size();
            if (!storeBlob(content, &blob, &sha1, true)) {
                fail(500, QStringLiteral("cannot store the body"));
                return;
            }
        }
        Transaction t(m_db);
        Query q(m_db, "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
        q.bind(1, uid).bind(2, pid).bind(3, name).bind(4, command == "add_folder" ? 1 : 0).bind(5, size);
        q.bind(6, sha1).bind(7, blob).bind(8, now());
        if (!q.exec()) {
            fail(500, m_db.lastError());
            return;
        }
        out["id"] = str(m_db.lastInsertId());
        t.commit();
    } else {
        fail(404, QStringLiteral("unknown admin command"));
        return;
    }
    reply(200, out);
}
