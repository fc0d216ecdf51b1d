// KeldoLocalService against one bad caller: request heads that trickle in or
// flood, store uploads that are never confirmed, a full disk, names that
// display as something else, and what its request log gives away.
#include "LocalServiceFixture.h"
#include "tst_service_http.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>

#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ServiceHttp;

namespace {

// A TCP connection of the test's own, for heads no HTTP library would send.
class RawConnection {
public:
    explicit RawConnection(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connect is tried only when socket() succeeded; on failure the descriptor is closed at
        // once and then marked -1, so it is not closed a second time later.
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Closes only a descriptor that is still open; a failed constructor leaves nothing to close.
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so two objects can never close the same descriptor.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Loops because ::send may take only part of the buffer. On this blocking socket a call waits
    // while the socket buffers are full. MSG_NOSIGNAL makes a write to a closed peer return an
    // error instead of raising SIGPIPE in the test process. EINTR is retried, and any other
    // failure returns false, which callers read as "the service closed the connection".
    bool send(const QByteArray& bytes)
    {
        const char* p = bytes.constData();
        size_t left = size_t(bytes.size());
        while (left > 0) {
            const ssize_t n = ::send(m_fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= size_t(n);
        }
        return true;
    }

    // Whether the peer has answered or closed; waits at most `ms`.
    bool peerActed(int ms) const
    {
        // POLLIN is reported both when data arrives and when the peer closes or resets, so one
        // poll covers "answered" and "closed". A timeout or a poll error gives false.
        pollfd p { m_fd, POLLIN, 0 };
        return ::poll(&p, 1, ms) > 0;
    }

    // What the peer sends until it closes; false when it did not close in time.
    bool readToEnd(QByteArray* out, int ms = 20000)
    {
        // Every poll is bounded by what is left of the deadline. A poll that times out just loops
        // back to the deadline check, so the method returns false only once the whole budget is
        // spent without a close.
        QDeadlineTimer deadline(ms);
        char buf[16384];
        while (!deadline.hasExpired()) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                continue;
            // recv returning 0 (orderly close) or an error ends the read as success. The bytes
            // gathered so far stay in *out, and callers judge them with statusOf.
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return true; // closed (or reset)
            out->append(buf, int(n));
        }
        return false;
    }

private:
    // -1 while unconnected; otherwise the connected socket, owned by this object.
    int m_fd = -1;
};

// Reads only the first 64 bytes and needs the exact form "HTTP/1.1 NNN " at the very start. For
// example "HTTP/1.1 408 Request Timeout\r\n" gives 408, while an empty reply or a TLS record gives
// 0, so a status check then fails cleanly.
int statusOf(const QByteArray& reply)
{
    // Static so the pattern is compiled once for all calls.
    static const QRegularExpression line(QStringLiteral("^HTTP/1\\.1 (\\d{3}) "));
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(reply.left(64)));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Parses Linux /proc/<pid>/status. A line "VmRSS:    12345 kB" becomes "12345 kB" after mid(6) and
// trimmed(), and its first space-separated word gives 12345. Returns -1 when the file cannot be
// opened or has no VmRSS line, for example when the process has gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lists only plain files directly in <dataDir>/blobs, so the blobs/tmp subdirectory is left out.
// QDir sorts by name by default, which lets tests compare two snapshots with QCOMPARE. A missing
// directory gives an empty list.
QStringList bodyFiles(const QString& dataDir)
{
    return QDir(QDir(dataDir).filePath(QStringLiteral("blobs"))).entryList(QDir::Files);
}

} // namespace

// Shares two running services across all tests: m_svc with default limits, and m_quick with a
// one-second deadline for a request head. Both are started once in initTestCase, and cleanup()
// resets m_svc's fault state after every test.
class TestServiceHardening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void slowHeadsAreCutAtTheDeadline_data();
    void slowHeadsAreCutAtTheDeadline();
    void slowCallersDoNotStarveOthers();
    void oversizedHeadsAreRefused_data();
    void oversizedHeadsAreRefused();
    void headerFloodKeepsMemoryFlat();

    void unconfirmedUploadsCountAgainstQuota();
    void concurrentUploadsStopAtQuota();
    void storeReadsRawBodies_data();
    void storeReadsRawBodies();
    void expiredUploadsAreSwept();
    void startUpSweepsExpiredUploadsAndOrphans();

    void fullDiskStillFreesSpace_data();
    void fullDiskStillFreesSpace();
    void fullDiskRefusesNewDataCleanly();
    void startRefusedWhenTokenCannotBeWritten();

    void nameCharacters_data();
    void nameCharacters();
    void logLeavesSignaturesOut();

private:
    // Builds plain-HTTP URLs for m_svc only; tests against m_quick connect to its ports directly.
    QString api(const QString& pathAndQuery) const
    {
        return QStringLiteral("http://") + m_svc.httpHost() + pathAndQuery;
    }
    // Every account made here gets the password "pw"; quota is in bytes.
    bool addUser(const QString& name, qint64 quota);
    // The returned JSON is the upload form: postForm sends it back field by field, and confirm
    // reads its "key".
    QJsonObject signForm(const QString& token, const QByteArray& name = "upload.bin");
    // Sends every form field except post_url as a multipart field, with `content` as the file, to
    // the form's own post_url. Because the target comes from the form, this also works for forms
    // signed by another service instance. A non-string value goes as its integer text, for example
    // a JSON 5 as "5".
    Reply postForm(const QJsonObject& form, const QByteArray& content);
    // Confirms a stored body into the root folder (dir_id 0) under `name`, with "rename" as the
    // fover mode, matching the form by its "key".
    Reply confirm(const QString& token, const QJsonObject& form, const QByteArray& name = "upload.bin");
    qint64 used(const QString& user);

    LocalServiceFixture m_svc; // default limits, demo data
    LocalServiceFixture m_quick { false }; // one second for a request's head
    QTemporaryDir m_tmp;
};

// curl_global_init must come before any libcurl use and before the threads later tests start.
// m_quick gets "--header-timeout 1", which the slow-head tests depend on.
void TestServiceHardening::initTestCase()
{
    curl_global_init(CURL_GLOBAL_ALL);
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    QVERIFY2(m_quick.start({ QStringLiteral("--header-timeout"), QStringLiteral("1") }),
        qPrintable(m_quick.lastError()));
    QVERIFY(m_tmp.isValid());
}

// Runs after every test function, including each data row, so a failed assertion cannot leave
// later tests with a full disk or a shifted clock.
void TestServiceHardening::cleanup()
{
    m_svc.admin(QStringLiteral("disk"), { { QStringLiteral("full"), false } });
    m_svc.setClockOffset(0);
}

// The services are stopped before libcurl is shut down.
void TestServiceHardening::cleanupTestCase()
{
    m_quick.stop();
    m_svc.stop();
    curl_global_cleanup();
}

bool TestServiceHardening::addUser(const QString& name, qint64 quota)
{
    return m_svc.addAccount(name, QStringLiteral("pw"), false, quota);
}

QJsonObject TestServiceHardening::signForm(const QString& token, const QByteArray& name)
{
    return request(
        api(QStringLiteral("/?m=file&a=upload_sign")), { { "token", token.toUtf8() }, { "file_name", name } })
        .json();
}

Reply TestServiceHardening::postForm(const QJsonObject& form, const QByteArray& content)
{
    Fields fields;
    for (auto it = form.begin(); it != form.end(); ++it) {
        if (it.key() != QLatin1String("post_url"))
            fields.append({ it.key().toUtf8(),
                it.value().isString() ? it.value().toString().toUtf8()
                                      : QByteArray::number(it.value().toInt()) });
    }
    return request(form.value(QStringLiteral("post_url")).toString(), fields, &content);
}

Reply TestServiceHardening::confirm(const QString& token, const QJsonObject& form, const QByteArray& name)
{
    return request(api(QStringLiteral("//?m=file&a=upload_back")),
        { { "token", token.toUtf8() }, { "dir_id", "0" }, { "file_name", name },
            { "key", form.value(QStringLiteral("key")).toString().toUtf8() }, { "fover", "rename" } });
}

qint64 TestServiceHardening::used(const QString& user)
{
    return qint64(m_svc.admin(QStringLiteral("account"), { { QStringLiteral("user"), user } })
                      .value(QStringLiteral("used"))
                      .toDouble(-1));
}

// ---- request heads ----------------------------------------------------------

void TestServiceHardening::slowHeadsAreCutAtTheDeadline_data()
{
    // With tls set the raw connection goes to the HTTPS port, where the reply is not HTTP, so only
    // the close is checked.
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("trickle"); // sent again each time the service has not acted yet
    // The request line is complete but the blank line that ends the head never comes.
    QTest::newRow("header lines trickle in")
        << false << QByteArray("GET /?a=get_now_time HTTP/1.1\r\nHost: x\r\n") << QByteArray("X-Slow: 1\r\n");
    // The request line itself is never finished.
    QTest::newRow("request line trickles in") << false << QByteArray("GET /") << QByteArray("a");
    // A TLS record header announcing 512 bytes, which then come one by one.
    QTest::newRow("TLS handshake trickles in")
        << true << QByteArray("\x16\x03\x01\x02\x00", 5) << QByteArray(1, '\0');
}

// Every byte arrives well within the read time-out, so only a deadline for
// the whole head ends these connections.
void TestServiceHardening::slowHeadsAreCutAtTheDeadline()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, trickle);
    // m_quick is used because its head deadline is one second, well inside the 20-second giveUp
    // limit below.
    RawConnection c(tls ? m_quick.httpsPort() : m_quick.httpPort());
    QVERIFY(c.isOpen());
    QVERIFY(c.send(opening));
    QDeadlineTimer giveUp(20000);
    int sent = 0;
    // Every 100 ms without an answer or close, another trickle piece goes out; the loop ends when
    // the service acts, when a send fails, or it fails the test after 20 s.
    while (!c.peerActed(100)) {
        QVERIFY2(!giveUp.hasExpired(), "the service kept a trickling head open");
        if (!c.send(trickle))
            break; // already closed
        ++sent;
    }
    QByteArray reply;
    // The answer, if any, is read until the service closes; a connection that stays open fails
    // here.
    QVERIFY(c.readToEnd(&reply));
    // At least one trickle piece must have gone out, so the connection was cut mid-trickle and not
    // refused at once.
    QVERIFY(sent > 0);
    if (!tls)
        QCOMPARE(statusOf(reply), 408);
}

void TestServiceHardening::slowCallersDoNotStarveOthers()
{
    // More stalled heads than a fixed pool of workers would have.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(m_svc.httpPort()));
        QVERIFY(stalled.back()->send("GET / HTTP/1.1\r\nX-Stalled: "));
    }
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(m_svc.httpsPort()));
        QVERIFY(stalled.back()->send(QByteArray("\x16\x03\x01\x02\x00", 5)));
    }
    // The body must parse as a number above 1,000,000,000; an error text would parse as 0.
    const Reply clock = get(api(QStringLiteral("/?a=get_now_time")));
    QCOMPARE(clock.status, 200L);
    QVERIFY(clock.body.toLongLong() > 1000000000);
    // An HTTPS request checked against the service's CA file. CURLE_OK with 401 shows the TLS
    // handshake and the routing both ran; the 401 is expected because no token is sent.
    const Reply profile = get(
        QStringLiteral("https://%1/chirpa/?m=users&a=show_profile&source=2904318865").arg(m_svc.httpsHost()),
        m_svc.caCertPath());
    QCOMPARE(profile.rc, CURLE_OK);
    QCOMPARE(profile.status, 401L);
    // Served while every stalled head was still waiting, not after they
    // had been cut.
    for (const auto& c : stalled)
        QVERIFY(!c->peerActed(0));
}

void TestServiceHardening::oversizedHeadsAreRefused_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    const QByteArray start = "GET /?a=get_now_time HTTP/1.1\r\nConnection: close\r\n";
    // lines(n) makes n header lines "X-Line-i: x". Together with the Connection line in `start`,
    // lines(99) gives 100 header lines and lines(100) gives 101, so the two rows straddle the
    // limit.
    const auto lines = [](int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += "X-Line-" + QByteArray::number(i) + ": x\r\n";
        return out;
    };
    QTest::newRow("100 header lines") << start + lines(99) + "\r\n" << 200;
    QTest::newRow("101 header lines") << start + lines(100) + "\r\n" << 431;
    QByteArray wide;
    for (int i = 0; i < 20; ++i)
        wide += "X-Wide-" + QByteArray::number(i) + ": " + QByteArray(4000, 'w') + "\r\n";
    // About 80 KB spread over only 21 header lines, which stays under the line count, so only a
    // limit on bytes refuses it.
    QTest::newRow("20 header lines of 4 KB") << start + wide + "\r\n" << 431;
    // A single oversized request line with no header lines beyond Connection.
    QTest::newRow("70 KiB request line")
        << "GET /?a=get_now_time&pad=" + QByteArray(70 * 1024, 'p') + " HTTP/1.1\r\nConnection: close\r\n\r\n"
        << 431;
}

void TestServiceHardening::oversizedHeadsAreRefused()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    // Connection: close in every head makes the service close after its answer, which readToEnd
    // needs in order to return true.
    RawConnection c(m_svc.httpPort());
    QVERIFY(c.send(head));
    QByteArray reply;
    QVERIFY(c.readToEnd(&reply));
    QCOMPARE(statusOf(reply), status);
}

void TestServiceHardening::headerFloodKeepsMemoryFlat()
{
    const qint64 pid = m_svc.processId();
    QVERIFY(pid > 0);
    // One request before measuring, so the memory the first request uses is not counted as flood
    // growth.
    QCOMPARE(get(api(QStringLiteral("/?a=get_now_time"))).status, 200L);
    const qint64 before = residentKiB(pid);
    QVERIFY(before > 0);

    // Four connections at once, each 500,000 header lines (20 MB, more than
    // the sockets' buffers hold), as fast as the service takes them.
    const int kLines = 500000;
    // Each line is 8 + 6 + 2 + 24 + 2 = 42 bytes (the numbers 100000 to 100999 all have six
    // digits), so a chunk is 42,000 bytes and `total` is 42,000 × 500 = 21,000,000 bytes per
    // connection.
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i)
        chunk
            += QByteArray("X-Flood-") + QByteArray::number(100000 + i) + ": " + QByteArray(24, 'f') + "\r\n";
    const qint64 total = qint64(chunk.size()) * (kLines / 1000);
    // One counter per thread, each written only by its own thread and read only after join.
    std::vector<qint64> sent(4, 0);
    std::vector<std::thread> floods;
    for (int t = 0; t < 4; ++t) {
        // Each thread opens a head and then sends chunks. The loop ends only when all 500 chunks
        // are written or a send fails because the service closed.
        floods.emplace_back([&, t] {
            RawConnection c(m_svc.httpPort());
            if (!c.send("GET / HTTP/1.1\r\n"))
                return;
            for (int i = 0; i < kLines / 1000 && c.send(chunk); ++i)
                sent[size_t(t)] += chunk.size();
        });
    }
    for (std::thread& t : floods)
        t.join();
    // Every connection must have been cut before its full 21 MB went through.
    for (qint64 s : sent)
        QVERIFY2(s < total, "the service read a whole flood of header lines");
    const qint64 after = residentKiB(pid);
    // Resident memory may grow by less than 32 MiB (32 × 1024 KiB) across four 21 MB floods.
    QVERIFY2(
        after - before < 32 * 1024, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(after)));
    // The service still answers after the floods.
    QCOMPARE(get(api(QStringLiteral("/?a=get_now_time"))).status, 200L);
}

// ---- quota ------------------------------------------------------------------

void TestServiceHardening::unconfirmedUploadsCountAgainstQuota()
{
    // A quota of 3,000,000 bytes holds exactly three bodies of 1,000,000 bytes.
    const QString user = QStringLiteral("pending_quota");
    QVERIFY(addUser(user, 3000000));
    const QString token = m_svc.tokenFor(user);
    const QByteArray content(1000000, 'q');
    // Four forms signed while the whole quota is free; then the bodies, never confirmed.
    QVector<QJsonObject> forms;
    // All four forms are signed while nothing is used, so signing alone must not fill the quota.
    for (int i = 0; i < 4; ++i) {
        forms.append(signForm(token));
        QCOMPARE(forms.last().value(QStringLiteral("post_url")).isString(), true);
    }
    // Each stored body counts at once, before any confirm: used goes 1,000,000, then 2,000,000,
    // then 3,000,000.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(postForm(forms[i], content).status, 201L);
        QCOMPARE(used(user), qint64(i + 1) * 1000000);
    }
    // A fourth body would make 4,000,000 against a quota of 3,000,000, so it gets 413 with a
    // non-empty body and used stays at 3,000,000.
    const Reply refused = postForm(forms[3], content);
    QCOMPARE(refused.status, 413L);
    QVERIFY(!refused.body.isEmpty());
    QCOMPARE(used(user), qint64(3000000));
    // The public quota call reports "used" as the string "3000000".
    const Reply quota
        = request(api(QStringLiteral("/index.php?m=file&a=get_quota")), { { "token", token.toUtf8() } });
    QCOMPARE(quota.data().value(QStringLiteral("used")).toString(), QStringLiteral("3000000"));
    // With the quota full, new signing is refused with error code 8.
    QCOMPARE(request(api(QStringLiteral("/?m=file&a=upload_sign")),
                 { { "token", token.toUtf8() }, { "file_name", "x" } })
                 .errCode(),
        8);

    // Confirming turns the pending bytes into files without counting them twice.
    for (int i = 0; i < 3; ++i) {
        // Each confirm moves an already counted body into a file, so used stays at 3,000,000.
        QCOMPARE(confirm(token, forms[i], "file" + QByteArray::number(i)).errCode(), 0);
        QCOMPARE(used(user), qint64(3000000));
    }
    QCOMPARE(m_svc.listTree(user).size(), 3);
    // The refused fourth body was never stored, so its confirm fails with error code 16.
    QCOMPARE(confirm(token, forms[3], "refused").errCode(), 16);
}

void TestServiceHardening::concurrentUploadsStopAtQuota()
{
    const QString user = QStringLiteral("pending_race");
    QVERIFY(addUser(user, 1000000));
    const QString token = m_svc.tokenFor(user);
    // Twelve bodies of 200,000 bytes against 1,000,000 bytes: exactly five fit (5 × 200,000),
    // whatever order the concurrent posts land in.
    const int n = 12;
    QVector<QJsonObject> forms;
    for (int i = 0; i < n; ++i)
        forms.append(signForm(token));
    const QByteArray content(200000, 'r');
    // Each thread writes only its own slot, and the slots are read after every join.
    QVector<long> statuses(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { statuses[i] = postForm(forms[i], content).status; });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(statuses.count(201L), 5);
    QCOMPARE(statuses.count(413L), n - 5);
    QCOMPARE(used(user), qint64(1000000));
}

void TestServiceHardening::storeReadsRawBodies_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<int>("status");
    // "good" adds a preamble before the first delimiter, a space and a tab after each field
    // delimiter, and an epilogue after the closing delimiter.
    QTest::newRow("near-delimiters, preamble, padding, epilogue") << QByteArray("good") << 201;
    QTest::newRow("chunked") << QByteArray("chunked") << 201;
    QTest::newRow("expecting 100-continue") << QByteArray("expect") << 201;
    // The closing "--b--" line is left out.
    QTest::newRow("no closing delimiter") << QByteArray("unclosed") << 400;
    // After the file part, a delimiter is followed by "x" instead of a line end or "--".
    QTest::newRow("garbage after a delimiter") << QByteArray("garbage") << 400;
    // The Content-Type has no boundary parameter.
    QTest::newRow("no boundary in the content type") << QByteArray("noboundary") << 400;
}

// Bodies as no HTTP library would send them, over a raw connection: the
// store must keep exactly the file's bytes or refuse and keep nothing.
void TestServiceHardening::storeReadsRawBodies()
{
    QFETCH(QByteArray, shape);
    QFETCH(int, status);
    const QString user = QStringLiteral("raw_bodies");
    // The account is created by the first row only and reused by the later ones.
    if (used(user) < 0)
        QVERIFY(addUser(user, 100000000));
    const QJsonObject form = signForm(m_svc.tokenFor(user));
    QVERIFY(form.contains(QStringLiteral("policy")));

    // b is twelve bytes long, so i % b.size() runs through prefix lengths 0 to 11 and never writes
    // a whole delimiter.
    const QByteArray b = "Zq7-b0undary";
    // Every proper prefix of the delimiter, at varied offsets, over 2 MiB.
    QByteArray content;
    // 2 << 20 is 2 MiB. For example, i = 5 adds "5", CRLF, "--", the first five bytes of b and
    // CRLF, while every i divisible by 3 ends its piece with a lone CR instead.
    for (int i = 0; content.size() < (2 << 20); ++i)
        content += QByteArray::number(i) + "\r\n--" + b.left(i % b.size()) + (i % 3 ? "\r\n" : "\r");
    QByteArray body = shape == "good" ? "preamble\r\n" : "";
    // Each form field becomes its own part; post_url is the target, not a field.
    for (auto it = form.begin(); it != form.end(); ++it) {
        if (it.key() == QLatin1String("post_url"))
            continue;
        const QJsonValue v = it.value();
        body += "--" + b + (shape == "good" ? " \t" : "") + "\r\nContent-Disposition: form-data; name=\""
            + it.key().toUtf8() + "\"\r\n\r\n"
            + (v.isString() ? v.toString().toUtf8() : QByteArray::number(v.toInt())) + "\r\n";
    }
    // The file part comes last, followed by the CRLF that belongs in front of the next delimiter.
    body += "--" + b
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"raw.bin\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
        + content + "\r\n";
    if (shape == "garbage")
        body += "--" + b + "x\r\n\r\n";
    if (shape != "unclosed")
        body += "--" + b + "--\r\n";
    if (shape == "good")
        body += "epilogue\r\n--" + b + "\r\n";

    // Connection: close lets readToEnd finish once the service answers.
    QByteArray head = "POST /store HTTP/1.1\r\nHost: " + m_svc.httpHost().toLatin1()
        + "\r\nConnection: close\r\n" + "Content-Type: multipart/form-data"
        + (shape == "noboundary" ? QByteArray() : "; boundary=" + b) + "\r\n";
    // The body is split into chunks of at most 99,991 bytes, each prefixed by its size in hex; the
    // final "0" chunk ends the body.
    if (shape == "chunked") {
        QByteArray chunked;
        for (int at = 0; at < body.size(); at += 99991)
            chunked += QByteArray::number(qMin(99991, body.size() - at), 16) + "\r\n" + body.mid(at, 99991)
                + "\r\n";
        body = chunked + "0\r\n\r\n";
        head += "Transfer-Encoding: chunked\r\n\r\n";
    } else {
        // Content-Length is taken from the finished body. With "expect", the Expect header is sent
        // but the body follows in the same send without waiting for 100 Continue.
        head += (shape == "expect" ? "Expect: 100-continue\r\n" : "") + QByteArray("Content-Length: ")
            + QByteArray::number(body.size()) + "\r\n\r\n";
    }

    // The blob listing before the request, compared afterwards for refused rows.
    const QStringList before = bodyFiles(m_svc.dataDir());
    RawConnection c(m_svc.httpPort());
    QVERIFY(c.isOpen());
    QVERIFY(c.send(head + body));
    QByteArray reply;
    QVERIFY(c.readToEnd(&reply));
    if (shape == "expect") {
        // The body went without waiting, as a client may send it.
        QVERIFY2(reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), reply.left(200).constData());
        // The interim 100 Continue answer and its blank line are cut off so statusOf reads the
        // final status.
        reply.remove(0, reply.indexOf("\r\n\r\n") + 4);
    }
    QCOMPARE(statusOf(reply), status);
    // Accepted or refused, no temporary file may remain in blobs/tmp.
    QVERIFY(
        QDir(QDir(m_svc.dataDir()).filePath(QStringLiteral("blobs/tmp"))).entryList(QDir::Files).isEmpty());
    if (status != 201) {
        // A refused body leaves the blob list exactly as it was.
        QCOMPARE(bodyFiles(m_svc.dataDir()), before);
        return;
    }
    // The ETag must be the quoted SHA-1 hex of the file bytes alone, without any multipart
    // framing.
    const QByteArray sha1 = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
    QVERIFY2(reply.contains("<ETag>\"" + sha1 + "\"</ETag>"), reply.constData());
    // The blob's name is the 32 hex characters after "/store/" in the reply.
    const QString blob = QRegularExpression(QStringLiteral("/store/([0-9a-f]{32})<"))
                             .match(QString::fromLatin1(reply))
                             .captured(1);
    QFile stored(QDir(m_svc.dataDir()).filePath(QStringLiteral("blobs/") + blob));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The stored file must hold exactly the 2 MiB content.
    QVERIFY(stored.readAll() == content);
}

void TestServiceHardening::expiredUploadsAreSwept()
{
    const QString user = QStringLiteral("pending_expiry");
    QVERIFY(addUser(user, 10000000));
    const QString token = m_svc.tokenFor(user);
    const QJsonObject form = signForm(token);
    const Reply stored = postForm(form, QByteArray(1000000, 'e'));
    QCOMPARE(stored.status, 201L);
    // The 32-hex blob name taken from the store reply.
    const QString location = QRegularExpression(QStringLiteral("/store/([0-9a-f]{32})<"))
                                 .match(QString::fromUtf8(stored.body))
                                 .captured(1);
    QVERIFY(bodyFiles(m_svc.dataDir()).contains(location));
    QCOMPARE(used(user), qint64(1000000));

    // The form's life (one hour) is over: the room comes back and the body goes.
    QVERIFY(m_svc.setClockOffset(3601));
    // The pending bytes stop counting as soon as the account is queried; the body file itself is
    // waited for up to 10 s below.
    QCOMPARE(used(user), qint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(!bodyFiles(m_svc.dataDir()).contains(location), 10000);
    QCOMPARE(confirm(token, form).errCode(), 16);
    // Moving the clock back does not bring the expired upload back: the quota stays free and the
    // confirm still fails.
    QVERIFY(m_svc.setClockOffset(0));
    QCOMPARE(used(user), qint64(0));
    QCOMPARE(confirm(token, form).errCode(), 16);
    QVERIFY(m_svc.listTree(user).isEmpty());
}

void TestServiceHardening::startUpSweepsExpiredUploadsAndOrphans()
{
    // A private instance, so the crash and restart below do not touch m_svc.
    LocalServiceFixture svc(false);
    QVERIFY2(svc.start(), qPrintable(svc.lastError()));
    QVERIFY(svc.addAccount(QStringLiteral("sweeper"), QStringLiteral("pw"), false));
    const QString token = svc.tokenFor(QStringLiteral("sweeper"));
    const QString base = QStringLiteral("http://") + svc.httpHost();
    const auto sign = [&] {
        return request(base + QStringLiteral("/?m=file&a=upload_sign"),
            { { "token", token.toUtf8() }, { "file_name", "k" } })
            .json();
    };
    // One confirmed file, one upload never confirmed.
    const QJsonObject kept = sign();
    // postForm goes to the form's own post_url, so it reaches this instance and not m_svc.
    QCOMPARE(postForm(kept, "kept body").status, 201L);
    QCOMPARE(
        request(base + QStringLiteral("//?m=file&a=upload_back"),
            { { "token", token.toUtf8() }, { "dir_id", "0" }, { "file_name", "k" },
                { "key", kept.value(QStringLiteral("key")).toString().toUtf8() }, { "fover", "rename" } })
            .errCode(),
        0);
    // After the confirm, exactly one body file exists.
    const QStringList keptBodies = bodyFiles(svc.dataDir());
    QCOMPARE(keptBodies.size(), 1);
    // A second body of 5000 bytes is stored and never confirmed.
    QCOMPARE(postForm(sign(), QByteArray(5000, 'p')).status, 201L);
    QCOMPARE(bodyFiles(svc.dataDir()).size(), 2);

    // A body no record names, as a kill between writing and recording leaves.
    svc.crash();
    const QString orphan
        = QDir(svc.dataDir()).filePath(QStringLiteral("blobs/") + QString(32, QLatin1Char('a')));
    QFile f(orphan);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("orphan");
    f.close();

    // Started again after the pending upload's form expired.
    QVERIFY2(svc.restartWith({ QStringLiteral("--clock-offset"), QStringLiteral("3601") }),
        qPrintable(svc.lastError()));
    // Restarting removes both the expired pending body and the orphan, leaving only the confirmed
    // body.
    QCOMPARE(bodyFiles(svc.dataDir()), keptBodies);
    const QJsonObject account
        = svc.admin(QStringLiteral("account"), { { QStringLiteral("user"), QStringLiteral("sweeper") } });
    // 9 is the length of "kept body"; the 5000 pending bytes no longer count.
    QCOMPARE(qint64(account.value(QStringLiteral("used")).toDouble()), qint64(9));
    QCOMPARE(svc.listTree(QStringLiteral("sweeper")).size(), 1);
}

// ---- full disk ----------------------------------------------------------------

void TestServiceHardening::fullDiskStillFreesSpace_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("sign-in") << QStringLiteral("sign-in");
    QTest::newRow("delete a file") << QStringLiteral("delete_file");
    QTest::newRow("delete a folder") << QStringLiteral("delete_dir");
    // The two recycle rows first delete the file into the bin before the disk is filled.
    QTest::newRow("delete a file from the bin") << QStringLiteral("recycle.delete_file");
    QTest::newRow("empty the bin") << QStringLiteral("recycle.truncate_recycle");
}

// On a disk with no free block (but the service's reserve), the calls that
// free space, and the sign-in they need, still work.
void TestServiceHardening::fullDiskStillFreesSpace()
{
    QFETCH(QString, call);
    // One account per row, with '.' swapped for '_'; for example "recycle.delete_file" gives
    // "full_recycle_delete_file".
    const QString user = QStringLiteral("full_") + QString(call).replace(QLatin1Char('.'), QLatin1Char('_'));
    QVERIFY(m_svc.addAccount(user, QStringLiteral("pw"), false));
    const QByteArray token = m_svc.tokenFor(user).toUtf8();
    // Each account gets a folder and a 70,000-byte file, created through the admin interface.
    const QJsonObject folder = m_svc.admin(QStringLiteral("add_folder"),
        { { QStringLiteral("user"), user }, { QStringLiteral("name"), QStringLiteral("folder") } });
    const QJsonObject file = m_svc.admin(QStringLiteral("add_file"),
        { { QStringLiteral("user"), user }, { QStringLiteral("name"), QStringLiteral("file.bin") },
            { QStringLiteral("content_base64"), QString::fromLatin1(QByteArray(70000, 'z').toBase64()) } });
    QVERIFY(folder.value(QStringLiteral("ok")).toBool() && file.value(QStringLiteral("ok")).toBool());
    const QByteArray fid = file.value(QStringLiteral("id")).toString().toUtf8();
    const QByteArray dirId = folder.value(QStringLiteral("id")).toString().toUtf8();
    const QString deleteFile = QStringLiteral("/index.php?m=file&a=delete_file");
    if (call.startsWith(QLatin1String("recycle.")))
        QCOMPARE(request(api(deleteFile), { { "token", token }, { "fid", fid } }).errCode(), 0);
    const int bodiesBefore = bodyFiles(m_svc.dataDir()).size();

    // Every row checks that the fault took effect and that the reserve is held.
    const QJsonObject full = m_svc.admin(QStringLiteral("disk"), { { QStringLiteral("full"), true } });
    QVERIFY(full.value(QStringLiteral("full")).toBool());
    QVERIFY(full.value(QStringLiteral("reserve")).toBool());
    if (call == QLatin1String("sign-in")) {
        // The trimmed server time feeds the sign-in signature; the fresh token must then work for
        // a folder listing.
        const QByteArray time = get(api(QStringLiteral("/?a=get_now_time"))).body.trimmed();
        const Reply r = request(QStringLiteral("https://%1/?m=auth&a=get_token").arg(m_svc.httpsHost()),
            { { "account", user.toUtf8() }, { "password", "pw" }, { "appkey", "613857" }, { "time", time },
                { "signature", signature(user.toUtf8(), "pw", time) } },
            nullptr, m_svc.caCertPath());
        QCOMPARE(r.errCode(), 0);
        const QByteArray fresh = r.data().value(QStringLiteral("token")).toString().toUtf8();
        QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=getlist")),
                     { { "token", fresh }, { "dir_id", "0" } })
                     .errCode(),
            0);
    } else if (call == QLatin1String("delete_file")) {
        QCOMPARE(request(api(deleteFile), { { "token", token }, { "fid", fid } }).errCode(), 0);
        // Only the folder is left in the tree.
        QCOMPARE(m_svc.listTree(user).size(), 1);
    } else if (call == QLatin1String("delete_dir")) {
        QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=delete_dir")),
                     { { "token", token }, { "dir_id", dirId } })
                     .errCode(),
            0);
        // Only the file is left once the folder is gone.
        QCOMPARE(m_svc.listTree(user).size(), 1);
    } else {
        const Reply r = call == QLatin1String("recycle.delete_file")
            ? request(
                api(QStringLiteral("/?m=recycle&a=delete_file")), { { "token", token }, { "fid", fid } })
            : request(api(QStringLiteral("/?m=recycle&a=truncate_recycle")), { { "token", token } });
        // Clearing the bin must also free the quota and delete the file's body from disk, leaving
        // one body file fewer.
        QCOMPARE(r.errCode(), 0);
        QVERIFY(m_svc.recycleEntries(user).isEmpty());
        QCOMPARE(used(user), qint64(0));
        QCOMPARE(bodyFiles(m_svc.dataDir()).size(), bodiesBefore - 1);
    }
}

void TestServiceHardening::fullDiskRefusesNewDataCleanly()
{
    const QString user = QStringLiteral("full_refusals");
    QVERIFY(addUser(user, 10000000));
    const QString token = m_svc.tokenFor(user);
    const QJsonObject form = signForm(token);
    const QStringList bodiesBefore = bodyFiles(m_svc.dataDir());
    // The reserve must be held when the disk becomes full.
    QVERIFY(m_svc.admin(QStringLiteral("disk"), { { QStringLiteral("full"), true } })
                .value(QStringLiteral("reserve"))
                .toBool());

    // A sign-in bypass whose record cannot be written hands out no token.
    const QJsonObject bypass = m_svc.admin(QStringLiteral("token"), { { QStringLiteral("user"), user } });
    QVERIFY(!bypass.value(QStringLiteral("ok")).toBool());
    QVERIFY(!bypass.contains(QStringLiteral("token")));
    // An admin write of new data also fails on the full disk.
    const QJsonObject added = m_svc.admin(QStringLiteral("add_file"),
        { { QStringLiteral("user"), user }, { QStringLiteral("name"), QStringLiteral("x") },
            { QStringLiteral("content_base64"), QStringLiteral("eHl6") } });
    QVERIFY(!added.value(QStringLiteral("ok")).toBool());
    // The failed write gave the reserve up (for deletes); new bodies are refused.
    QVERIFY(!m_svc.admin(QStringLiteral("disk")).value(QStringLiteral("reserve")).toBool());
    // 507 Insufficient Storage, with an explanatory body, and no blob or temporary file is left
    // behind.
    const Reply refused = postForm(form, QByteArray(300000, 'n'));
    QCOMPARE(refused.status, 507L);
    QVERIFY(!refused.body.isEmpty());
    QCOMPARE(bodyFiles(m_svc.dataDir()), bodiesBefore);
    QVERIFY(
        QDir(QDir(m_svc.dataDir()).filePath(QStringLiteral("blobs/tmp"))).entryList(QDir::Files).isEmpty());
    // The refused body was never stored, so the confirm finds nothing and fails with 16.
    QCOMPARE(confirm(token, form).errCode(), 16);
    QVERIFY(m_svc.listTree(user).isEmpty());
    QCOMPARE(used(user), qint64(0));

    // Room again: the reserve comes back and the same form works.
    QVERIFY(!m_svc.admin(QStringLiteral("disk"), { { QStringLiteral("full"), false } })
                 .value(QStringLiteral("full"))
                 .toBool());
    // The same form, signed before the disk filled, is accepted and confirmed, and the reserve is
    // held again.
    QCOMPARE(postForm(form, QByteArray(300000, 'n')).status, 201L);
    QCOMPARE(confirm(token, form).errCode(), 0);
    QVERIFY(m_svc.admin(QStringLiteral("disk")).value(QStringLiteral("reserve")).toBool());
}

void TestServiceHardening::startRefusedWhenTokenCannotBeWritten()
{
    // Started and stopped once only to create a data directory.
    LocalServiceFixture svc(false);
    QVERIFY2(svc.start(), qPrintable(svc.lastError()));
    svc.stop();
    const QString tokenPath = QDir(svc.dataDir()).filePath(QStringLiteral("admin.token"));

    QProcess full;
    // Run directly, without the fixture, on ports 0 with the disk-full fault, so the exit code and
    // both output streams can be checked.
    full.start(LocalServiceFixture::serviceExecutable(),
        { QStringLiteral("--data"), svc.dataDir(), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0"), QStringLiteral("--fault-disk-full") });
    QVERIFY(full.waitForFinished(20000));
    // Exit code 1, no "listening" on stdout, and stderr names admin.token.
    QCOMPARE(full.exitCode(), 1);
    QVERIFY(!full.readAllStandardOutput().contains("listening"));
    QVERIFY(full.readAllStandardError().contains("admin.token"));
    // No token file left that does not belong to a running service.
    QVERIFY(!QFile::exists(tokenPath));

    // With the fault gone, the same data directory starts normally and answers a ping.
    QVERIFY2(svc.restart(), qPrintable(svc.lastError()));
    QVERIFY(svc.admin(QStringLiteral("ping")).value(QStringLiteral("ok")).toBool());
}

// ---- names and the log ------------------------------------------------------------

void TestServiceHardening::nameCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    // Puts the tested character between "a" and "txt.exe".
    const auto with = [](ushort u) { return QStringLiteral("a") + QChar(u) + QStringLiteral("txt.exe"); };
    // The rows test both sides of each refused range: 0x7F to 0x9F is refused and 0xA0 accepted,
    // 0x202A and 0x202E are refused and 0x202F accepted, 0x2066 to 0x2069 are refused and 0x206A
    // accepted.
    QTest::newRow("U+007F delete") << with(0x7f) << false;
    QTest::newRow("U+0080 first C1 control") << with(0x80) << false;
    QTest::newRow("U+0085 next line") << with(0x85) << false;
    QTest::newRow("U+009F last C1 control") << with(0x9f) << false;
    QTest::newRow("U+00A0 no-break space") << with(0xa0) << true;
    QTest::newRow("U+202A left-to-right embedding") << with(0x202a) << false;
    QTest::newRow("U+202E right-to-left override") << with(0x202e) << false;
    QTest::newRow("U+202F narrow no-break space") << with(0x202f) << true;
    QTest::newRow("U+2066 left-to-right isolate") << with(0x2066) << false;
    QTest::newRow("U+2069 pop directional isolate") << with(0x2069) << false;
    QTest::newRow("U+206A after the isolates") << with(0x206a) << true;
    QTest::newRow("CJK") << QStringLiteral("文档") << true;
}

void TestServiceHardening::nameCharacters()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const QString user = QStringLiteral("names");
    // The account is created on the first row only.
    if (m_svc.admin(QStringLiteral("account"), { { QStringLiteral("user"), user } })
            .value(QStringLiteral("ok"))
            .toBool()
        == false)
        QVERIFY(addUser(user, 1000000));
    const QByteArray token = m_svc.tokenFor(user).toUtf8();
    const Reply folder = request(api(QStringLiteral("/?m=dir&a=create_dir")),
        { { "token", token }, { "create_name", name.toUtf8() }, { "parent_name", "" },
            { "parent_id", "0" } });
    // A refused folder name gives error code 5.
    QCOMPARE(folder.errCode(), accepted ? 0 : 5);
    const QByteArray id = folder.data().value(QStringLiteral("dir_id")).toString().toUtf8();
    // File names in upload_sign follow the same rule: a form comes back only for an accepted name.
    const Reply sign = request(api(QStringLiteral("/?m=file&a=upload_sign")),
        { { "token", token }, { "file_name", name.toUtf8() } });
    QCOMPARE(sign.json().contains(QStringLiteral("post_url")), accepted);
    if (accepted) // leave the name free for the next row
        QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=delete_dir")),
                     { { "token", token }, { "dir_id", id } })
                     .errCode(),
            0);
}

void TestServiceHardening::logLeavesSignaturesOut()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess svc;
    // Run directly with --log so the request log can be read from stderr; --exit-with-parent is
    // passed along with it.
    svc.start(LocalServiceFixture::serviceExecutable(),
        { QStringLiteral("--data"), data.path(), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0"), QStringLiteral("--log"),
            QStringLiteral("--exit-with-parent") });
    QVERIFY(svc.waitForStarted(10000));
    QByteArray out;
    QDeadlineTimer ready(20000);
    // Reads stdout until its first complete line, which carries the HTTP port after "listening
    // http=".
    while (!out.contains('\n') && svc.waitForReadyRead(int(ready.remainingTime())))
        out += svc.readAllStandardOutput();
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("listening http=(\\d+)")).match(QString::fromUtf8(out));
    QVERIFY2(m.hasMatch(), out.constData());
    const QString base = QStringLiteral("http://127.0.0.1:") + m.captured(1);
    const QString blob(32, QLatin1Char('b'));
    // No blob has this name, so 404, but the request is still logged with its query.
    QCOMPARE(
        get(base + QStringLiteral("/store/%1?expires=99&signature=5ec7e75ec7e7").arg(blob)).status, 404L);
    // "%6E" is the percent-encoded letter n, so this parameter name decodes to "signature".
    QCOMPARE(
        get(base + QStringLiteral("/?a=get_now_time&sig%6Eature=5ec7e75ec7e8&token=70ce70ce")).status, 200L);
    QCOMPARE(get(base + QStringLiteral("/page%0Aforged%20line")).rc, CURLE_OK); // no route matches it: 404
    // stderr is read only after the process has ended, so the whole log is there.
    svc.terminate();
    QVERIFY(svc.waitForFinished(10000));
    const QByteArray log = svc.readAllStandardError();
    // The signature value is replaced by "(redacted)" while the path and expires stay readable.
    QVERIFY2(log.contains("/store/" + blob.toLatin1() + "?expires=99&signature=(redacted)"), log.constData());
    // An encoded parameter name is recognised as well, and is logged as it was sent; the token is
    // redacted too.
    QVERIFY2(log.contains("sig%6Eature=(redacted)&token=(redacted)"), log.constData());
    QVERIFY(!log.contains("5ec7e7"));
    QVERIFY(!log.contains("70ce70ce"));
    // A line break in an address stays inside its own log line.
    QVERIFY(log.contains("/page\\x0aforged line"));
    // The encoded line break is written as the escape "\x0a" and %20 as a space, so "forged" never
    // starts a log line of its own.
    QVERIFY(!log.contains("\nforged"));
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestServiceHardening)
#include "tst_localservice_hardening.moc"
