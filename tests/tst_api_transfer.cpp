// Uploads and downloads through the protocol client against the local
// service's object store: round trips, refusals, cancellation, progress.
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HostilePeer.h"
#include "InFlightFiles.h"
#include "KLTransfer.h"
#include "TransferListStore.h"
#include "tst_api_env.h"

namespace {

// Same size, same bytes: the generator is seeded with the size, and bounded(256) draws every byte
// value, NUL included.
QByteArray sampleContent(int size)
{
    QByteArray data(size, '\0');
    QRandomGenerator gen(size);
    for (int i = 0; i < size; ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

// A keep-alive HTTP peer that loses the reply to one request: the first
// connection's second request is read whole, then the connection is closed
// without a byte, as when a service carries a call out and dies before
// answering. Every other request gets a small JSON reply.
class ForgetfulPeer {
public:
    // Binds loopback with port 0 from the zeroed address, so the kernel picks a free port, read
    // back through getsockname; if any step fails the peer keeps port 0 and starts no serving
    // thread.
    ForgetfulPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0
            || ::listen(m_listen, 8) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Order matters: the stop flag is set first, shutting the listening socket makes a blocked
    // accept4 fail so serve returns, and the current connection is shut to end a blocked recv;
    // exchange hands that descriptor to only one of this thread and serve. The listener is closed
    // after join, so serve never uses a closed descriptor.
    ~ForgetfulPeer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        const int fd = m_current.exchange(-1);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // The query only gives the client a plausible API path; serve answers whatever the request
    // asks.
    QByteArray url() const { return "http://" + host().toLatin1() + "/?m=dir&a=create_dir"; }
    // Counts every request read in full, including the one whose reply is dropped.
    int requests() const { return m_requests.load(); }

private:
    void serve()
    {
        // Connections are handled one at a time; only the first accepted one, index 0, loses a
        // reply.
        for (int connection = 0; !m_stop; ++connection) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_current = fd;
            QByteArray in;
            for (int request = 0;; ++request) {
                if (!readRequest(fd, &in))
                    break;
                ++m_requests;
                // The second request on the first connection is counted, then the connection
                // closes with no reply, so a client reusing that connection sees it die after
                // sending.
                if (connection == 0 && request == 1)
                    break;
                // Content-Length 12 is the length of the body {"errno": 0}; sizeof reply - 1
                // leaves out the terminating NUL, and MSG_NOSIGNAL turns a send to a closed client
                // into an error instead of SIGPIPE.
                static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 12\r\n\r\n{\"errno\": 0}";
                if (::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL) != ssize_t(sizeof reply - 1))
                    break;
            }
            // Only the side that takes the descriptor out of m_current shuts it down, so the
            // destructor and this loop never both do; close stays here either way.
            if (m_current.exchange(-1) == fd)
                ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    // One request's head and its Content-Length body, consumed from `in`.
    static bool readRequest(int fd, QByteArray* in)
    {
        // Bytes stay in `in` across calls, so a request that arrived together with the previous
        // one is parsed without another recv. The pattern needs the CRLF before the header name,
        // so only a real Content-Length line matches.
        static const QRegularExpression lengthLine(
            QStringLiteral("\r\ncontent-length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption);
        char buf[65536];
        for (;;) {
            const int head = in->indexOf("\r\n\r\n");
            if (head >= 0) {
                const QRegularExpressionMatch m = lengthLine.match(QString::fromLatin1(in->left(head + 2)));
                // total is head plus the four-byte blank line plus the body: a head at 40 with
                // Content-Length 12 needs 56 bytes; with no length line the body counts as 0.
                const int total = head + 4 + (m.hasMatch() ? m.captured(1).toInt() : 0);
                if (in->size() >= total) {
                    in->remove(0, total);
                    return true;
                }
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the client closed, negative an error; either ends this connection.
            if (n <= 0)
                return false;
            in->append(buf, int(n));
        }
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    // Descriptor of the connection being served, -1 when none; read and cleared by both serve and
    // the destructor.
    std::atomic<int> m_current { -1 };
    std::atomic<int> m_requests { 0 };
};

} // namespace

class TestApiTransfer : public QObject {
    Q_OBJECT

private slots:
    // One service and one sign-in serve the whole class; the tests upload into a transfers folder
    // created under the root, id "0".
    void initTestCase()
    {
        QVERIFY2(env.setUp(), qPrintable(env.service.lastError()));
        folder = env.addFolder("0", "transfers");
        QVERIFY(!folder.isEmpty());
    }

    // Runs after each test: drops leftover faults, empties the transfer list and restores the
    // default limits that stalledTransfersGiveUp lowers.
    void cleanup()
    {
        env.service.clearFaults();
        TransferListStore::instance().ClearAll();
        KLTransfer::SetLimits(KLTransfer::kConnectLimit, KLTransfer::kStallLimit);
    }

    // Sizes at the edges: one byte, 3 MiB + 7 random bytes under a non-ASCII name with a space,
    // and an empty file.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << "one.bin" << 1;
        QTest::newRow("binary with NULs") << QString::fromUtf8("报告 2024.bin") << (3 << 20) + 7;
        QTest::newRow("empty file") << "empty.txt" << 0;
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        const QByteArray content = sampleContent(size);
        const QString local = writeLocal(name, content);
        // Row keys stay distinct: size 1 gives 101, 3145735 gives 125 (3145735 mod 97 is 25) and 0
        // gives 100; downloads use 301, 325 and 300.
        const QString key = QString::number(100 + size % 97);
        TransferListStore::instance().AddUpload(key, local, QString::number(size));

        SignedForm form;
        QCOMPARE(api().UploadSign(local, form), 0);
        // lastFields asks the service for the field names of the last such request, so the
        // comparison pins both the set and their order.
        QCOMPARE(env.lastFields("file.upload_sign"), QStringList({ "token", "file_name" }));
        QVERIFY(form.value("post_url").startsWith("http://"));
        QVERIFY(!form.value("key").isEmpty());

        QString path = local, fid, sha1, remoteSize, ltime;
        // path goes in as the local file and comes back as the remote name; fid, sha1, remoteSize
        // and ltime are outputs.
        QCOMPARE(api().UploadFile(form, folder, path, fid, sha1, remoteSize, ltime, key), 0);
        QCOMPARE(env.lastFields("file.upload_back"),
            QStringList({ "token", "dir_id", "file_name", "key", "fover" }));
        QCOMPARE(path, name);
        QCOMPARE(sha1, QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
        QCOMPARE(remoteSize, QString::number(size));
        QVERIFY(!ltime.isEmpty());
        const QJsonObject entry = env.entry(fid);
        QCOMPARE(entry.value("name").toString(), name);
        QCOMPARE(entry.value("pid").toString(), folder);

        TransferMap uploads;
        TransferListStore::instance().CopyUploads(uploads);
        // The POST carries the form fields as well: its total exceeds the file.
        QVERIFY(uploads[key].sizeText.toLongLong() > size);
        QCOMPARE(uploads[key].progress, 1.0f);

        QString url;
        QCOMPARE(api().GetFileInfo(fid, url), 0);
        QCOMPARE(env.lastFields("file.get_file_info"), QStringList({ "token", "fid" }));
        const QString downKey = QString::number(300 + size % 97);
        TransferListStore::instance().AddDownload(downKey, name, QString::number(size));
        QString target = downloads();
        // target goes in as a folder and comes back as the file reserved in it, ten digits with a
        // .tmp suffix; the result is the HTTP status.
        QCOMPARE(api().DownloadFile(url, target, name, downKey), 200);
        QCOMPARE(QFileInfo(target).absolutePath(), QFileInfo(downloads()).absoluteFilePath());
        QVERIFY2(QRegularExpression("^[0-9]{10}\\.tmp$").match(QFileInfo(target).fileName()).hasMatch(),
            qPrintable(target));
        if (size == 0) {
            QVERIFY(!QFile::exists(target)); // no body, no file
            return;
        }
        QFile got(target);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QVERIFY(got.readAll() == content);
        got.remove();
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        QCOMPARE(rows[downKey].progress, 1.0f);
        // 3145735 bytes is above 1048576 and shown in M; one byte is shown in K, matching
        // DownloadSizeText.
        QVERIFY(rows[downKey].sizeText.endsWith(size > 1048576 ? "M" : "K"));
    }

    // Each row makes the store answer something UploadFile must not turn into success:
    // success_action_status rewritten to 200, a signature of 64 zeros, or an injected 403 or 500.
    // The store is hit once, upload_back never, the status comes back as the result, and path and
    // fid keep their input.
    void storeRefusal_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("injected");
        QTest::addColumn<int>("status");
        QTest::newRow("answers 200") << "success_action_status"
                                     << "200" << 0 << 200;
        QTest::newRow("forged signature") << "signature" << QString(64, '0') << 0 << 403;
        QTest::newRow("injected 403") << QString() << QString() << 403 << 403;
        QTest::newRow("injected 500") << QString() << QString() << 500 << 500;
    }
    void storeRefusal()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, injected);
        QFETCH(int, status);
        const QString local = writeLocal("refused.txt", "refused body");
        SignedForm form;
        QCOMPARE(api().UploadSign(local, form), 0);
        if (!field.isEmpty())
            form[field] = value;
        if (injected)
            QVERIFY(env.fault("store.upload", { { "count", 1 }, { "http_status", injected } }));
        // Counters are zeroed after signing, so the counts below cover only UploadFile.
        QVERIFY(env.service.resetCounters());
        QString path = local, fid = "unset", sha1, size, ltime;
        QCOMPARE(api().UploadFile(form, folder, path, fid, sha1, size, ltime, "9"), status);
        QCOMPARE(env.service.counter("file.upload_back"), 0);
        QCOMPARE(env.service.counter("store.upload"), 1);
        QCOMPARE(path, local);
        QCOMPARE(fid, QString("unset"));
    }

    // Whatever type a member of the sign reply has, the store form carries the
    // text the store reads: strings as sent, other scalars as unsigned decimals.
    void signReplyMembers_data()
    {
        // Beyond the rule above: null and false give "0", true "1", fractions are cut toward zero
        // (1.5 to 1, 0.99 to 0) and 3e3 becomes 3000, while negatives, values past 64 bits,
        // objects and arrays are left out.
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("value");
        QTest::newRow("text") << QByteArray("\"abc\"") << true << "abc";
        QTest::newRow("text in Chinese")
            << QByteArray("\"\u62a5\u544a\"") << true << QString::fromUtf8("报告");
        QTest::newRow("digits as text") << QByteArray("\"-7\"") << true << "-7";
        QTest::newRow("integer") << QByteArray("201") << true << "201";
        QTest::newRow("zero") << QByteArray("0") << true << "0";
        QTest::newRow("largest unsigned")
            << QByteArray("18446744073709551615") << true << "18446744073709551615";
        QTest::newRow("null") << QByteArray("null") << true << "0";
        QTest::newRow("true") << QByteArray("true") << true << "1";
        QTest::newRow("false") << QByteArray("false") << true << "0";
        QTest::newRow("fraction") << QByteArray("1.5") << true << "1";
        QTest::newRow("below one") << QByteArray("0.99") << true << "0";
        QTest::newRow("exponent") << QByteArray("3e3") << true << "3000";
        QTest::newRow("negative") << QByteArray("-1") << false << QString();
        QTest::newRow("negative fraction") << QByteArray("-0.5") << false << QString();
        QTest::newRow("beyond 64 bits") << QByteArray("1e30") << false << QString();
        QTest::newRow("object") << QByteArray("{\"a\":1}") << false << QString();
        QTest::newRow("array") << QByteArray("[1]") << false << QString();
    }
    void signReplyMembers()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, kept);
        QFETCH(QString, value);
        const QByteArray body
            = "{\"post_url\":\"http://127.0.0.1:9/store\",\"key\":\"k1\",\"extra\":" + member + "}";
        // The fault replaces the next sign reply body once; the form is never posted, so port 9 in
        // post_url is never contacted.
        QVERIFY(env.fault("file.upload_sign", { { "count", 1 }, { "body", QString::fromUtf8(body) } }));
        SignedForm form;
        form.insert("key", "mine");
        QCOMPARE(api().UploadSign(writeLocal("planted.txt", "x"), form), 0);
        QCOMPARE(form.value("post_url"), QString("http://127.0.0.1:9/store"));
        QCOMPARE(form.value("key"), QString("mine")); // never overwritten
        QCOMPARE(form.contains("extra"), kept);
        QCOMPARE(form.value("extra"), value);
    }

    // A missing file or a folder is signed as usual but cannot be posted; a form never signed has
    // no post_url. Each gives NoReply without reaching upload_back.
    void uploadWithoutUsableSource_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("emptyForm");
        QTest::newRow("missing file") << "no/such/file.bin" << false;
        QTest::newRow("a folder") << "adir" << false;
        QTest::newRow("form without post_url") << "ok.txt" << true;
    }
    void uploadWithoutUsableSource()
    {
        QFETCH(QString, path);
        QFETCH(bool, emptyForm);
        // The form-less row writes a real file, so only the missing form can cause the refusal.
        const QString local = emptyForm ? writeLocal(path, "x") : env.tmp.filePath(path);
        if (path == "adir")
            QDir().mkpath(local);
        SignedForm form;
        if (!emptyForm)
            QCOMPARE(api().UploadSign(local, form), 0);
        QVERIFY(env.service.resetCounters());
        QString p = local, fid, sha1, size, ltime;
        QCOMPARE(api().UploadFile(form, folder, p, fid, sha1, size, ltime, "10"), int(KLApiClient::NoReply));
        QCOMPARE(env.service.counter("file.upload_back"), 0);
    }

    // Cancelling before UploadFile starts and while bytes flow must both end in NoReply, with the
    // pending cancel consumed and upload_back never called.
    void cancelledUpload_data()
    {
        QTest::addColumn<bool>("midway");
        QTest::newRow("before it starts") << false;
        QTest::newRow("midway") << true;
    }
    void cancelledUpload()
    {
        QFETCH(bool, midway);
        const QString key = midway ? "701" : "700";
        // 16 MiB at the injected 2 MiB/s takes about eight seconds, leaving time to cancel midway.
        const QString local = writeLocal("big-" + key + ".bin", sampleContent(16 << 20));
        TransferListStore::instance().AddUpload(key, local, "0");
        SignedForm form;
        QCOMPARE(api().UploadSign(local, form), 0);
        QVERIFY(env.service.resetCounters());
        QVERIFY(env.fault("store.upload", { { "count", 1 }, { "rate_bytes_per_s", 2 << 20 } }));
        if (!midway)
            api().CancelUpload(key);

        int result = -1;
        // UploadFile blocks, so it runs on its own thread while this one polls progress and
        // cancels.
        std::thread upload([&] {
            QString p = local, fid, sha1, size, ltime;
            result = api().UploadFile(form, folder, p, fid, sha1, size, ltime, key);
        });
        if (midway) {
            QTRY_VERIFY_WITH_TIMEOUT(uploadProgress(key) > 0.05f, 10000);
            api().CancelUpload(key);
        }
        upload.join();
        QCOMPARE(result, int(KLApiClient::NoReply));
        QVERIFY(!api().IsUploadCancelPending(key));
        // Progress below 0.9 shows the transfer really stopped early instead of finishing first.
        QVERIFY(uploadProgress(key) < 0.9f);
        QCOMPARE(env.service.counter("file.upload_back"), 0);
    }

    // A forged signature and an unknown object must come back as their HTTP status, 403 and 404,
    // with the error page written to the target.
    void downloadRefusal_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::newRow("forged signature") << "signature" << 403;
        QTest::newRow("unknown object") << "object" << 404;
    }
    void downloadRefusal()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QString url = signedUrl("refusal.txt", "content");
        // Only the first hex digit after signature= becomes x, enough to break the signature; the
        // other row turns the object id in the path into 32 zeros, which the store does not know.
        if (change == "signature")
            url.replace(QRegularExpression("signature=[0-9a-f]"), "signature=x");
        else
            url.replace(QRegularExpression("/store/[0-9a-f]+"), "/store/" + QString(32, '0'));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, "refusal.txt", QString()), status);
        QFile body(target);
        QVERIFY(body.open(QIODevice::ReadOnly));
        QVERIFY(body.size() > 0); // the error page, for the caller to remove
        body.remove();
    }

    // A connection dropped after 100000 bytes and a download cancelled midway both give
    // TransferFailed; target still names the .tmp file, which the test removes.
    void failedDownload_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("connection dropped")
            << QJsonObject { { "count", 1 }, { "drop_after_bytes", 100000 } } << false;
        QTest::newRow("cancelled midway")
            << QJsonObject { { "count", 1 }, { "rate_bytes_per_s", 1 << 20 } } << true;
    }
    void failedDownload()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, cancel);
        const QString url = signedUrl(cancel ? "slow.bin" : "dropped.bin", sampleContent(4 << 20));
        const QString key = cancel ? "801" : "800";
        TransferListStore::instance().AddDownload(key, "x", "0");
        QVERIFY(env.fault("store.download", fault));
        int result = -1;
        QString target = downloads();
        // DownloadFile blocks, so it runs on a thread while this one watches progress and cancels.
        std::thread download([&] { result = api().DownloadFile(url, target, "x", key); });
        if (cancel) {
            QTRY_VERIFY_WITH_TIMEOUT(downloadProgress(key) > 0.05f, 10000);
            api().CancelDownload(key);
        }
        download.join();
        QCOMPARE(result, int(KLApiClient::TransferFailed));
        QVERIFY(!api().IsDownloadCancelPending(key));
        QVERIFY(target.endsWith(".tmp"));
        QFile::remove(target);
    }

    // The body goes into the very file the download reserved. A reservation
    // taken away meanwhile (an interrupt removing every partial file) fails
    // the download; it must not come back as a stray "*.tmp".
    void removedReservationIsNotRecreated()
    {
        const QString url = signedUrl("reserved.bin", sampleContent(1 << 20));
        // The 1500 ms delay holds the body back long enough for the reservation to be seen and
        // removed before any byte is written.
        QVERIFY(env.fault("store.download", { { "count", 1 }, { "delay_ms", 1500 } }));
        const QString folder = downloads() + "/reserved";
        QVERIFY(QDir().mkpath(folder));
        QString target = folder;
        int result = -1;
        std::thread download([&] { result = api().DownloadFile(url, target, "reserved.bin", QString()); });
        // Reserved while the service holds the body back.
        const bool reserved = QTest::qWaitFor(
            [&] { return !QDir(folder).entryList({ "*.tmp" }, QDir::Files).isEmpty(); }, 5000);
        // RemoveAll runs while the download still waits for its body and returns how many partial
        // files it deleted.
        const int removed = InFlightFiles::RemoveAll();
        download.join();
        // Reopened before any check, because a failing QVERIFY returns at once and would skip it.
        InFlightFiles::Reopen();
        QVERIFY(reserved);
        QVERIFY(removed >= 1);
        QCOMPARE(result, int(KLApiClient::TransferFailed));
        // The folder must end empty: no body file and no recreated .tmp.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // Status 200 alone proves nothing: a body cut short without a length, an
    // error page or an empty body all come with it. The listing's size and
    // sha1 decide, and a body that differs never stays on disk.
    void downloadMustMatchTheListing_data()
    {
        // Rows: the real service sends the whole body; the peer sends the first 50 bytes and
        // closes, checked with and without a sha1; the fault rows send an error page, nothing, or
        // 100 wrong bytes of the right size. Every row but the first expects 23.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withSha1");
        QTest::addColumn<int>("status");
        const QByteArray page = "<html><body><h1>503 Service Unavailable</h1></body></html>";
        QTest::newRow("complete") << "service" << QByteArray() << true << 200;
        QTest::newRow("cut short without a length") << "peer" << listed.left(50) << true << 23;
        QTest::newRow("cut short, size alone") << "peer" << listed.left(50) << false << 23;
        QTest::newRow("error page with status 200") << "fault" << page << true << 23;
        QTest::newRow("empty body") << "fault" << QByteArray("") << true << 23;
        QTest::newRow("right size, other bytes") << "fault" << QByteArray(100, 'x') << true << 23;
    }
    void downloadMustMatchTheListing()
    {
        QFETCH(QString, reply);
        QFETCH(QByteArray, body);
        QFETCH(bool, withSha1);
        QFETCH(int, status);
        QString url = signedUrl("listed.bin", listed);
        // The peer is built for every row but started only for the peer rows, where its address
        // replaces the signed one.
        HostilePeer peer(HostilePeer::Close, HostilePeer::unsizedReply(body));
        if (reply == "peer") {
            QVERIFY(peer.start());
            url = peer.url();
        } else if (reply == "fault") {
            QVERIFY(env.fault("store.download", { { "count", 1 }, { "body", QString::fromLatin1(body) } }));
        }
        const QString sha1 = QCryptographicHash::hash(listed, QCryptographicHash::Sha1).toHex();
        QString target = downloads();
        // The listing's size, 100, is passed in every row; the sha1 only when withSha1 is set, so
        // one row relies on size alone.
        QCOMPARE(api().DownloadFile(
                     url, target, "listed.bin", QString(), listed.size(), withSha1 ? sha1 : QString()),
            status);
        QVERIFY(target.endsWith(".tmp"));
        // The file remains only on success; after Discard on success, and in every failed row, the
        // path must no longer be tracked as in flight.
        QCOMPARE(QFile::exists(target), status == 200);
        if (status == 200) {
            QCOMPARE(readAll(target), listed);
            InFlightFiles::Discard(target);
        }
        QVERIFY(!InFlightFiles::Paths().contains(target));
        // One connection proves the cut body was not fetched again.
        if (reply == "peer")
            QCOMPARE(peer.connections(), 1);
    }

    // A peer that never answers, or stops in the middle, fails the call on
    // the stall limit (the connect limit before a connection exists) with the
    // call's own failure value, instead of holding it for ever or for the
    // overall cap.
    void stalledTransfersGiveUp_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("peerMode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        const QByteArray partial = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(10, 'p');
        // peerMode -1 means no peer: the quota call goes to the real service, held back by an
        // injected delay instead.
        QTest::newRow("API reply never comes") << "quota" << -1 << QByteArray() << 99;
        QTest::newRow("capped API call never answered")
            << "upload_back" << int(HostilePeer::Hold) << QByteArray() << 99;
        QTest::newRow("download stalls mid-body")
            << "download" << int(HostilePeer::Hold) << partial << int(KLApiClient::TransferFailed);
        QTest::newRow("download never connects") << "download" << int(HostilePeer::Unreachable)
                                                 << QByteArray() << int(KLApiClient::TransferFailed);
        QTest::newRow("store never acknowledges an upload")
            << "store" << int(HostilePeer::Hold) << QByteArray() << 99;
    }
    void stalledTransfersGiveUp()
    {
        QFETCH(QString, call);
        QFETCH(int, peerMode);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        // Both limits are lowered to 1 for this test; cleanup restores the defaults.
        KLTransfer::SetLimits(1, 1);
        // qMax keeps the Mode cast valid for the -1 row, whose peer is never started.
        HostilePeer peer(HostilePeer::Mode(qMax(peerMode, 0)), reply);
        if (peerMode >= 0)
            QVERIFY(peer.start());
        if (call == "quota") {
            // Answered well, but only after the stall limit has passed many times.
            QVERIFY(env.fault("file.get_quota", { { "count", 1 }, { "delay_ms", 4000 } }));
            // The outputs start at 7 so the check below shows a failed call leaves them unchanged.
            quint64 used = 7, total = 7;
            QCOMPARE(api().GetQuota(used, total), result);
            QCOMPARE(used, quint64(7));
        } else if (call == "upload_back") {
            QString path = "x", fid, sha1, size, ltime;
            // UploadBack goes to the holding peer, which reads the request and never answers; fid
            // must stay empty.
            QCOMPARE(api().UploadBack(peer.url("//?m=file&a=upload_back"), folder, path, "key", false, fid,
                         sha1, size, ltime),
                result);
            QVERIFY(fid.isEmpty());
        } else if (call == "download") {
            QString target = downloads();
            QCOMPARE(api().DownloadFile(peer.url(), target, "stalled.bin", QString()), result);
            InFlightFiles::Discard(target);
            QVERIFY(!QFile::exists(target));
        } else {
            SignedForm form;
            const QString local = writeLocal("unacknowledged.txt", "never acknowledged");
            QCOMPARE(api().UploadSign(local, form), 0);
            // PostToStore sends the signed form and file to the holding peer, which never
            // acknowledges them.
            QCOMPARE(api().PostToStore(peer.url("/store"), form, local, QString()), result);
        }
        // For a holding peer exactly one connection shows the call gave up instead of trying
        // again.
        if (peerMode == int(HostilePeer::Hold))
            QCOMPARE(peer.connections(), 1);
    }

    // Addresses handed out by the service may only be fetched over HTTP(S).
    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("local file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x";
        QTest::newRow("dict") << "dict://127.0.0.1/d:x";
    }
    // Each scheme is refused before anything is written: DownloadToFile gives NoReply and
    // DownloadFile TransferFailed, with no file at either path.
    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, url);
        const QString picture = env.tmp.filePath("picture.png");
        QCOMPARE(api().DownloadToFile(url, picture), int(KLApiClient::NoReply));
        QVERIFY(!QFile::exists(picture));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, "x", QString()), int(KLApiClient::TransferFailed));
        QVERIFY(!QFile::exists(target));
    }

    // A target folder that does not exist fails the download; target still gets its .tmp name, but
    // no file is created.
    void downloadIntoMissingFolder()
    {
        const QString url = signedUrl("nowhere.txt", "abc");
        QString target = env.tmp.filePath("no/such/folder");
        QCOMPARE(api().DownloadFile(url, target, "nowhere.txt", QString()), int(KLApiClient::TransferFailed));
        QVERIFY(target.endsWith(".tmp"));
        QVERIFY(!QFile::exists(target));
    }

    // The download key is empty, so progress goes to the row registered under the file name;
    // 5000000 bytes then reads 4.76837M, as DownloadSizeText gives.
    void progressFallsBackToNameAndFormatsSize()
    {
        TransferListStore::instance().AddDownload("name.txt", "name.txt", "0");
        const QString url = signedUrl("progress.bin", sampleContent(5000000));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, "name.txt", QString()), 200);
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        QCOMPARE(rows["name.txt"].sizeText, QString("4.76837M"));
        QFile::remove(target);
    }

    // A reply body beyond the in-memory limit fails the transfer instead of
    // growing without bound.
    void hugeReplyIsRefused()
    {
        // The body is kMaxBody + 4096 bytes, past the limit by 4 KiB.
        const QString url = signedUrl("huge.bin", sampleContent(int(KLTransfer::kMaxBody) + 4096));
        KLTransfer transfer;
        transfer.setUrl(url.toUtf8());
        QVERIFY(!transfer.perform());
        // Whatever was kept never exceeds the limit.
        QVERIFY(transfer.body().size() <= KLTransfer::kMaxBody);

        // The same class still fetches a small body whole, so the refusal above is about size
        // alone.
        KLTransfer small;
        small.setUrl(signedUrl("small.bin", "tiny").toUtf8());
        QVERIFY(small.perform());
        QCOMPARE(small.body(), QByteArray("tiny"));
    }

    // Connections stay with their thread, but TLS sessions are shared: a
    // second thread's first HTTPS call resumes a session instead of a full
    // handshake (the service counts both kinds).
    void tlsSessionsReachOtherThreads()
    {
        QVERIFY(env.service.resetCounters());
        const QByteArray url = "https://" + env.service.httpsHost().toLatin1() + "/?a=get_now_time";
        // Two workers, one after the other, each with its own transfer and so its own connection;
        // the second can only resume through a session shared across threads.
        for (int i = 0; i < 2; ++i) {
            bool ok = false;
            std::thread worker([&] {
                KLTransfer transfer;
                transfer.setUrl(url);
                transfer.useTls();
                ok = transfer.perform() && transfer.status() > 0; // any answer: the handshake is what counts
            });
            worker.join();
            QVERIFY(ok);
        }
        const int full = env.service.counter("tls.full");
        const int resumed = env.service.counter("tls.resumed");
        QCOMPARE(full + resumed, 2); // one connection per thread
        // At most one full handshake and at least one resumption, with both counts printed on
        // failure.
        QVERIFY2(
            full <= 1 && resumed >= 1, qPrintable(QString("full %1, resumed %2").arg(full).arg(resumed)));
    }

    // A request whose reused connection dies before any reply is sent again
    // by libcurl on a new connection; for one that changes something that
    // would carry it out twice, so it fails instead.
    void lostReplyIsNotSentAgain_data()
    {
        QTest::addColumn<bool>("once");
        QTest::newRow("repeatable: sent again") << false;
        QTest::newRow("send once: fails") << true;
    }
    void lostReplyIsNotSentAgain()
    {
        QFETCH(bool, once);
        // first opens connection 0 and gets its reply; second reuses that connection, and its
        // request, the peer's second, is read and then dropped unanswered.
        ForgetfulPeer peer;
        KLTransfer first;
        first.setUrl(peer.url());
        first.addField("name", "a");
        QVERIFY(first.perform());
        QCOMPARE(peer.requests(), 1);

        KLTransfer second;
        second.setUrl(peer.url());
        second.addField("name", "b");
        if (once)
            second.sendOnce();
        const bool ok = second.perform();
        // Sent again, the request arrives a third time on a new connection and succeeds; marked
        // sendOnce it fails, resendRefused reports why, and only two requests ever arrive.
        QCOMPARE(ok, !once);
        QCOMPARE(second.resendRefused(), once);
        QCOMPARE(peer.requests(), once ? 2 : 3);
    }

    // The client's calls choose: reads may be sent again, changes are sent once.
    void apiChangesAreSentOnce_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("quota: sent again") << false;
        QTest::newRow("delete file: sent once") << true;
    }
    void apiChangesAreSentOnce()
    {
        QFETCH(bool, change);
        ForgetfulPeer peer;
        const QString host = DeployConfig::instance().apiHost();
        // The API host is switched to the peer and restored before the checks, so a failing check
        // cannot leave the client pointed at it.
        DeployConfig::instance().setApiHost(peer.host());
        quint64 used = 0, total = 0;
        // This first call takes the peer's first reply, so the next call is the one that loses its
        // reply.
        api().GetQuota(used, total);
        const int result = change ? api().DeleteFile(QStringLiteral("42")) : api().GetQuota(used, total);
        DeployConfig::instance().setApiHost(host);
        // GetQuota is sent again, three requests; DeleteFile is not, two requests and NoReply.
        QCOMPARE(peer.requests(), change ? 2 : 3);
        if (change)
            QCOMPARE(result, int(KLApiClient::NoReply));
    }

private:
    static KLApiClient& api() { return KLApiClient::instance(); }

    // Empty when the file cannot be opened, which makes any content comparison fail.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Writes content to up/<name> under the temporary folder, creating parent folders first, and
    // returns the path.
    QString writeLocal(const QString& name, const QByteArray& content)
    {
        const QString path = env.tmp.filePath("up/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    // The downloads folder, created on demand; DownloadFile takes it as target and turns it into a
    // file path.
    QString downloads()
    {
        const QString dir = env.tmp.filePath("down");
        QDir().mkpath(dir);
        return dir;
    }

    QString signedUrl(const QString& name, const QByteArray& content)
    {
        // Large bodies go up through the client itself (the admin interface takes small ones).
        const QString unique = QString::number(++m_files) + "-" + name;
        // A counter prefix makes every stored name unique, so a test reusing a name never meets an
        // earlier file.
        QString fid;
        if (content.size() < (512 << 10)) {
            fid = env.addFile(folder, unique, content);
        } else {
            SignedForm form;
            QString path = writeLocal(unique, content), sha1, size, ltime;
            // Failures here only warn; the empty fid or url then makes the caller's own checks
            // fail.
            if (api().UploadSign(path, form) != 0
                || api().UploadFile(form, folder, path, fid, sha1, size, ltime, QString()) != 0)
                qWarning("cannot upload %s", qPrintable(unique));
        }
        QString url;
        const int result = api().GetFileInfo(fid, url);
        if (result != 0)
            qWarning(
                "no address for %s: %d (%s)", qPrintable(name), result, qPrintable(env.service.lastError()));
        return url;
    }

    // Reads the key's row from a copy of the upload list; an absent key gives a
    // default-constructed row.
    static float uploadProgress(const QString& key)
    {
        TransferMap rows;
        TransferListStore::instance().CopyUploads(rows);
        return rows.value(key).progress;
    }

    static float downloadProgress(const QString& key)
    {
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        return rows.value(key).progress;
    }

    ApiTestEnv env;
    QString folder;
    // The file the listing announces: 100 bytes.
    const QByteArray listed = QByteArray("0123456789").repeated(10);
    // Counter behind signedUrl's unique names.
    int m_files = 0;
};

// No GUI: the tests run under QCoreApplication.
QTEST_GUILESS_MAIN(TestApiTransfer)
#include "tst_api_transfer.moc"
