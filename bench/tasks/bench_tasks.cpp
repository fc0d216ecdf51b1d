// Task engine benchmarks against a local service started here:
//   listing     ReloadAll of 2,000 folders and 50,000 files: wall time and
//               this process's CPU time (target: CPU <= 10% of wall)
//   smallfiles  keldo put of 1,000 files of 4 KiB against the same 3,000
//               requests from a minimal libcurl loop (target: <= 1.5x)
//   memory      keldo put and get of a 1 GiB file: peak resident memory of
//               the keldo process (target for get: < 64 MiB)
//   ls          keldo ls /folder 3/folder 43 on the same account against
//               the curl tool signing in and making the same three listings,
//               alternating in pairs (target: <= 1.5x, peak < 25 MiB)
//   smallget    keldo get of 1,000 against 10,000 files of 4 KiB, alternating:
//               CPU of the keldo process (target: <= 12x)
//   smallref    keldo get of 1,000 files of 4 KiB against the curl tool
//               making the same requests, three processes at a time with a
//               connection per request, alternating (target: <= 1.2x)
//   walk        ReloadAll of that account through a relay adding 20 ms each
//               way: the default number of folders listed at once against
//               one at a time, alternating in pairs (target: <= 1/4)
// Usage: bench_tasks [listing|smallfiles|memory|ls|smallget|smallref|walk]... [PAIRS]  (the first
// three when none given; PAIRS, at least 5, default 7)
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QVector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLSignature.h"
#include "LocalServiceFixture.h"
#include "RemoteTreeCache.h"

namespace {

// Account name and password for the account made in Bench::start; keldo gets the name on its
// command line and the password on standard input, and the curl sign-in sends both as form fields.
const char* kUser = "bench";
const char* kPassword = "bench123";

// User CPU time of this whole process, all threads included, from getrusage; callers subtract two
// readings taken around a measured section, so only differences matter.
double userSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
}

// System CPU time of this process, read the same way; listing() reports it apart from user time to
// show kernel cost such as socket work.
double systemSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
}

// Combined user and system time, used for deltas around RebuildPaths and the quota loop.
double cpuSeconds()
{
    return userSeconds() + systemSeconds();
}

// Feeds the SQL file to the sqlite3 tool on standard input; true only if it finishes within
// 600,000 ms (ten minutes) and exits 0, so a start failure or a timeout both give false.
bool runSql(const QString& db, const QString& sqlFile)
{
    QProcess p;
    p.setStandardInputFile(sqlFile);
    p.start(QStringLiteral("sqlite3"), { db });
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Runs one query through the sqlite3 tool and returns its trimmed output; a failed start, a 60 s
// timeout or a query with no rows all give an empty string, which plantTree treats as failure.
QString sqlValue(const QString& db, const QString& query)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { db, query });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Outcome of one keldo run: code stays -1 if the process never started, seconds is wall time from
// just before the start, and peakKiB is the larger of the /proc sampling and time(1)'s own report.
struct KeldoRun {
    int code = -1;
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the keldo process
    qint64 peakKiB = 0;
};

// Runs keldo and samples its resident high-water mark while it runs.
KeldoRun keldo(const QString& ini, const QString& home, const QStringList& args)
{
    QProcess p;
    // Only XDG_DATA_HOME is changed in the child's environment, pointing it at the benchmark's
    // temporary directory; the rest is inherited.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    p.setProcessEnvironment(env);
    // Standard error goes straight to this process's standard error, while standard output is
    // captured and discarded after the run.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    KeldoRun r;
    QElapsedTimer t;
    t.start();
    // time(1) reports the child's CPU and its peak resident set, which a
    // sampler misses on a run shorter than its period.
    const QString usage = QFileInfo(home).path() + QStringLiteral("/keldo-usage.txt");
    // The format "%U %S %M" asks time(1) for user seconds, system seconds and maximum resident set
    // in KiB, written to the usage file next to home; the password reaches keldo through
    // --password-stdin.
    p.start(QStringLiteral("/usr/bin/time"),
        QStringList { "-f", "%U %S %M", "-o", usage, QStringLiteral(KELDO_CLI_EXE), "--deploy", ini,
            "--quiet", "--plain", "--account", kUser, "--password-stdin" }
            + args);
    // On a failed start the result keeps code -1, which every caller treats as failure.
    if (!p.waitForStarted())
        return r;
    // The trailing newline ends the password line, and closing the write channel gives the child
    // end of file on standard input.
    p.write(QByteArray(kPassword) + "\n");
    p.closeWriteChannel();
    // This is the /proc status of the process QProcess started; it is reread every 50 ms until
    // that process finishes, keeping the largest VmHWM (resident high-water mark) seen.
    const QString status = QString("/proc/%1/status").arg(p.processId());
    while (!p.waitForFinished(50)) {
        QFile f(status);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                // A line such as "VmHWM:     1234 kB" becomes "1234 kB" after mid(6) and trimming,
                // and its first space-separated field, 1234, is the value in KiB.
                if (line.startsWith("VmHWM:"))
                    r.peakKiB = qMax(r.peakKiB, line.mid(6).trimmed().split(' ').value(0).toLongLong());
            }
        }
    }
    // The wall time covers time(1) starting, keldo signing in and the whole command, not only the
    // transfer.
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    // time(1) exits with the status of the command it ran, so this is keldo's exit code when it
    // ends normally.
    r.code = p.exitCode();
    // The captured output is drained and dropped; only the exit code, timings and memory are used.
    p.readAllStandardOutput();
    QFile f(usage);
    if (f.open(QIODevice::ReadOnly)) {
        // Only the last line of the usage file is parsed, so any line time(1) writes before the
        // three fields is skipped; "0.42 0.08 23456" gives 0.50 s of CPU and a peak of at least
        // 23,456 KiB.
        const QList<QByteArray> fields = f.readAll().trimmed().split('\n').last().split(' ');
        // If the file is missing or has another shape, cpuSeconds stays 0 and the peak rests on
        // the /proc samples alone.
        if (fields.size() == 3) {
            r.cpuSeconds = fields.at(0).toDouble() + fields.at(1).toDouble();
            r.peakKiB = qMax(r.peakKiB, fields.at(2).toLongLong());
        }
    }
    return r;
}

// Writes size bytes of xorshift output in 1 MiB blocks, so one seed always gives the same bytes;
// false if the file cannot be opened or a write comes up short.
bool writeRandomFile(const QString& path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray buf(1 << 20, Qt::Uninitialized);
    // The +1 matters for seed 0: the state starts at 1 instead of 0, from which xorshift would
    // only ever produce zeros.
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 done = 0; done < size;) {
        auto* w = reinterpret_cast<quint64*>(buf.data());
        // Fills the 1 MiB buffer as 131,072 64-bit words, each the next generator state.
        for (int i = 0; i < buf.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w[i] = x;
        }
        // The last block is cut to what remains; for a 4,096-byte file the single pass writes only
        // the first 4,096 bytes of the buffer.
        const qint64 n = qMin<qint64>(buf.size(), size - done);
        if (f.write(buf.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

// libcurl write callback: appends each received chunk to the std::string given as WRITEDATA and
// returns the full length so libcurl treats the chunk as taken.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One multipart POST on a reused handle; the reply body, or empty on failure.
bool post(CURL* h, const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
    const std::string& filePath, long* status, std::string* body)
{
    // The form is built fresh for each request: every field becomes a data part in the given
    // order, and a file, when given, is added last under the name "file".
    curl_mime* mime = curl_mime_init(h);
    for (const auto& f : fields) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, f.first.c_str());
        curl_mime_data(part, f.second.c_str(), f.second.size());
    }
    if (!filePath.empty()) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        curl_mime_filedata(part, filePath.c_str());
    }
    // An empty "Expect:" header stops libcurl from sending Expect: 100-continue on larger bodies
    // and then waiting for the server's interim reply.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    // Cleared first so that a string reused across calls holds only this reply.
    body->clear();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // A reused connection waits out the server's delayed acknowledgements
    // (about 70 ms a request here); a fresh one per request is far faster.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
    // The reply collects into body through collect; the mime form and header list are freed right
    // after, as both are rebuilt on every call.
    const CURLcode rc = curl_easy_perform(h);
    // The HTTP status is read whether or not the transfer worked; on a transport failure it may
    // stay 0.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    // True only when libcurl reports no transport error; callers check the HTTP status and the
    // reply body themselves.
    return rc == CURLE_OK;
}

// The same three requests per file as the client makes, back to back.
int curlLoop(const QString& apiHost, const QString& token, const QString& dirId, const QStringList& files)
{
    // One easy handle serves every request; each file costs three posts: upload_sign, the signed
    // form with the file to post_url, then upload_back. Returns the request count, 3,000 for 1,000
    // files, or -1 at the first failure.
    CURL* h = curl_easy_init();
    const std::string api = "http://" + apiHost.toStdString();
    Json::CharReaderBuilder builder;
    int requests = 0;
    for (const QString& file : files) {
        const std::string name = QFileInfo(file).fileName().toStdString();
        long status = 0;
        std::string body;
        // The sign request sends the token and the bare file name; its reply must be a JSON
        // object, whose members become the upload form.
        if (!post(h, api + "/?m=file&a=upload_sign",
                { { "token", token.toStdString() }, { "file_name", name } }, {}, &status, &body))
            return -1;
        ++requests;
        Json::Value root;
        std::string errs;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errs) || !root.isObject())
            return -1;
        // Each member becomes a form field: strings as they are, integers in decimal, any other
        // type as an empty string; {"key":"abc","expire":123} gives key=abc and expire=123. The
        // std::map orders fields by name.
        std::map<std::string, std::string> form;
        for (const std::string& key : root.getMemberNames()) {
            const Json::Value& v = root[key];
            form[key] = v.isString() ? v.asString()
                : v.isIntegral()     ? std::to_string(v.asLargestInt())
                                     : std::string();
        }
        // emplace leaves a success_action_status that the reply already carries; otherwise it asks
        // for a 201, which the next check requires.
        form.emplace("success_action_status", "201");
        std::vector<std::pair<std::string, std::string>> fields(form.begin(), form.end());
        // Every member of the sign reply, post_url included, goes into the form; the local path is
        // turned into the platform's file name encoding for libcurl.
        if (!post(h, form["post_url"], fields, QFile::encodeName(file).toStdString(), &status, &body)
            || status != 201)
            return -1;
        ++requests;
        // The last step registers the uploaded key under the file name in dirId, with fover set to
        // rename.
        if (!post(h, api + "//?m=file&a=upload_back",
                { { "token", token.toStdString() }, { "dir_id", dirId.toStdString() }, { "file_name", name },
                    { "key", form["key"] }, { "fover", "rename" } },
                {}, &status, &body))
            return -1;
        ++requests;
        // Success is recognised only as the literal text err_code 0, with or without a space after
        // the colon; any other spelling counts as failure.
        if (body.find("\"err_code\":0") == std::string::npos
            && body.find("\"err_code\": 0") == std::string::npos)
            return -1;
    }
    curl_easy_cleanup(h);
    return requests;
}

// The least any client can do per folder under the transport rules: a fresh
// easy handle per request, the form posted, the reply parsed into a jsoncpp
// document and its entries read just far enough to find the subfolders.
// Nothing is stored. Returns the number of entries seen, or -1.
long long listingFloor(const QString& apiHost, const std::string& token)
{
    // Depth-first walk from the root id "0" using pending as a stack; each folder popped costs one
    // getlist post, and its subfolders are pushed for later.
    const std::string url = "http://" + apiHost.toStdString() + "/index.php?m=dir&a=getlist";
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::vector<std::string> pending { "0" };
    long long entries = 0;
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        // A new easy handle per folder, freed right after its single post, as the header comment
        // sets out.
        CURL* h = curl_easy_init();
        if (!h)
            return -1;
        long status = 0;
        std::string body;
        const bool sent = post(h, url, { { "token", token }, { "dir_id", dir } }, {}, &status, &body);
        curl_easy_cleanup(h);
        Json::Value root;
        std::string errs;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The walk stops with -1 if sending fails, the reply does not parse, or err_code is not 0.
        if (!sent || !reader->parse(body.data(), body.data() + body.size(), &root, &errs)
            || root["err_code"].asInt() != 0)
            return -1;
        // A reply without data.list gives an empty value of size 0, so that folder adds no
        // entries.
        const Json::Value& list = root["data"]["list"];
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const Json::Value& e = list[i];
            ++entries;
            // An entry with no sha1 or an empty one is taken as a folder; plantTree gives a sha1
            // to every file and none to any folder.
            if (e["sha1"].asString().empty()) {
                const Json::Value& id = e["id"];
                // Ids may come back as strings or numbers; both are turned into the decimal string
                // that the next getlist expects.
                pending.push_back(id.isString() ? id.asString() : std::to_string(id.asLargestInt()));
            }
        }
    }
    // For the planted tree this is 2,000 folders plus 50,000 files, 52,000 entries, which
    // listing() checks.
    return entries;
}

// A TCP relay on 127.0.0.1 that holds every chunk 20 ms (each way) before
// passing it on, as a link with 40 ms round trips would. One reader and one
// writer thread per direction, so chunks queue rather than add up.
class LatencyProxy {
public:
    // Only stores the target port and delay; nothing listens until start() is called.
    explicit LatencyProxy(quint16 target, int delayMs = 20)
        : m_target(target)
        , m_delay(delayMs)
    {
    }
    // Setting m_stop and shutting down the listening socket wakes accept() with an error, so the
    // accept thread returns and can be joined.
    ~LatencyProxy()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_accept.joinable())
            m_accept.join();
        // Relays end with their connections; none is left open at the end.
        for (std::thread& t : m_relays)
            t.detach();
    }
    // Binds to the loopback address with port 0 so the kernel picks a free port, which getsockname
    // reads back; returns that port in host order, or 0 on failure, which the caller checks.
    quint16 start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 64) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        m_accept = std::thread([this] { acceptLoop(); });
        return ntohs(a.sin_port);
    }

private:
    // One direction of one connection: chunks hold (release time, bytes) in arrival order, closed
    // is set by the reader on end of file or error, and lock guards both.
    struct Pipe {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> chunks;
        bool closed = false;
    };

    // For each client accepted, a new connection to the target port on loopback is opened; if that
    // connect fails both sockets are closed and the loop keeps accepting.
    void acceptLoop()
    {
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_target);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            // TCP_NODELAY on both sockets stops Nagle's algorithm from holding small chunks, which
            // would add delay on top of the configured one.
            for (int fd : { client, server }) {
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            }
            // up carries client to server and down carries server to client; each connection gets
            // four threads, one reader and one writer per direction.
            auto up = std::make_shared<Pipe>();
            auto down = std::make_shared<Pipe>();
            m_relays.emplace_back([=] { readInto(client, up, m_delay); });
            m_relays.emplace_back([=] { writeFrom(up, server); });
            m_relays.emplace_back([=] { readInto(server, down, m_delay); });
            m_relays.emplace_back([=] { writeFrom(down, client); });
        }
    }

    // Each chunk is stamped with its arrival time plus the delay, so release times count from
    // arrival: two chunks arriving 1 ms apart leave at 20 ms and 21 ms, not 20 and 40.
    static void readInto(int fd, std::shared_ptr<Pipe> pipe, int delayMs)
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            std::lock_guard<std::mutex> guard(pipe->lock);
            // Both end of file (0) and an error (negative) mark the pipe closed, and the writer is
            // woken to pass that on.
            if (n <= 0) {
                pipe->closed = true;
                pipe->ready.notify_all();
                return;
            }
            pipe->chunks.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                std::string(buf, size_t(n)));
            pipe->ready.notify_all();
        }
    }

    // Chunks left in the queue are still sent after closed is set, because the writer stops only
    // once the queue is empty.
    static void writeFrom(std::shared_ptr<Pipe> pipe, int fd)
    {
        std::unique_lock<std::mutex> lock(pipe->lock);
        for (;;) {
            pipe->ready.wait(lock, [&] { return pipe->closed || !pipe->chunks.empty(); });
            if (pipe->chunks.empty()) {
                // The other side closed: pass that on.
                ::shutdown(fd, SHUT_WR);
                return;
            }
            // The chunk is taken out under the lock and the lock dropped, so the reader keeps
            // queueing while this thread sleeps to the release time and sends.
            auto chunk = std::move(pipe->chunks.front());
            pipe->chunks.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(chunk.first);
            size_t sent = 0;
            // Loops over partial sends; on an error the rest of the chunk is dropped and the next
            // one is taken. MSG_NOSIGNAL turns a write to a closed peer into an error return
            // instead of SIGPIPE.
            while (sent < chunk.second.size()) {
                const ssize_t n
                    = ::send(fd, chunk.second.data() + sent, chunk.second.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            lock.lock();
        }
    }

    quint16 m_target;
    int m_delay;
    // -1 until start() creates the listening socket.
    int m_listen = -1;
    // Atomic because the accept thread reads it while the destructor sets it.
    std::atomic<bool> m_stop { false };
    std::thread m_accept;
    // Four threads per accepted connection, detached in the destructor rather than joined.
    std::vector<std::thread> m_relays;
};

// One benchmark run: a fresh local service, a temporary directory holding deploy.ini, the xdg home
// and generated files, and the helpers each mode uses; main makes a new one per mode.
struct Bench {
    LocalServiceFixture svc;
    QTemporaryDir tmp;
    QString ini;
    QString home;

    // Order matters: the deploy file must be written and loaded into DeployConfig, and the account
    // added, before the in-process client settings are set and a token is fetched; GetToken
    // returning 0 means success.
    bool start()
    {
        if (!tmp.isValid() || !svc.start())
            return false;
        ini = tmp.filePath("deploy.ini");
        home = tmp.filePath("xdg");
        if (!svc.writeDeployIni(ini) || !DeployConfig::instance().loadFile(ini))
            return false;
        // The last argument is 100 << 30, that is 107,374,182,400 bytes (100 GiB).
        if (!svc.addAccount(kUser, kPassword, false, 100LL << 30))
            return false;
        AppSettings::instance().SetAccountType(1);
        AppSettings::instance().SetAccountName(kUser);
        AppSettings::instance().SetPassword(kPassword);
        return KLApiClient::instance().GetToken(kUser, kPassword) == 0;
    }

    // Creates a folder under the root id "0" and returns its id; CreateDir's return value is
    // ignored, so an empty id is the only sign of failure.
    QString makeFolder(const QString& name)
    {
        QString id;
        KLApiClient::instance().CreateDir(name, QStringLiteral("我的柯朵"), QStringLiteral("0"), id);
        return id;
    }

    // 2,000 folders (forty at the root, fifty below each) and 50,000 files
    // planted straight into the service's database.
    bool plantTree()
    {
        // The account's uid is read from the service's SQLite file; an empty result aborts before
        // any SQL is generated.
        const QString db = QDir(svc.dataDir()).filePath("keldo.sqlite");
        const QString uid = sqlValue(db, QString("SELECT uid FROM accounts WHERE name='%1'").arg(kUser));
        if (uid.isEmpty())
            return false;
        const int folders = 2000, files = 50000;
        QFile sql(tmp.filePath("tree.sql"));
        if (!sql.open(QIODevice::WriteOnly))
            return false;
        QTextStream s(&sql);
        // All 52,000 inserts go into one transaction, so sqlite3 commits once.
        s << "BEGIN;\n";
        for (int i = 0; i < folders; ++i) {
            // Forty folders at the root, fifty below each.
            const qint64 pid = i < 40 ? 0 : 3000000 + i % 40;
            s << "INSERT INTO entries(id,uid,pid,name,is_dir,size,ctime,mtime) VALUES(" << 3000000 + i << ","
              << uid << "," << pid << ",'folder " << i << "',1,0,1355000000,1355000000);\n";
        }
        for (int j = 0; j < files; ++j) {
            // File j gets id 4,000,000 + j and goes into folder j % 2,000, so each folder holds 25
            // files; file 2,043 lands in folder 43.
            s << "INSERT INTO entries(id,uid,pid,name,is_dir,size,sha1,ctime,mtime) VALUES(" << 4000000 + j
              << "," << uid << "," << 3000000 + j % folders << ",'file " << j
              << ".txt',0,4096,'da39a3ee5e6b4b0d3255bfef95601890afd80709',1355000000,1355000000);\n";
        }
        s << "COMMIT;\n";
        s.flush();
        sql.close();
        if (!runSql(db, sql.fileName()))
            return false;

        return true;
    }

    // Times one in-process ReloadAll of the planted tree against this process's CPU; with 5.0 s
    // wall and 0.4 s CPU the share is 8.0%, within the 10% target.
    bool listing()
    {
        const int folders = 2000, files = 50000;
        if (!plantTree())
            return false;
        RemoteTreeCache& cache = RemoteTreeCache::instance();
        cache.Clear();
        const double user0 = userSeconds();
        const double sys0 = systemSeconds();
        QElapsedTimer t;
        t.start();
        int result = -1;
        const bool ok = cache.ReloadAll(&result);
        const double wall = double(t.nsecsElapsed()) / 1e9;
        const double user = userSeconds() - user0;
        const double sys = systemSeconds() - sys0;
        const double cpu = user + sys;
        // RebuildPaths runs after the timed section, so its CPU is reported apart and not in the
        // target figure.
        const double rebuild0 = cpuSeconds();
        cache.RebuildPaths();
        std::printf("listing: rebuilding the paths alone takes %.2f s of CPU\n", cpuSeconds() - rebuild0);
        std::printf("listing: %d items, result %d, wall %.2f s, client CPU %.2f s (user %.2f, system %.2f; "
                    "%.1f%% of wall) -> %s\n",
            cache.ItemCount(), result, wall, cpu, user, sys, 100.0 * cpu / wall,
            ok && cpu <= 0.10 * wall ? "within target" : "MISSED");
        // Clearing the cache before the floor walk keeps its memory out of the second measurement.
        cache.Clear();

        // The same walk by the bare loop, for the share of the wall time that
        // the transport and the document parser alone cost.
        const double floorUser0 = userSeconds();
        const double floorSys0 = systemSeconds();
        t.restart();
        // The floor walk uses the service's own token for the account instead of signing in.
        const long long seen
            = listingFloor(DeployConfig::instance().apiHost(), svc.tokenFor(kUser).toStdString());
        const double floorWall = double(t.nsecsElapsed()) / 1e9;
        const double floorUser = userSeconds() - floorUser0;
        const double floorSys = systemSeconds() - floorSys0;
        std::printf("listing floor (bare libcurl + jsoncpp loop): %lld entries, wall %.2f s, CPU %.2f s "
                    "(user %.2f, system %.2f; %.1f%% of wall)\n",
            seen, floorWall, floorUser + floorSys, floorUser, floorSys,
            100.0 * (floorUser + floorSys) / floorWall);
        // The pass or miss of the CPU target is only printed; the return value reflects only that
        // ReloadAll succeeded and the floor walk saw all 52,000 entries.
        return ok && seen == folders + files;
    }

    // The curl tool signing in over HTTPS, as keldo does; the token or "".
    QString curlSignIn()
    {
        // The request time in whole seconds since the epoch goes into the signed base string along
        // with the name and password.
        const QByteArray time = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        const QByteArray sig = KLSign::Sign(KLSign::BaseString(kUser, kPassword, time));
        QProcess signIn;
        // --noproxy "*" bypasses any proxy set in the environment, and --cacert makes curl trust
        // the service's own certificate for HTTPS.
        signIn.start("curl",
            { "-s", "--noproxy", "*", "--cacert", svc.caCertPath(), "-F", QString("account=") + kUser, "-F",
                QString("password=") + kPassword, "-F", QString("appkey=") + KLSign::kAppKey, "-F",
                "time=" + time, "-F", "signature=" + sig,
                "https://" + svc.httpsHost() + "/?m=auth&a=get_token" });
        signIn.waitForFinished(-1);
        // Missing layers yield empty values, so any reply without a string at data.token gives "".
        return QJsonDocument::fromJson(signIn.readAllStandardOutput())
            .object()
            .value("data")
            .toObject()
            .value("token")
            .toString();
    }

    // keldo ls of a folder two levels down on the 52,000-entry account
    // against the curl tool signing in and making the same three listings
    // (root, then each step), alternating in pairs.
    bool lsAgainstCurl(int pairs)
    {
        // Each run of this mode has a fresh service, so the tree is planted again here.
        if (!plantTree())
            return false;
        const QString path = QStringLiteral("/folder 3/folder 43");
        // Ids of the root, folder 3 and folder 43, the three listings keldo needs to resolve the
        // path.
        const QStringList dirs { "0", "3000003", "3000043" };
        // Times sign-in plus one curl process making the three getlist posts, chained with --next;
        // it succeeds only if curl exits 0 and the output has exactly three compact err_code 0
        // markers.
        auto curlSide = [&]() -> double {
            QElapsedTimer t;
            t.start();
            const QString token = curlSignIn();
            if (token.isEmpty())
                return -1;
            QStringList args { "-s", "--noproxy", "*" };
            for (const QString& dir : dirs) {
                if (dir != dirs.first())
                    args << "--next";
                args << "-F"
                     << "token=" + token << "-F"
                     << "dir_id=" + dir << "http://" + svc.httpHost() + "/index.php?m=dir&a=getlist";
            }
            QProcess lists;
            lists.start("curl", args);
            lists.waitForFinished(-1);
            const QByteArray out = lists.readAllStandardOutput();
            if (lists.exitCode() != 0 || out.count("\"err_code\":0") != dirs.size())
                return -1;
            return double(t.nsecsElapsed()) / 1e9;
        };
        QVector<double> ratios;
        double peakMiB = 0;
        for (int i = 0; i < pairs; ++i) {
            double a = 0, b = 0;
            for (int side = 0; side < 2; ++side) {
                // Alternates which side goes first: for pair 0 keldo runs first and curl second,
                // for pair 1 the other way round.
                if ((side == 0) == (i % 2 == 0)) {
                    const KeldoRun ls = keldo(ini, home, { "ls", path });
                    if (ls.code != 0)
                        return false;
                    a = ls.seconds;
                    // The peak kept is the largest over all keldo runs, and the 25 MiB limit
                    // applies to that.
                    peakMiB = qMax(peakMiB, ls.peakKiB / 1024.0);
                } else {
                    b = curlSide();
                    if (b < 0)
                        return false;
                }
            }
            ratios.append(a / b);
            std::printf("ls pair %d: keldo ls %.3f s, curl sign-in + 3 listings %.3f s, ratio %.2f\n", i + 1,
                a, b, a / b);
        }
        std::sort(ratios.begin(), ratios.end());
        // For 7 pairs the median is element 3 of the seven sorted ratios; both the median ratio
        // and the peak must be within target.
        std::printf("ls: ratio median %.2f (%.2f to %.2f) over %d pairs; keldo peak %.1f MiB -> %s\n",
            ratios.at(ratios.size() / 2), ratios.first(), ratios.last(), pairs, peakMiB,
            ratios.at(ratios.size() / 2) <= 1.5 && peakMiB < 25 ? "within target" : "MISSED");
        return true;
    }

    // A remote folder of n files of 4 KiB, put straight into the service.
    bool smallFolder(const QString& name, int n, QString* folderId = nullptr)
    {
        // folderId is set even when the id is empty, so callers see the failed result too.
        const QString id = makeFolder(name);
        if (folderId)
            *folderId = id;
        if (id.isEmpty())
            return false;
        for (int i = 0; i < n; ++i) {
            QByteArray content(4096, Qt::Uninitialized);
            for (int k = 0; k < content.size(); ++k)
                content[k] = char((i * 131 + k * 7) & 0xff);
            // Files go in through the service's admin add_file call as base64, named with five
            // zero-padded digits such as small-00042.bin; a reply without an id aborts.
            const QJsonObject r = svc.admin("add_file",
                { { "user", kUser }, { "pid", id },
                    { "name", QString("small-%1.bin").arg(i, 5, 10, QLatin1Char('0')) },
                    { "content_base64", QString::fromLatin1(content.toBase64()) } });
            if (r.value("id").toString().isEmpty())
                return false;
        }
        return true;
    }

    // Sorts a copy and returns element size / 2, the upper middle for an even count; main makes
    // pairs at least 5, so it is never called empty.
    static double median(QVector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    }

    // keldo get of 1,000 and of 10,000 files of 4 KiB, alternating: the CPU
    // of the keldo process (target: 10,000 files <= 12 x 1,000).
    bool smallGetScaling(int pairs)
    {
        if (!smallFolder("small1k", 1000) || !smallFolder("small10k", 10000))
            return false;
        QVector<double> ratios, small, large;
        for (int i = 0; i < pairs; ++i) {
            KeldoRun a, b;
            for (int side = 0; side < 2; ++side) {
                const bool thousand = (side == 0) == (i % 2 == 0);
                // Each run gets its own destination per pair and size, removed right after the run
                // and before its exit code is checked.
                const QString dest = tmp.filePath(QString("get-%1-%2").arg(thousand ? "1k" : "10k").arg(i));
                KeldoRun& run = thousand ? a : b;
                run = keldo(ini, home, { "get", thousand ? "/small1k" : "/small10k", dest });
                QDir(dest).removeRecursively();
                if (run.code != 0)
                    return false;
            }
            // CPU of the 10,000-file run over the 1,000-file run within one pair, so ten times the
            // work at the same cost per file gives 10.0x.
            ratios.append(b.cpuSeconds / a.cpuSeconds);
            small.append(a.cpuSeconds);
            large.append(b.cpuSeconds);
            std::printf("smallget pair %d: 1,000 files CPU %.2f s (wall %.2f), 10,000 files CPU %.2f s (wall "
                        "%.2f): %.1fx\n",
                i + 1, a.cpuSeconds, a.seconds, b.cpuSeconds, b.seconds, b.cpuSeconds / a.cpuSeconds);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "smallget: CPU 1,000 files %.2f s, 10,000 files %.2f s (medians); ratio median %.1fx (%.1f "
            "to %.1f) over %d pairs -> %s\n",
            median(small), median(large), median(ratios), ratios.first(), ratios.last(), pairs,
            median(ratios) <= 12 ? "within target" : "MISSED");
        return true;
    }

    // curl processes run side by side, each with its own argument list;
    // their standard outputs. ok: all of them succeeded.
    static QList<QByteArray> curlsAtOnce(const QList<QStringList>& argLists, bool& ok)
    {
        // Every process is started before any is waited for, so they run side by side; outputs
        // come back in the same order as argLists, and ok needs a normal exit with code 0 from
        // each.
        std::vector<std::unique_ptr<QProcess>> procs;
        for (const QStringList& args : argLists) {
            procs.emplace_back(new QProcess);
            procs.back()->start("curl", args);
        }
        QList<QByteArray> outs;
        ok = true;
        for (auto& p : procs) {
            p->waitForFinished(-1);
            ok = ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
            outs.append(p->readAllStandardOutput());
        }
        return outs;
    }

    // keldo get of a folder of 1,000 files of 4 KiB against the curl tool
    // doing the same requests: sign-in (HTTPS), the root's and the folder's
    // listings, then each file's address (file.get_file_info) and its body,
    // through three curl processes at a time with a connection per request.
    // Wall times, alternating in pairs (target: keldo <= 1.2 x).
    bool smallGetAgainstCurl(int pairs)
    {
        const int n = 1000, streams = 3;
        QString folderId;
        if (!smallFolder("small1k", n, &folderId))
            return false;
        const QString api = "http://" + svc.httpHost();
        // The seconds taken, or minus the step that failed.
        auto curlSide = [&](const QString& dest) -> double {
            QDir().mkpath(dest);
            QElapsedTimer t;
            t.start();
            const QString token = curlSignIn();
            if (token.isEmpty())
                return -1;
            QStringList args { "-s", "--noproxy", "*" };
            for (const QString& dir : { QStringLiteral("0"), folderId }) {
                if (dir != "0")
                    args << "--next";
                // -w "\n" makes curl print a newline after each reply, so the two listings can be
                // split apart; reply 1 is the folder's listing, reply 0 the root's.
                args << "-w"
                     << "\\n"
                     << "-F"
                     << "token=" + token << "-F"
                     << "dir_id=" + dir << api + "/index.php?m=dir&a=getlist";
            }
            bool ok = false;
            const QList<QByteArray> lists = curlsAtOnce({ args }, ok);
            const QList<QByteArray> replies = lists.first().split('\n');
            if (!ok || replies.size() < 2)
                return -2;
            QStringList ids;
            const QJsonArray entries = QJsonDocument::fromJson(replies.at(1))
                                           .object()
                                           .value("data")
                                           .toObject()
                                           .value("list")
                                           .toArray();
            // Ids may be numbers or strings in the reply; going through a variant turns both into
            // text for the fid field.
            for (const QJsonValue& e : entries)
                ids.append(e.toObject().value("id").toVariant().toString());
            if (ids.size() != n)
                return -3;
            // A connection per request: each request says it closes.
            QList<QStringList> infoArgs;
            for (int k = 0; k < streams; ++k)
                infoArgs.append({ "-s", "--noproxy", "*" });
            // Requests are dealt round-robin to the three processes: 1,000 files give 334 to the
            // first and 333 to each of the others, with --next before every request but each
            // process's first.
            for (int i = 0; i < n; ++i) {
                QStringList& a = infoArgs[i % streams];
                if (i >= streams)
                    a << "--next";
                a << "-H"
                  << "Connection: close"
                  << "-w"
                  << "\\n"
                  << "-F"
                  << "token=" + token << "-F"
                  << "fid=" + ids.at(i) << api + "/?m=file&a=get_file_info";
            }
            QList<QStringList> getArgs;
            for (int k = 0; k < streams; ++k)
                getArgs.append({ "-s", "--noproxy", "*" });
            int got = 0;
            const QList<QByteArray> infos = curlsAtOnce(infoArgs, ok);
            if (!ok)
                return -4;
            for (int k = 0; k < streams; ++k) {
                // Replies are walked per process in order; blank pieces and replies without
                // data.s3_url are skipped, and each address is fetched by the same process index
                // that asked for it.
                for (const QByteArray& reply : infos.at(k).split('\n')) {
                    const QString url = QJsonDocument::fromJson(reply)
                                            .object()
                                            .value("data")
                                            .toObject()
                                            .value("s3_url")
                                            .toString();
                    if (url.isEmpty())
                        continue;
                    QStringList& a = getArgs[k];
                    // A list longer than the three base options already holds a request, so the
                    // next one needs --next first.
                    if (a.size() > 3)
                        a << "--next";
                    a << "-H"
                      << "Connection: close"
                      << "-o" << QString("%1/f%2").arg(dest).arg(got++) << url;
                }
            }
            if (got != n)
                return -5;
            curlsAtOnce(getArgs, ok);
            if (!ok)
                return -6;
            // The clock stops once the downloads finish, so the size check below is not timed.
            const double seconds = double(t.nsecsElapsed()) / 1e9;
            // Every one of the n files must exist with exactly 4,096 bytes, or the side fails as
            // step 7.
            for (int i = 0; i < n; ++i) {
                if (QFileInfo(QString("%1/f%2").arg(dest).arg(i)).size() != 4096)
                    return -7;
            }
            return seconds;
        };
        QVector<double> ratios, keldoTimes, curlTimes;
        for (int i = 0; i < pairs; ++i) {
            double a = 0, b = 0;
            for (int side = 0; side < 2; ++side) {
                const QString dest = tmp.filePath(QString("ref-%1-%2").arg(side).arg(i));
                if ((side == 0) == (i % 2 == 0)) {
                    const KeldoRun get = keldo(ini, home, { "get", "/small1k", dest });
                    // keldo places the folder itself under dest, so success needs n files in
                    // dest/small1k.
                    if (get.code != 0 || QDir(dest + "/small1k").entryList(QDir::Files).size() != n)
                        return false;
                    a = get.seconds;
                } else {
                    b = curlSide(dest);
                    if (b < 0) {
                        std::printf("smallref: the curl side failed (step %.0f)\n", -b);
                        return false;
                    }
                }
                // Both sides' output is removed after each run, so each run starts from an empty
                // destination.
                QDir(dest).removeRecursively();
            }
            ratios.append(a / b);
            keldoTimes.append(a);
            curlTimes.append(b);
            std::printf("smallref pair %d: keldo get %.3f s, three curl processes %.3f s, ratio %.2f\n",
                i + 1, a, b, a / b);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "smallref: keldo get / curl, medians %.3f s / %.3f s; ratio median %.2f (%.2f to %.2f) over "
            "%d pairs -> %s\n",
            median(keldoTimes), median(curlTimes), median(ratios), ratios.first(), ratios.last(), pairs,
            median(ratios) <= 1.2 ? "within target" : "MISSED");
        return true;
    }

    // ReloadAll of the 2,000-folder account through a relay adding 20 ms each
    // way: folders listed one after another against up to `listings` at
    // once, alternating in pairs (target: parallel <= 1/4 of sequential).
    bool walkThroughLatency(int pairs, int listings)
    {
        if (!plantTree())
            return false;
        // The relay forwards to the service's plain HTTP port, and the in-process client's API
        // host is switched to it, so every listing of ReloadAll crosses the added delay.
        LatencyProxy proxy(svc.httpPort());
        const quint16 port = proxy.start();
        if (!port)
            return false;
        DeployConfig::instance().setApiHost(QString("127.0.0.1:%1").arg(port));
        // Sets how many folders the client lists at once, times one ReloadAll from an empty cache,
        // and reports ItemCount only when the result is 0, else -1.
        auto reload = [&](int n, int& items) {
            KLApiClient::SetListingParallelism(n);
            RemoteTreeCache& cache = RemoteTreeCache::instance();
            cache.Clear();
            QElapsedTimer t;
            t.start();
            int result = -1;
            cache.ReloadAll(&result);
            const double s = double(t.nsecsElapsed()) / 1e9;
            items = result == 0 ? cache.ItemCount() : -1;
            cache.Clear();
            return s;
        };
        QVector<double> ratios;
        for (int i = 0; i < pairs; ++i) {
            double seq = 0, par = 0;
            int seqItems = 0, parItems = 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (i % 2 == 0))
                    seq = reload(1, seqItems);
                else
                    par = reload(listings, parItems);
            }
            // Both walks must return all 52,000 items, or the pair is reported as incomplete and
            // the mode fails.
            if (seqItems != 52000 || parItems != 52000) {
                std::printf("walk: incomplete (%d / %d items)\n", seqItems, parItems);
                return false;
            }
            // Parallel time over sequential time; 2.0 s against 10.0 s gives 0.200, within the
            // 0.25 target.
            ratios.append(par / seq);
            std::printf("walk pair %d: one at a time %.2f s, %d at once %.2f s: %.3f\n", i + 1, seq, listings,
                par, par / seq);
            std::fflush(stdout);
        }
        // The default parallelism is set again so the singleton does not keep the last value
        // tried.
        KLApiClient::SetListingParallelism(KLApiClient::kDefaultListingParallelism);
        std::sort(ratios.begin(), ratios.end());
        std::printf("walk: %d at once / one at a time, median %.3f (%.3f to %.3f) over %d pairs -> %s\n",
            listings, median(ratios), ratios.first(), ratios.last(), pairs,
            median(ratios) <= 0.25 ? "within target" : "MISSED");
        return true;
    }

    // The protocol client's own cost per request, on the cheapest call.
    bool requests()
    {
        // 2,000 GetQuota calls back to back; their results are ignored, and the mode returns true
        // whatever they report.
        quint64 used = 0, total = 0;
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 2000; ++i)
            KLApiClient::instance().GetQuota(used, total);
        std::printf("requests: 2000 quota calls, wall %.2f s, client CPU %.2f s\n",
            double(t.nsecsElapsed()) / 1e9, cpuSeconds() - cpu0);
        return true;
    }

    bool smallFiles(int pairs)
    {
        QStringList files;
        const QDir dir(tmp.filePath("small"));
        QDir().mkpath(dir.path());
        // 1,000 local files of 4,096 bytes each, seeded by their index, named with four digits
        // such as small-0042.bin.
        for (int i = 0; i < 1000; ++i) {
            const QString path = dir.filePath(QString("small-%1.bin").arg(i, 4, 10, QLatin1Char('0')));
            if (!writeRandomFile(path, 4096, quint32(i)))
                return false;
            files.append(path);
        }
        // Alternating, each side into a fresh folder per pair, the order
        // swapped every pair.
        const QString token = svc.tokenFor(kUser);
        QVector<double> ratios;
        for (int i = 0; i < pairs; ++i) {
            // Two fresh remote folders per pair: the loop uploads by the folder's id, keldo by the
            // path "/keldo-put-N".
            const QString curlDir = makeFolder(QString("curl-loop-%1").arg(i));
            const QString keldoDir = QString("keldo-put-%1").arg(i);
            makeFolder(keldoDir);
            double curlSeconds = 0;
            KeldoRun put;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (i % 2 == 0)) {
                    QElapsedTimer t;
                    t.start();
                    // The loop reuses the service's token, while keldo's wall time includes
                    // starting up and signing in.
                    const int requests = curlLoop(DeployConfig::instance().apiHost(), token, curlDir, files);
                    curlSeconds = double(t.nsecsElapsed()) / 1e9;
                    // 1,000 files at three requests each must give exactly 3,000, or the mode
                    // stops and prints how far the loop got.
                    if (requests != 3000) {
                        std::printf("smallfiles: the libcurl loop failed after %d requests\n", requests);
                        return false;
                    }
                } else {
                    put = keldo(ini, home, QStringList { "put" } + files + QStringList { "/" + keldoDir });
                    if (put.code != 0)
                        return false;
                }
            }
            // keldo's wall time over the loop's; 15.0 s against 10.0 s gives 1.50x, the edge of
            // the target.
            ratios.append(put.seconds / curlSeconds);
            std::printf("smallfiles pair %d: libcurl loop %.2f s (3,000 requests), keldo put %.2f s: %.2fx\n",
                i + 1, curlSeconds, put.seconds, ratios.last());
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("smallfiles: keldo put / libcurl loop, median %.2fx (%.2f to %.2f) over %d pairs -> %s\n",
            median(ratios), ratios.first(), ratios.last(), pairs,
            median(ratios) <= 1.5 ? "within target" : "MISSED");
        return true;
    }

    bool memory()
    {
        const QString big = tmp.filePath("big/one-gib.bin");
        QDir().mkpath(QFileInfo(big).path());
        // 1 << 30 bytes, 1,073,741,824, from seed 42.
        if (!writeRandomFile(big, 1LL << 30, 42))
            return false;
        makeFolder("big");
        const KeldoRun put = keldo(ini, home, { "put", big, "/big" });
        // The local copy is removed after the put, so only one 1 GiB copy sits on disk at a time.
        QFile::remove(big);
        // The trailing slash marks a directory destination, and the size check then looks for
        // back/one-gib.bin.
        const KeldoRun get = keldo(ini, home, { "get", "/big/one-gib.bin", tmp.filePath("back") + "/" });
        const qint64 size = QFileInfo(tmp.filePath("back/one-gib.bin")).size();
        std::printf(
            "memory: keldo put 1 GiB %.1f s, peak %.1f MiB (exit %d); keldo get %.1f s, peak %.1f MiB "
            "(exit %d, %lld bytes) -> %s\n",
            put.seconds, put.peakKiB / 1024.0, put.code, get.seconds, get.peakKiB / 1024.0, get.code, size,
            get.code == 0 && size == (1LL << 30) && get.peakKiB < 64 * 1024 ? "within target" : "MISSED");
        // The return value rests on the exit codes alone; a missed memory target is only printed.
        return put.code == 0 && get.code == 0;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Every argument after the program name is a mode, except numbers, which are taken out below.
    QStringList modes = app.arguments().mid(1);
    int pairs = 7;
    // Scans from the end so removeAt does not shift entries still to be checked; with several
    // numbers the earliest wins, so "ls 3 9" ends with pairs = max(5, 3) = 5.
    for (int i = modes.size() - 1; i >= 0; --i) {
        bool isNumber = false;
        const int n = modes.at(i).toInt(&isNumber);
        if (isNumber) {
            pairs = qMax(5, n);
            modes.removeAt(i);
        }
    }
    if (modes.isEmpty())
        modes = QStringList { "listing", "smallfiles", "memory" };
    bool ok = true;
    for (const QString& m : modes) {
        // A fresh service for each, so one does not measure the other's data.
        Bench b;
        // A service that will not start ends the program at once with exit code 1, skipping the
        // remaining modes.
        if (!b.start()) {
            std::fprintf(stderr, "cannot start the local service: %s\n", qPrintable(b.svc.lastError()));
            return 1;
        }
        // Each mode is called before ok is tested, so a failure does not skip later modes;
        // "requests" is accepted as a mode, and an unknown mode starts a service and runs nothing.
        if (m == "listing")
            ok = b.listing() && ok;
        else if (m == "smallfiles")
            ok = b.smallFiles(pairs) && ok;
        else if (m == "requests")
            ok = b.requests() && ok;
        else if (m == "memory")
            ok = b.memory() && ok;
        else if (m == "ls")
            ok = b.lsAgainstCurl(pairs) && ok;
        else if (m == "smallget")
            ok = b.smallGetScaling(pairs) && ok;
        else if (m == "smallref")
            ok = b.smallGetAgainstCurl(pairs) && ok;
        else if (m == "walk")
            ok = b.walkThroughLatency(pairs, KLApiClient::kDefaultListingParallelism) && ok;
    }
    // Exit code 0 only if every mode that ran returned true.
    return ok ? 0 : 1;
}
