// KeldoLocalService through real HTTP(S): sign-in, upload and download round
// trips, the object store's signatures, hostile input, faults and restarts.
#include "LocalServiceFixture.h"
#include "tst_service_http.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>

#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ServiceHttp;

namespace {

// Lower-case hex SHA-1 of the bytes, the same form the service's replies carry in their "sha1"
// fields, so tests compare digests as plain byte arrays.
QByteArray sha1Of(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// TCP_NODELAY on the service's end of the loopback connection whose client
// end is clientFd: that socket is copied out of the service process (our
// child) and asked. -1 when no such socket was found.
int serviceNoDelay(qint64 pid, int clientFd)
{
    // The client's own address; its port is what the service's accepted socket reports as its peer
    // port, and that is how the matching socket is found below.
    sockaddr_in mine {};
    socklen_t len = sizeof mine;
    if (::getsockname(clientFd, reinterpret_cast<sockaddr*>(&mine), &len) != 0)
        return -1;
    // pidfd_open gives a handle on the service process, which pidfd_getfd needs in order to copy
    // descriptors out of it; if the call is unavailable or refused, the function gives -1.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0)
        return -1;
    int result = -1;
    // Each entry under /proc/<pid>/fd is one open descriptor number of the service; the entries
    // are symlinks, hence QDir::System next to QDir::Files.
    const QStringList fds
        = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        // Duplicates the service's descriptor into this process. Numbers that are already closed
        // or cannot be copied are skipped rather than ending the search.
        const int fd = int(::syscall(SYS_pidfd_getfd, pidfd, name.toInt(), 0));
        if (fd < 0)
            continue;
        sockaddr_in peer {};
        socklen_t peerLen = sizeof peer;
        // Descriptors that are not connected sockets fail getpeername and are passed over. Only
        // IPv4 sockets are compared, and only by port, which picks out one connection on loopback.
        // Example: the client is bound to local port 51234, so the service socket whose peer port
        // is 51234 is the other end.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 && peer.sin_family == AF_INET
            && peer.sin_port == mine.sin_port) {
            // getsockopt writes a nonzero int when TCP_NODELAY is set; it is folded to 1 or 0 so
            // the caller can compare against 1.
            int on = 0;
            socklen_t onLen = sizeof on;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onLen) == 0)
                result = on ? 1 : 0;
        }
        ::close(fd);
        // The copied descriptor has already been closed in every case, so stopping at the first
        // match leaks nothing.
        if (result >= 0)
            break;
    }
    ::close(pidfd);
    // -1 when no matching socket was found, or when getsockopt failed on the one that was found.
    return result;
}

} // namespace

// One service instance is started in initTestCase and shared by every slot, so accounts, uploads
// and bin entries made by one slot stay visible to later ones. Slots that count files or quota
// therefore create an account of their own.
class TestLocalService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signIn_data();
    void signIn();
    void expiredTokenIsRejected();
    void uploadRoundTrip_data();
    void uploadRoundTrip();
    void storeRefusesBadForms_data();
    void storeRefusesBadForms();
    void uploadBackReplacesOrKeepsOld_data();
    void uploadBackReplacesOrKeepsOld();
    void downloadAddressExpires();
    void hostileNamesChangeNothing_data();
    void hostileNamesChangeNothing();
    void folderMovesAndConflicts();
    void recycleBinKeepsSubtrees();
    void catalogueAndSaveToMyBox();
    void microblogProxy_data();
    void microblogProxy();
    void sharingLinksAndOutbox();
    void updateHostServesItsFolder();
    void concurrentUploadsLoseNothing();
    void commandLineWhileRunning();
    void usageGoesWhereAsked_data();
    void usageGoesWhereAsked();
    void faultsAndCounters();
    void crashMidUploadLosesNothing();
    void restartKeepsAllData();
    void repliesLeaveWithoutDelay_data();
    void repliesLeaveWithoutDelay();

private:
    // Builds a plain-HTTP URL on the service's API host. pathAndQuery must carry the exact leading
    // path the action is served at, because the same action at another path is answered with 404.
    QString api(const QString& pathAndQuery) const
    {
        return QStringLiteral("http://") + m_svc.httpHost() + pathAndQuery;
    }
    // Reads the service's clock first, so the signed time stamp is the service's own time and not
    // the test machine's.
    Reply signInAs(const QByteArray& account, const QByteArray& password, bool microblog);
    // Defaults sign in as the seeded microblog account. Gives an empty string on any refusal,
    // because a missing data.token converts to an empty string.
    QString token(
        const QByteArray& account = "demo", const QByteArray& password = "demo123", bool microblog = true);
    // Sign, post and confirm one file; returns the upload_back reply.
    Reply upload(const QString& tok, const QString& localPath, const QString& dirId,
        const QByteArray& fover = "rename", const QString& name = QString());
    // Linear scan of the fixture's tree listing for an exact path that starts with a backslash and
    // uses backslashes between levels; gives an empty object when nothing matches.
    QJsonObject findInTree(const QString& user, const QString& path);

    // m_svc runs the service process; m_tmp holds the local files that get uploaded and is removed
    // together with the test object.
    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
};

void TestLocalService::initTestCase()
{
    // Redirects QStandardPaths to test locations, so the run does not touch the user's real
    // folders.
    QStandardPaths::setTestModeEnabled(true);
    // libcurl's global init must come before any easy handle is made, including those made on the
    // threads in concurrentUploadsLoseNothing.
    curl_global_init(CURL_GLOBAL_ALL);
    // A failed start fails the whole test case; lastError carries the fixture's reason.
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    QVERIFY(m_tmp.isValid());
}

void TestLocalService::cleanupTestCase()
{
    // The service is stopped before libcurl's global state is released.
    m_svc.stop();
    curl_global_cleanup();
}

Reply TestLocalService::signInAs(const QByteArray& account, const QByteArray& password, bool microblog)
{
    // The time body is trimmed so that trailing whitespace does not end up in the signed value or
    // in the time field.
    const Reply now = request(api(QStringLiteral("/?a=get_now_time")), {}, {}, {}, {}, false);
    const QByteArray time = now.body.trimmed();
    // The time field must hold exactly the bytes given to signature(); signIn shows that a time an
    // hour old is refused with 12.
    Fields f { { "account", account }, { "password", password }, { "appkey", "613857" }, { "time", time },
        { "signature", signature(account, password, time) } };
    // Adding app_type marks a microblog sign-in; signIn checks that an account of the other kind
    // is refused with 15 either way.
    if (microblog)
        f.append(qMakePair(QByteArray("app_type"), QByteArray("hocko")));
    // Sign-in goes over HTTPS only, and the certificate is checked against the fixture's CA file.
    return request(QStringLiteral("https://") + m_svc.httpsHost() + QStringLiteral("/?m=auth&a=get_token"), f,
        {}, m_svc.caCertPath());
}

QString TestLocalService::token(const QByteArray& account, const QByteArray& password, bool microblog)
{
    // Each step of the chain yields an empty value when a level is missing, so a refused sign-in
    // ends as an empty string and not as an error.
    return signInAs(account, password, microblog)
        .json()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString();
}

Reply TestLocalService::upload(const QString& tok, const QString& localPath, const QString& dirId,
    const QByteArray& fover, const QString& name)
{
    // The stored name defaults to the local file name; concurrentUploadsLoseNothing passes one
    // shared name for eight different local files.
    const QString fileName = name.isEmpty() ? QFileInfo(localPath).fileName() : name;
    // Step one: upload_sign answers with the store's form (post_url, key, policy, signature and
    // more) for this file name.
    const QJsonObject sign = request(api(QStringLiteral("/?m=file&a=upload_sign")),
        { { "token", tok.toUtf8() }, { "file_name", fileName.toUtf8() } })
                                 .json();
    // A refusal, such as error 5 for a hostile name, carries no post_url; a default Reply goes
    // back, with no body for callers to read.
    if (!sign.contains(QStringLiteral("post_url")))
        return Reply();
    // Step two: every field of the sign reply is posted back unchanged, with numbers written as
    // decimal text. The store checks these values, and changing the signature or key alone makes
    // it answer 403, as storeRefusesBadForms shows.
    Fields form;
    for (auto it = sign.begin(); it != sign.end(); ++it) {
        const QJsonValue v = it.value();
        form.append(
            { it.key().toUtf8(), v.isString() ? v.toString().toUtf8() : QByteArray::number(v.toInt()) });
    }
    // The file is sent as the form's file part to the store address. A dropped connection shows up
    // here as status 0 with a curl error.
    const Reply stored = request(sign.value(QStringLiteral("post_url")).toString(), form, localPath);
    // The store answers 201 once the body is kept. Any other reply is returned unchanged, so
    // callers can check the status or the transport error.
    if (stored.status != 201)
        return stored;
    // Step three: upload_back links the stored key into dir_id under file_name. fover "yes"
    // replaces an existing file of that name in place, and "rename" sends the old one to the bin.
    return request(api(QStringLiteral("//?m=file&a=upload_back")),
        { { "token", tok.toUtf8() }, { "dir_id", dirId.toUtf8() }, { "file_name", fileName.toUtf8() },
            { "key", sign.value(QStringLiteral("key")).toString().toUtf8() }, { "fover", fover } });
}

QJsonObject TestLocalService::findInTree(const QString& user, const QString& path)
{
    for (const QJsonValue& v : m_svc.listTree(user)) {
        if (v.toObject().value(QStringLiteral("path")).toString() == path)
            return v.toObject();
    }
    return QJsonObject();
}

// Rows cover both account kinds, three ways of spoiling the signature and credential mismatches.
// The expected codes: 0 success, 10 unknown account or wrong password, 11 bad signature, 12 stale
// time, 15 wrong account kind.
void TestLocalService::signIn_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("microblog");
    QTest::addColumn<int>("tamper"); // 0 none, 1 upper-case digits, 2 hex-decoded key, 3 stale time
    QTest::addColumn<int>("errCode");

    QTest::newRow("microblog account") << QByteArray("demo") << QByteArray("demo123") << true << 0 << 0;
    QTest::newRow("plain account") << QByteArray("plain") << QByteArray("plain123") << false << 0 << 0;
    // The signature is compared as lower-case hex, so upper-casing an otherwise correct value is
    // refused with 11.
    QTest::newRow("upper-case signature") << QByteArray("demo") << QByteArray("demo123") << true << 1 << 11;
    QTest::newRow("secret used as bytes") << QByteArray("demo") << QByteArray("demo123") << true << 2 << 11;
    // A time one hour behind the service's clock is refused with 12, even though the signature
    // matches it.
    QTest::newRow("time stamp too old") << QByteArray("demo") << QByteArray("demo123") << true << 3 << 12;
    QTest::newRow("wrong password") << QByteArray("demo") << QByteArray("nope") << true << 0 << 10;
    QTest::newRow("unknown account") << QByteArray("nobody") << QByteArray("x") << true << 0 << 10;
    QTest::newRow("plain account as microblog")
        << QByteArray("plain") << QByteArray("plain123") << true << 0 << 15;
    QTest::newRow("microblog account as plain")
        << QByteArray("demo") << QByteArray("demo123") << false << 0 << 15;
}

void TestLocalService::signIn()
{
    QFETCH(QByteArray, account);
    QFETCH(QByteArray, password);
    QFETCH(bool, microblog);
    QFETCH(int, tamper);
    QFETCH(int, errCode);

    // The service's own clock, which must look like a Unix time in seconds.
    QByteArray time = request(api(QStringLiteral("/?a=get_now_time")), {}, {}, {}, {}, false).body.trimmed();
    QVERIFY(time.toLongLong() > 1000000000);
    // Moves the signed and sent time 3600 seconds into the past, so the signature stays consistent
    // and only the age is wrong.
    if (tamper == 3)
        time = QByteArray::number(time.toLongLong() - 3600);
    QByteArray sig = signature(account, password, time);
    if (tamper == 1)
        sig = sig.toUpper();
    if (tamper == 2) {
        // Builds a base string with the fields in alphabetical order as query pairs and takes
        // HMAC-SHA256 with the hex-decoded bytes as the key. The row expects 11, so the service
        // does not accept a signature made this way.
        const QByteArray base
            = "account=" + account + "&appkey=613857&password=" + password + "&time=" + time;
        sig = QMessageAuthenticationCode::hash(
            base, QByteArray::fromHex("7d2f0c91b4e85a36c1f9e047ab6d2358"), QCryptographicHash::Sha256)
                  .toHex();
    }
    Fields f { { "account", account }, { "password", password }, { "appkey", "613857" }, { "time", time },
        { "signature", sig } };
    if (microblog)
        f.append(qMakePair(QByteArray("app_type"), QByteArray("hocko")));
    const Reply r
        = request(QStringLiteral("https://") + m_svc.httpsHost() + QStringLiteral("/?m=auth&a=get_token"), f,
            {}, m_svc.caCertPath());
    // CURLE_OK means the TLS handshake passed against the fixture's CA; refusals arrive as error
    // codes in the JSON body, not as transport errors.
    QCOMPARE(r.rc, CURLE_OK); // certificate verified against the service's CA
    QCOMPARE(r.errCode(), errCode);
    const QJsonObject data = r.json().value(QStringLiteral("data")).toObject();
    if (errCode == 0) {
        // A token is exactly 32 characters, and uid is a JSON string, not a number.
        QCOMPARE(data.value(QStringLiteral("token")).toString().size(), 32);
        QVERIFY(data.value(QStringLiteral("uid")).isString());
        // The token works for a storage call.
        const Reply list = request(api(QStringLiteral("/index.php?m=dir&a=getlist")),
            { { "token", data.value(QStringLiteral("token")).toString().toUtf8() }, { "dir_id", "0" } });
        QCOMPARE(list.errCode(), 0);
    } else {
        // Refused sign-ins carry no token field at all, not even an empty one.
        QVERIFY(!data.contains(QStringLiteral("token")));
    }
}

void TestLocalService::expiredTokenIsRejected()
{
    // A fresh token is checked first, so a later 702 can only come from the clock shift or from
    // the forced expiry.
    const QString tok = token();
    QVERIFY(!tok.isEmpty());
    const Fields list { { "token", tok.toUtf8() }, { "dir_id", "0" } };
    QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=getlist")), list).errCode(), 0);
    // With the service's clock 7201 seconds ahead the same token is refused with 702.
    QVERIFY(m_svc.setClockOffset(7201));
    QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=getlist")), list).errCode(), 702);
    // Putting the clock back makes the token work again, so expiry is judged against the current
    // time rather than recorded when the clock was shifted.
    QVERIFY(m_svc.setClockOffset(0));
    QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=getlist")), list).errCode(), 0);
    // expireAllTokens makes the token fail even at the right time, which separates a forced expiry
    // from a clock-based one.
    QVERIFY(m_svc.expireAllTokens());
    QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=getlist")), list).errCode(), 702);
    // An empty token gets the same 702 as an expired one.
    QCOMPARE(
        request(api(QStringLiteral("/index.php?m=dir&a=getlist")), { { "token", "" }, { "dir_id", "0" } })
            .errCode(),
        702);
}

void TestLocalService::uploadRoundTrip_data()
{
    // Sizes cover an empty body, a single byte, and one byte past a power of two.
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("1 MiB + 1") << (1 << 20) + 1;
}

void TestLocalService::uploadRoundTrip()
{
    QFETCH(int, size);
    const QString tok = token();
    QByteArray content(size, '\0');
    // Each byte depends on both its index and the row's size, so a body taken from another row or
    // shifted by one byte does not match. Example: for size 1048577, byte 1 is (131 + 1048577) &
    // 0xff = 132.
    for (int i = 0; i < size; ++i)
        content[i] = char((i * 131 + size) & 0xff);
    // A name with Han characters and a space checks that names round-trip as UTF-8 through
    // signing, the store and the listing.
    const QString name = QStringLiteral("往返 %1.bin").arg(size);
    const QString local = m_tmp.filePath(name);
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    // The quota call reports "used" as a string; it is parsed into a 64-bit number so sizes are
    // compared exactly.
    const auto quota = [&] {
        return request(api(QStringLiteral("/index.php?m=file&a=get_quota")), { { "token", tok.toUtf8() } })
            .json()
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("used"))
            .toString()
            .toLongLong();
    };
    const qint64 usedBefore = quota();
    const Reply back = upload(tok, local, QStringLiteral("0"));
    QCOMPARE(back.errCode(), 0);
    const QJsonObject data = back.json().value(QStringLiteral("data")).toObject();
    // The upload_back reply gives digest, size and name, and the used quota grows by exactly the
    // body's size, which is zero for the empty row.
    QCOMPARE(data.value(QStringLiteral("sha1")).toString().toLatin1(), sha1Of(content));
    QCOMPARE(data.value(QStringLiteral("size")).toInt(-1), size);
    QCOMPARE(data.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(quota(), usedBefore + size);
    const QString fid = data.value(QStringLiteral("fid")).toString();

    // The listing names it with the same id and digest.
    const QJsonArray list = request(
        api(QStringLiteral("/index.php?m=dir&a=getlist")), { { "token", tok.toUtf8() }, { "dir_id", "0" } })
                                .json()
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("list"))
                                .toArray();
    // The new file must show up in the root listing with the id, name, digest, folder and length
    // from the upload.
    bool listed = false;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("id")).toString() == fid) {
            listed = true;
            QCOMPARE(o.value(QStringLiteral("name")).toString(), name);
            QCOMPARE(o.value(QStringLiteral("sha1")).toString().toLatin1(), sha1Of(content));
            QCOMPARE(o.value(QStringLiteral("dir_id")).toString(), QStringLiteral("0"));
            // Read through toVariant, so "length" compares equal whether the service sends it as a
            // JSON number or as numeric text.
            QCOMPARE(o.value(QStringLiteral("length")).toVariant().toLongLong(), qint64(size));
        }
    }
    QVERIFY(listed);

    // get_file_info gives s3_url, a direct download address on the store that is fetched without a
    // token.
    const Reply info = request(api(QStringLiteral("/?m=file&a=get_file_info")),
        { { "token", tok.toUtf8() }, { "fid", fid.toUtf8() } });
    QCOMPARE(info.errCode(), 0);
    const Reply body = request(
        info.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("s3_url")).toString(), {},
        {}, {}, {}, false);
    QCOMPARE(body.rc, CURLE_OK);
    QCOMPARE(body.status, 200L);
    // Sizes are compared before the bytes, so a short or long body gives a readable failure
    // message.
    QCOMPARE(body.body.size(), content.size());
    QVERIFY(body.body == content);
}

void TestLocalService::storeRefusesBadForms_data()
{
    // Each row names one flaw in the store form and the HTTP status the store must answer with.
    QTest::addColumn<QString>("flaw");
    QTest::addColumn<long>("status");
    QTest::newRow("tampered signature") << QStringLiteral("signature") << 403L;
    QTest::newRow("policy of another key") << QStringLiteral("key") << 403L;
    QTest::newRow("expired form") << QStringLiteral("expired") << 403L;
    QTest::newRow("no file part") << QStringLiteral("nofile") << 400L;
    QTest::newRow("over the quota") << QStringLiteral("quota") << 413L;
}

void TestLocalService::storeRefusesBadForms()
{
    QFETCH(QString, flaw);
    QFETCH(long, status);
    // Each row gets its own account, named from the hash of the flaw, so rows never share a tree,
    // a quota or leftover files.
    const QString user = QStringLiteral("store_%1").arg(QString::number(qHash(flaw)));
    QVERIFY(m_svc.addAccount(user, QStringLiteral("pw"), false, 1000));
    const QString tok = token(user.toUtf8(), "pw", false);
    QVERIFY(!tok.isEmpty());
    const QString local = m_tmp.filePath(QStringLiteral("bad-form.bin"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Large enough that a store which stops reading early would cut the
    // connection before its answer arrives.
    f.write(QByteArray(flaw == QLatin1String("quota") ? 3000000 : 2000000, 'x'));
    f.close();

    QJsonObject sign = request(api(QStringLiteral("/?m=file&a=upload_sign")),
        { { "token", tok.toUtf8() }, { "file_name", "bad-form.bin" } })
                           .json();
    QVERIFY(sign.contains(QStringLiteral("policy")));
    const QString key = sign.value(QStringLiteral("key")).toString();
    // 64 zeros keep the signature's length but make its value wrong.
    if (flaw == QLatin1String("signature"))
        sign.insert(QStringLiteral("signature"), QString(64, QLatin1Char('0')));
    // The key no longer matches the one the policy was signed for.
    if (flaw == QLatin1String("key"))
        sign.insert(QStringLiteral("key"), key + QStringLiteral("x"));
    // With the clock 3601 seconds ahead the form has passed its expiry; the clock is restored
    // before the first check, because a failing QCOMPARE returns at once and would leave it
    // shifted.
    if (flaw == QLatin1String("expired"))
        QVERIFY(m_svc.setClockOffset(3601));
    Fields form;
    for (auto it = sign.begin(); it != sign.end(); ++it)
        form.append({ it.key().toUtf8(),
            it.value().isString() ? it.value().toString().toUtf8()
                                  : QByteArray::number(it.value().toInt()) });
    // The "nofile" row passes an empty path, so the form goes out with no file part and gets 400.
    const Reply r = request(sign.value(QStringLiteral("post_url")).toString(), form,
        flaw == QLatin1String("nofile") ? QString() : local);
    QVERIFY(m_svc.setClockOffset(0));
    QCOMPARE(r.status, status);
    QVERIFY(!r.body.isEmpty()); // a body, so clients read the status

    // Nothing was stored under the key.
    const Reply back = request(api(QStringLiteral("//?m=file&a=upload_back")),
        { { "token", tok.toUtf8() }, { "dir_id", "0" }, { "file_name", "bad-form.bin" },
            { "key", key.toUtf8() }, { "fover", "rename" } });
    // upload_back with the real key answers 16 because nothing was stored under it. The empty tree
    // and the empty blobs/tmp folder show that no partial body was kept either.
    QCOMPARE(back.errCode(), 16);
    QVERIFY(m_svc.listTree(user).isEmpty());
    QDir blobs(QDir(m_svc.dataDir()).filePath(QStringLiteral("blobs/tmp")));
    QVERIFY(blobs.entryList(QDir::Files).isEmpty());
}

void TestLocalService::uploadBackReplacesOrKeepsOld_data()
{
    QTest::addColumn<QByteArray>("fover");
    // "yes" replaces the file of the same name; "rename" keeps a single live file and moves the
    // old one to the bin.
    QTest::newRow("fover yes replaces in place") << QByteArray("yes");
    QTest::newRow("rename sends the old one to the bin") << QByteArray("rename");
}

void TestLocalService::uploadBackReplacesOrKeepsOld()
{
    QFETCH(QByteArray, fover);
    // A separate account per row, so the bin and tree counts below belong to this row alone.
    const QString user = QStringLiteral("fover_") + QString::fromLatin1(fover);
    QVERIFY(m_svc.addAccount(user, QStringLiteral("pw"), false));
    const QString tok = token(user.toUtf8(), "pw", false);
    const QString local = m_tmp.filePath(QStringLiteral("same.txt"));
    // Opening WriteOnly truncates the file, so the second write replaces the first version
    // entirely; the file is closed when the lambda's QFile goes away.
    const auto writeLocal = [&](const QByteArray& bytes) {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeLocal("first version");
    const Reply first = upload(tok, local, QStringLiteral("0"), fover);
    QCOMPARE(first.errCode(), 0);
    writeLocal("second, longer version");
    const Reply second = upload(tok, local, QStringLiteral("0"), fover);
    QCOMPARE(second.errCode(), 0);
    const QString firstId = first.json()[QStringLiteral("data")].toObject()[QStringLiteral("fid")].toString();
    const QString secondId
        = second.json()[QStringLiteral("data")].toObject()[QStringLiteral("fid")].toString();

    // The only live entry holds the second version's bytes whichever fover was used.
    const QJsonObject live = findInTree(user, QStringLiteral("\\same.txt"));
    QCOMPARE(live.value(QStringLiteral("sha1")).toString().toLatin1(), sha1Of("second, longer version"));
    QCOMPARE(m_svc.listTree(user).size(), 1);
    const QJsonArray bin = m_svc.recycleEntries(user);
    // With "yes" the id stays the same and the bin stays empty. With "rename" the new upload gets
    // a new id, and the old id is the single bin entry.
    if (fover == "yes") {
        QCOMPARE(secondId, firstId);
        QVERIFY(bin.isEmpty());
    } else {
        QVERIFY(secondId != firstId);
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin[0].toObject().value(QStringLiteral("id")).toString(), firstId);
    }
}

void TestLocalService::downloadAddressExpires()
{
    const QString tok = token();
    // readme.txt under the seeded Han-named folder belongs to the demo account's seed data.
    const QJsonObject readme = findInTree(QStringLiteral("demo"), QStringLiteral("\\文档\\readme.txt"));
    QVERIFY(!readme.isEmpty());
    const QString url = request(api(QStringLiteral("/?m=file&a=get_file_info")),
        { { "token", tok.toUtf8() }, { "fid", readme.value(QStringLiteral("id")).toString().toUtf8() } })
                            .json()[QStringLiteral("data")]
                            .toObject()[QStringLiteral("s3_url")]
                            .toString();
    // Download addresses are served on the store path.
    QVERIFY(url.contains(QStringLiteral("/store/")));
    QCOMPARE(request(url, {}, {}, {}, {}, false).status, 200L);
    // 3601 seconds ahead, the same address is refused with 403, with a body; the clock is restored
    // before any check can return early.
    QVERIFY(m_svc.setClockOffset(3601));
    const Reply expired = request(url, {}, {}, {}, {}, false);
    QVERIFY(m_svc.setClockOffset(0));
    QCOMPARE(expired.status, 403L);
    QVERIFY(!expired.body.isEmpty());
    QString unknown = url;
    // Overwrites the 32 characters after "/store/" with 'a', giving a well-formed address for an
    // object that does not exist, which must give 404 rather than 403.
    unknown.replace(unknown.indexOf(QStringLiteral("/store/")) + 7, 32, QString(32, QLatin1Char('a')));
    QCOMPARE(request(unknown, {}, {}, {}, {}, false).status, 404L);
    // An encoded "../" must not reach a file outside the store; the service answers 404.
    QCOMPARE(request(api(QStringLiteral("/store/..%2Fkeldo.sqlite")), {}, {}, {}, {}, false).status, 404L);
}

void TestLocalService::hostileNamesChangeNothing_data()
{
    // Every row is a name the service must refuse with error 5: path parts, separators, C0 and C1
    // controls, bidirectional marks, empty or blank, 256 characters long, or bytes that are not
    // valid UTF-8.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("dot") << QByteArray(".");
    QTest::newRow("slash") << QByteArray("a/b");
    QTest::newRow("backslash") << QByteArray("a\\b");
    QTest::newRow("control character") << QByteArray("a\x01z");
    QTest::newRow("newline") << QByteArray("a\nb");
    QTest::newRow("C1 control U+0085") << QByteArray("a\xc2\x85z");
    QTest::newRow("bidi override U+202E") << QByteArray("photo\xe2\x80\xaegpj.exe");
    QTest::newRow("bidi isolate U+2068") << QByteArray("a\xe2\x81\xa8z");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blank") << QByteArray("   ");
    QTest::newRow("256 characters") << QByteArray(256, 'n');
    QTest::newRow("broken UTF-8") << QByteArray("\xe4\xb8");
}

void TestLocalService::hostileNamesChangeNothing()
{
    QFETCH(QByteArray, name);
    const QString tok = token();
    // A snapshot of the whole tree, compared at the end, so a partial change made by any one call
    // is caught.
    const QJsonArray before = m_svc.listTree(QStringLiteral("demo"));
    const QJsonObject docs = findInTree(QStringLiteral("demo"), QStringLiteral("\\文档"));
    const QJsonObject readme = findInTree(QStringLiteral("demo"), QStringLiteral("\\文档\\readme.txt"));
    const QByteArray docsId = docs.value(QStringLiteral("id")).toString().toUtf8();
    const QByteArray readmeId = readme.value(QStringLiteral("id")).toString().toUtf8();
    const QByteArray t = tok.toUtf8();
    // Six actions, each taking the name in a different field: create_name, new_name for folder
    // rename and move, new_name for file rename and move, and file_name for upload_sign.
    const QList<QPair<QString, Fields>> calls = {
        { QStringLiteral("/?m=dir&a=create_dir"),
            { { "token", t }, { "create_name", name }, { "parent_name", "" }, { "parent_id", "0" } } },
        { QStringLiteral("/index.php?m=dir&a=rename_dir"),
            { { "token", t }, { "dir_id", docsId }, { "new_name", name } } },
        { QStringLiteral("/index.php?m=dir&a=move_dir"),
            { { "token", t }, { "dir_id", docsId }, { "new_name", name }, { "to_parent_id", "0" } } },
        { QStringLiteral("/index.php?m=file&a=rename_file"),
            { { "token", t }, { "fid", readmeId }, { "new_name", name } } },
        { QStringLiteral("/index.php?m=file&a=move_file"),
            { { "token", t }, { "fid", readmeId }, { "new_name", name }, { "to_dir_id", "0" } } },
        { QStringLiteral("/?m=file&a=upload_sign"), { { "token", t }, { "file_name", name } } },
    };
    // Each call must be refused with 5; the message names the path that failed.
    for (const auto& call : calls)
        QVERIFY2(request(api(call.first), call.second).errCode() == 5, qPrintable(call.first));
    QCOMPARE(m_svc.listTree(QStringLiteral("demo")), before);
}

void TestLocalService::folderMovesAndConflicts()
{
    // A fresh account gives a known empty root for the conflict checks.
    QVERIFY(m_svc.addAccount(QStringLiteral("mover"), QStringLiteral("pw"), false));
    const QByteArray t = token("mover", "pw", false).toUtf8();
    const auto create = [&](const QByteArray& name, const QByteArray& parent) {
        return request(api(QStringLiteral("/?m=dir&a=create_dir")),
            { { "token", t }, { "create_name", name }, { "parent_name", "" }, { "parent_id", parent } });
    };
    const Reply a = create("A", "0");
    QCOMPARE(a.errCode(), 0);
    const QByteArray aId
        = a.json()[QStringLiteral("data")].toObject()[QStringLiteral("dir_id")].toString().toUtf8();
    QVERIFY(!aId.isEmpty());
    const QByteArray bId = create("B", aId)
                               .json()[QStringLiteral("data")]
                               .toObject()[QStringLiteral("dir_id")]
                               .toString()
                               .toUtf8();
    // A second "A" under the same parent is refused with 6, an unknown parent with 901, and a new
    // name under the root is accepted.
    QCOMPARE(create("A", "0").errCode(), 6);
    QCOMPARE(create("X", "999999").errCode(), 901);
    QCOMPARE(create("C", "0").errCode(), 0);

    const auto move = [&](const QByteArray& id, const QByteArray& name, const QByteArray& to) {
        return request(api(QStringLiteral("/index.php?m=dir&a=move_dir")),
            { { "token", t }, { "dir_id", id }, { "new_name", name }, { "to_parent_id", to } });
    };
    // Moving a folder into itself or into its own child is refused with 7, since either would cut
    // it off from the tree.
    QCOMPARE(move(aId, "A", aId).errCode(), 7); // into itself
    QCOMPARE(move(aId, "A", bId).errCode(), 7); // into its own child
    QCOMPARE(move(bId, "C", "0").errCode(), 6); // name taken in the target
    // Moving B to the root under the new name B2 keeps its id, as the reply's dir_id shows.
    const Reply moved = move(bId, "B2", "0");
    QCOMPARE(moved.errCode(), 0);
    QCOMPARE(moved.json()[QStringLiteral("data")].toObject()[QStringLiteral("dir_id")].toVariant().toString(),
        QString::fromUtf8(bId));
    QVERIFY(!findInTree(QStringLiteral("mover"), QStringLiteral("\\B2")).isEmpty());
    // Renaming onto a name already taken in the same parent is refused with 6, as is moving onto
    // one.
    QCOMPARE(request(api(QStringLiteral("/index.php?m=dir&a=rename_dir")),
                 { { "token", t }, { "dir_id", bId }, { "new_name", "C" } })
                 .errCode(),
        6);
    // An unknown file id is answered with 900.
    QCOMPARE(request(api(QStringLiteral("/index.php?m=file&a=delete_file")),
                 { { "token", t }, { "fid", "123456789" } })
                 .errCode(),
        900);
    // The same action at another address is not served.
    const Reply wrongPath = request(api(QStringLiteral("/index.php?m=dir&a=create_dir")),
        { { "token", t }, { "create_name", "Z" }, { "parent_name", "" }, { "parent_id", "0" } });
    QCOMPARE(wrongPath.status, 404L);
    QVERIFY(findInTree(QStringLiteral("mover"), QStringLiteral("\\Z")).isEmpty());
}

void TestLocalService::recycleBinKeepsSubtrees()
{
    // A fresh account, so the bin holds only what this slot deletes.
    QVERIFY(m_svc.addAccount(QStringLiteral("recycler"), QStringLiteral("pw"), false));
    const QString tok = token("recycler", "pw", false);
    const QByteArray t = tok.toUtf8();
    // Pulls data.dir_id out of a create_dir reply; gives an empty value on refusal.
    const auto dirId = [](const Reply& r) {
        return r.json()[QStringLiteral("data")].toObject()[QStringLiteral("dir_id")].toString().toUtf8();
    };
    const QByteArray outer = dirId(request(api(QStringLiteral("/?m=dir&a=create_dir")),
        { { "token", t }, { "create_name", "outer" }, { "parent_name", "" }, { "parent_id", "0" } }));
    const QByteArray inner = dirId(request(api(QStringLiteral("/?m=dir&a=create_dir")),
        { { "token", t }, { "create_name", "inner" }, { "parent_name", "" }, { "parent_id", outer } }));
    const QString local = m_tmp.filePath(QStringLiteral("kept.txt"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("kept");
    f.close();
    // kept.txt goes inside inner, so it is binned together with its folder.
    QCOMPARE(upload(tok, local, QString::fromUtf8(inner)).errCode(), 0);
    // This QFile is used only for its name; e opens it WriteOnly to create a zero-length file.
    const QFile empty(m_tmp.filePath(QStringLiteral("empty.txt")));
    QFile e(empty.fileName());
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.close();
    const QByteArray emptyId = upload(tok, empty.fileName(), QString::fromUtf8(outer))
                                   .json()[QStringLiteral("data")]
                                   .toObject()[QStringLiteral("fid")]
                                   .toString()
                                   .toUtf8();

    // Delete the empty file, then the inner folder, then the outer one.
    QCOMPARE(request(api(QStringLiteral("/index.php?m=file&a=delete_file")),
                 { { "token", t }, { "fid", emptyId } })
                 .errCode(),
        0);
    QCOMPARE(
        request(api(QStringLiteral("/index.php?m=dir&a=delete_dir")), { { "token", t }, { "dir_id", inner } })
            .errCode(),
        0);
    QCOMPARE(
        request(api(QStringLiteral("/index.php?m=dir&a=delete_dir")), { { "token", t }, { "dir_id", outer } })
            .errCode(),
        0);
    // After the three deletes nothing of this account is live.
    QVERIFY(m_svc.listTree(QStringLiteral("recycler")).isEmpty());

    // A page size of 5000 fetches every entry in one page.
    const Reply list = request(api(QStringLiteral("/?m=recycle&a=get_list")),
        { { "token", t }, { "page_size", "5000" }, { "page", "1" } });
    QCOMPARE(list.errCode(), 0);
    const QJsonArray entries = list.json()[QStringLiteral("data")].toArray();
    // Three entries: empty.txt, inner and outer. kept.txt is not an entry of its own; it travels
    // with inner.
    QCOMPARE(entries.size(), 3);
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue& v : entries) {
        // Every field of every bin entry is a JSON string, numbers included.
        for (const QString& k : v.toObject().keys())
            QVERIFY2(v.toObject().value(k).isString(), qPrintable(k));
        byName.insert(v.toObject().value(QStringLiteral("name")).toString(), v.toObject());
    }
    // A folder's size is an empty string, while an empty file's size is "0".
    QCOMPARE(byName[QStringLiteral("inner")].value(QStringLiteral("size")).toString(), QString());
    QCOMPARE(
        byName[QStringLiteral("empty.txt")].value(QStringLiteral("size")).toString(), QStringLiteral("0"));

    // The inner folder's parent is in the bin: it comes back at the root, with its file.
    QCOMPARE(
        request(api(QStringLiteral("/?m=recycle&a=restore_dir")), { { "token", t }, { "dir_id", inner } })
            .errCode(),
        0);
    QVERIFY(!findInTree(QStringLiteral("recycler"), QStringLiteral("\\inner\\kept.txt")).isEmpty());
    // A second "inner" cannot land on the restored one.
    const QByteArray again = dirId(request(api(QStringLiteral("/?m=dir&a=create_dir")),
        { { "token", t }, { "create_name", "outer" }, { "parent_name", "" }, { "parent_id", "0" } }));
    QVERIFY(!again.isEmpty());
    // Restoring the binned outer while a live outer already sits at the root is refused with 4.
    QCOMPARE(
        request(api(QStringLiteral("/?m=recycle&a=restore_dir")), { { "token", t }, { "dir_id", outer } })
            .errCode(),
        4);
    // An unknown id in the bin is answered with 900.
    QCOMPARE(
        request(api(QStringLiteral("/?m=recycle&a=restore_file")), { { "token", t }, { "fid", "424242" } })
            .errCode(),
        900);

    // Emptying the bin removes the rest for good.
    QCOMPARE(request(api(QStringLiteral("/?m=recycle&a=truncate_recycle")), { { "token", t } }).errCode(), 0);
    // After truncate_recycle the bin is empty, while the live tree keeps what was restored or
    // created after the deletes.
    QVERIFY(m_svc.recycleEntries(QStringLiteral("recycler")).isEmpty());
    QCOMPARE(m_svc.listTree(QStringLiteral("recycler")).size(), 3); // inner, kept.txt, the new outer
}

void TestLocalService::catalogueAndSaveToMyBox()
{
    // uid and token come from the same sign-in; the catalogue calls are keyed by uid as cuid and
    // take no token.
    const Reply signIn = signInAs("demo", "demo123", true);
    const QByteArray uid
        = signIn.json()[QStringLiteral("data")].toObject()[QStringLiteral("uid")].toString().toUtf8();
    const QByteArray t
        = signIn.json()[QStringLiteral("data")].toObject()[QStringLiteral("token")].toString().toUtf8();
    // Top-level categories come from pid 0; at least two are expected.
    const QJsonArray tops
        = request(api(QStringLiteral("/?m=cate&a=getList")), { { "cuid", uid }, { "pid", "0" } })
              .json()[QStringLiteral("data")]
              .toArray();
    QVERIFY(tops.size() >= 2);
    const QByteArray topId = tops[0].toObject()[QStringLiteral("id")].toVariant().toString().toUtf8();
    const QJsonArray subs
        = request(api(QStringLiteral("/?m=cate&a=getList")), { { "cuid", uid }, { "pid", topId } })
              .json()[QStringLiteral("data")]
              .toArray();
    QVERIFY(!subs.isEmpty());
    // Each sub-category's pid equals its parent's id, compared as text because either side may be
    // a JSON number.
    QCOMPARE(subs[0].toObject()[QStringLiteral("pid")].toVariant().toString(), QString::fromUtf8(topId));

    // One page of the hot list, 50 items per page, filtered by category id, where 0 means all.
    const auto page = [&](const QByteArray& no, const QByteArray& cid) {
        return request(api(QStringLiteral("/?m=file&a=hot")),
            { { "cuid", uid }, { "page_no", no }, { "page_size", "50" }, { "cid", cid } })
            .json()[QStringLiteral("data")]
            .toObject();
    };
    const QJsonObject first = page("1", "0");
    const QJsonObject second = page("2", "0");
    // The first page gives "total" as a number and later pages give it as a string; both forms are
    // pinned here.
    QVERIFY(first[QStringLiteral("total")].isDouble());
    QVERIFY(second[QStringLiteral("total")].isString());
    // At least 120 items, so the list spans several pages and page 1 is full at 50.
    QVERIFY(first[QStringLiteral("total")].toInt() >= 120);
    QCOMPARE(first[QStringLiteral("items")].toArray().size(), 50);
    // Filtering by one top category gives some items, but fewer than the whole catalogue.
    const int inTop = page("1", topId)[QStringLiteral("total")].toInt();
    QVERIFY(inTop > 0 && inTop < first[QStringLiteral("total")].toInt());
    // An unknown cuid is refused with 702 and an unknown category with 902.
    QCOMPARE(request(api(QStringLiteral("/?m=file&a=hot")),
                 { { "cuid", "987654" }, { "page_no", "1" }, { "page_size", "50" }, { "cid", "0" } })
                 .errCode(),
        702);
    QCOMPARE(request(api(QStringLiteral("/?m=file&a=hot")),
                 { { "cuid", uid }, { "page_no", "1" }, { "page_size", "50" }, { "cid", "777" } })
                 .errCode(),
        902);

    const QJsonObject item = first[QStringLiteral("items")].toArray()[0].toObject();
    const QByteArray hotId = item[QStringLiteral("id")].toString().toUtf8();
    // Saving a catalogue file makes a copy with a new id in the caller's box; saving the same file
    // again is refused with 4.
    const Reply saved = request(
        api(QStringLiteral("/?m=file&a=save_file_to_my_box")), { { "token", t }, { "fid", hotId } });
    QCOMPARE(saved.errCode(), 0);
    const QString copyId = saved.json()[QStringLiteral("data")].toObject()[QStringLiteral("fid")].toString();
    QVERIFY(copyId != QString::fromUtf8(hotId));
    QCOMPARE(
        request(api(QStringLiteral("/?m=file&a=save_file_to_my_box")), { { "token", t }, { "fid", hotId } })
            .errCode(),
        4);

    // The copy and the catalogue entry read the same bytes.
    const auto fetch = [&](const QString& path, const Fields& fields) {
        const QString url = request(api(path), fields)
                                .json()[QStringLiteral("data")]
                                .toObject()[QStringLiteral("s3_url")]
                                .toString();
        return request(url, {}, {}, {}, {}, false).body;
    };
    const QByteArray mine
        = fetch(QStringLiteral("/?m=file&a=get_file_info"), { { "token", t }, { "fid", copyId.toUtf8() } });
    // The anonymous look-up needs the owner's uid, taken from the item's vuid.
    const QByteArray theirs = fetch(QStringLiteral("/?m=file&a=get_file_info_anon"),
        { { "token", t }, { "uid", item[QStringLiteral("vuid")].toString().toUtf8() }, { "fid", hotId } });
    // The catalogue gives the size as text; the copy's body must have that length and the same
    // bytes as the original.
    QCOMPARE(mine.size(), item[QStringLiteral("size")].toString().toInt());
    QVERIFY(mine == theirs);
    // Another user's private file stays private.
    const QJsonObject plainFile = findInTree(QStringLiteral("plain"), QStringLiteral("\\plain.txt"));
    QCOMPARE(request(api(QStringLiteral("/?m=file&a=get_file_info_anon")),
                 { { "token", t }, { "uid", "2" },
                     { "fid", plainFile[QStringLiteral("id")].toString().toUtf8() } })
                 .errCode(),
        900);
}

void TestLocalService::microblogProxy_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("errorCode");
    // Weights as the rows require: each U+4E2D counts 2, so 140 of them count 280 and post. One
    // more Latin letter makes 281 and is refused with 400. 280 Latin letters count 280. U+9FA6
    // counts 1, so 139 × 2 + 2 = 280 posts.
    const QString han140(140, QChar(0x4E2D));
    QTest::newRow("weight 280 posts") << "demo"
                                      << "demo123" << han140 << QString();
    QTest::newRow("weight 281 refused") << "demo"
                                        << "demo123" << (han140 + QLatin1Char('a')) << "400";
    QTest::newRow("280 latin letters post") << "demo"
                                            << "demo123" << QString(280, QLatin1Char('a')) << QString();
    QTest::newRow("U+9FA6 weighs 1") << "demo"
                                     << "demo123" << (QString(139, QChar(0x4E2D)) + QString(2, QChar(0x9FA6)))
                                     << QString();
    // A plain account is refused with 403 and a wrong password with 401.
    QTest::newRow("plain account") << "plain"
                                   << "plain123"
                                   << "hello"
                                   << "403";
    QTest::newRow("wrong password") << "demo"
                                    << "bad"
                                    << "hello"
                                    << "401";
}

void TestLocalService::microblogProxy()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, status);
    QFETCH(QString, errorCode);
    // The microblog actions are reached over HTTPS under /chirpa/ with the source value sent
    // unchanged.
    const QString base = QStringLiteral("https://") + m_svc.httpsHost() + QStringLiteral("/chirpa/?m=");
    // The account's name and password, joined by a colon, go to request() as its credentials
    // argument, not as form fields.
    const QString auth = user + QLatin1Char(':') + password;
    // The admin list of statuses is counted before the call, since only an accepted post may add
    // one.
    const int before = m_svc.admin(QStringLiteral("statuses"))[QStringLiteral("items")].toArray().size();
    const Reply r = request(base + QStringLiteral("statuses&a=update&source=2904318865"),
        { { "status", status.toUtf8() } }, {}, m_svc.caCertPath(), auth);
    QCOMPARE(r.rc, CURLE_OK);
    const QJsonObject o = r.json();
    // error_code comes as a string; on success it is missing, which converts to the empty string
    // these rows expect.
    QCOMPARE(o.value(QStringLiteral("error_code")).toString(), errorCode);
    const QJsonArray after = m_svc.admin(QStringLiteral("statuses"))[QStringLiteral("items")].toArray();
    QCOMPARE(after.size(), before + (errorCode.isEmpty() ? 1 : 0));
    if (errorCode.isEmpty()) {
        QCOMPARE(after.last().toObject()[QStringLiteral("text")].toString(), status);
        // The profile of a successful poster has a screen name and an image address; the image
        // must start with the PNG signature bytes.
        const QJsonObject profile = request(base + QStringLiteral("users&a=show_profile&source=2904318865"),
            {}, {}, m_svc.caCertPath(), auth, false)
                                        .json();
        QVERIFY(!profile[QStringLiteral("screen_name")].toString().isEmpty());
        const Reply picture
            = request(profile[QStringLiteral("profile_image_url")].toString(), {}, {}, {}, {}, false);
        QCOMPARE(picture.status, 200L);
        QVERIFY(picture.body.startsWith("\x89PNG"));
    }
}

void TestLocalService::sharingLinksAndOutbox()
{
    const QByteArray t = token().toUtf8();
    const QByteArray fid = findInTree(QStringLiteral("demo"), QStringLiteral("\\文档\\readme.txt"))
                               .value(QStringLiteral("id"))
                               .toString()
                               .toUtf8();
    const QByteArray folder = findInTree(QStringLiteral("demo"), QStringLiteral("\\文档"))
                                  .value(QStringLiteral("id"))
                                  .toString()
                                  .toUtf8();
    // share_file gives a chirpa_url on the API host under /s/, whose page is served without a
    // token and names the file.
    const Reply share
        = request(api(QStringLiteral("/?m=file&a=share_file")), { { "token", t }, { "fid", fid } });
    QCOMPARE(share.errCode(), 0);
    const QString link
        = share.json()[QStringLiteral("data")].toObject()[QStringLiteral("chirpa_url")].toString();
    QVERIFY(link.startsWith(api(QStringLiteral("/s/"))));
    const Reply page = request(link, {}, {}, {}, {}, false);
    QCOMPARE(page.status, 200L);
    QVERIFY(page.body.contains("readme.txt"));
    // Folders are not shared.
    QCOMPARE(request(api(QStringLiteral("/?m=file&a=share_file")), { { "token", t }, { "fid", folder } })
                 .errCode(),
        900);

    // The admin outbox is counted before the calls, since only the valid address may add a
    // message.
    const int before = m_svc.admin(QStringLiteral("outbox"))[QStringLiteral("items")].toArray().size();
    const QString mail = QStringLiteral("/index.php?m=file&a=email_share_file");
    QCOMPARE(request(api(mail), { { "token", t }, { "fid", fid }, { "to_email", "friend@example.com" } })
                 .errCode(),
        0);
    // Text that is no address is refused with 14, and so is a valid address followed by a newline
    // and a Bcc line.
    QCOMPARE(
        request(api(mail), { { "token", t }, { "fid", fid }, { "to_email", "not an address" } }).errCode(),
        14);
    QCOMPARE(
        request(api(mail), { { "token", t }, { "fid", fid }, { "to_email", "a@b.c\nBcc: x@y.z" } }).errCode(),
        14);
    // The one new outbox entry holds the valid address and the same link share_file gave.
    const QJsonArray outbox = m_svc.admin(QStringLiteral("outbox"))[QStringLiteral("items")].toArray();
    QCOMPARE(outbox.size(), before + 1);
    QCOMPARE(outbox.last().toObject()[QStringLiteral("to_email")].toString(),
        QStringLiteral("friend@example.com"));
    QCOMPARE(outbox.last().toObject()[QStringLiteral("link")].toString(), link);
}

void TestLocalService::updateHostServesItsFolder()
{
    // The list is written into the fixture's update folder; the service serves that folder's files
    // at the API host's "//name" path.
    QByteArray list = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<UpdateList Version=\"1.0.0.2\"/>\n";
    QFile f(QDir(m_svc.updateDir()).filePath(QStringLiteral("KedloPCLitUpDateList.xml")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(list);
    f.close();
    // The file comes back byte for byte.
    const Reply got = request(api(QStringLiteral("//KedloPCLitUpDateList.xml")), {}, {}, {}, {}, false);
    QCOMPARE(got.status, 200L);
    QVERIFY(got.body == list);
    // A missing file, and encoded "../" paths to files next to the update folder, are all answered
    // with 404.
    QCOMPARE(request(api(QStringLiteral("//missing.exe")), {}, {}, {}, {}, false).status, 404L);
    QCOMPARE(request(api(QStringLiteral("//..%2Fkeldo.sqlite")), {}, {}, {}, {}, false).status, 404L);
    QCOMPARE(request(api(QStringLiteral("//..%2Fadmin.token")), {}, {}, {}, {}, false).status, 404L);
}

void TestLocalService::concurrentUploadsLoseNothing()
{
    // A fresh account, so counts of live files, bin entries and used bytes come from this slot
    // alone.
    QVERIFY(m_svc.addAccount(QStringLiteral("racer"), QStringLiteral("pw"), false));
    const QString tok = token("racer", "pw", false);
    // Eight local files with distinct sizes (200000 + i) and distinct fill bytes, so each upload
    // is told apart by its content.
    const int n = 8;
    QVector<QString> locals;
    for (int i = 0; i < n; ++i) {
        locals.append(m_tmp.filePath(QStringLiteral("race%1.bin").arg(i)));
        QFile f(locals.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000 + i, char('a' + i)));
    }
    // Eight uploads of the same name at once: one stays, seven go to the bin.
    QVector<Reply> replies(n);
    // Each thread writes only its own slot of replies, which was sized in advance so it never
    // reallocates; the joins come before any slot is read.
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            replies[i] = upload(tok, locals[i], QStringLiteral("0"), "rename", QStringLiteral("race.bin"));
        });
    for (auto& t : threads)
        t.join();
    QSet<QString> ids;
    for (const Reply& r : replies) {
        QCOMPARE(r.errCode(), 0);
        ids.insert(r.json()[QStringLiteral("data")].toObject()[QStringLiteral("fid")].toString());
    }
    // Eight distinct ids: every upload was recorded, one stays live and seven are in the bin.
    QCOMPARE(ids.size(), n);
    QCOMPARE(m_svc.listTree(QStringLiteral("racer")).size(), 1);
    QCOMPARE(m_svc.recycleEntries(QStringLiteral("racer")).size(), n - 1);
    const QJsonObject account
        = m_svc.admin(QStringLiteral("account"), { { QStringLiteral("user"), QStringLiteral("racer") } });
    // Used bytes count every body, binned ones included: 8 × 200000 + (0 + 1 + … + 7) = 1600028.
    qint64 total = 0;
    for (int i = 0; i < n; ++i)
        total += 200000 + i;
    QCOMPARE(qint64(account[QStringLiteral("used")].toDouble()), total);
}

void TestLocalService::commandLineWhileRunning()
{
    // A second process of the service adds a plain account with quota 5000 to the same data folder
    // while the first one runs; the new account can sign in at once.
    QProcess add;
    add.start(LocalServiceFixture::serviceExecutable(),
        { QStringLiteral("--data"), m_svc.dataDir(), QStringLiteral("--add-account"),
            QStringLiteral("cli_user"), QStringLiteral("cli_pw"), QStringLiteral("--plain"),
            QStringLiteral("--quota"), QStringLiteral("5000") });
    QVERIFY(add.waitForFinished(10000));
    QCOMPARE(add.exitCode(), 0);
    QVERIFY(!token("cli_user", "cli_pw", false).isEmpty());
    // The running service's admin interface still answers.
    const QJsonObject account
        = m_svc.admin(QStringLiteral("account"), { { QStringLiteral("user"), QStringLiteral("cli_user") } });
    QVERIFY2(account[QStringLiteral("ok")].toBool(), qPrintable(m_svc.lastError()));
    QCOMPARE(account[QStringLiteral("quota")].toInt(), 5000);

    // --write-deploy run as a separate process writes an ini whose ApiHost matches the running
    // service's host.
    const QString ini = m_tmp.filePath(QStringLiteral("cli/KeldoDeploy.ini"));
    QProcess deploy;
    deploy.start(LocalServiceFixture::serviceExecutable(),
        { QStringLiteral("--data"), m_svc.dataDir(), QStringLiteral("--write-deploy"), ini });
    QVERIFY(deploy.waitForFinished(10000));
    QCOMPARE(deploy.exitCode(), 0);
    QCOMPARE(
        QSettings(ini, QSettings::IniFormat).value(QStringLiteral("ApiHost")).toString(), m_svc.httpHost());

    // A second service on the same folder refuses to start.
    QProcess second;
    // Port 0 for both listeners, so a refusal cannot come from a port in use; the exit code must
    // be 1 and the running instance must keep going.
    second.start(LocalServiceFixture::serviceExecutable(),
        { QStringLiteral("--data"), m_svc.dataDir(), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0") });
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(m_svc.isRunning());
}

void TestLocalService::usageGoesWhereAsked_data()
{
    // Each row gives the arguments, the exit code, and whether usage goes to stdout.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::newRow("--help") << QStringList { "--help" } << 0 << true;
    QTest::newRow("-h") << QStringList { "-h" } << 0 << true;
    // @DATA@ is replaced with a per-row folder path that does not exist.
    QTest::newRow("--help after a data folder") << QStringList { "--data", "@DATA@", "--help" } << 0 << true;
    // Bad command lines exit with 2 and write usage to stderr; help exits with 0 and writes it to
    // stdout.
    QTest::newRow("unknown option") << QStringList { "--data", "@DATA@", "--bogus" } << 2 << false;
    QTest::newRow("port out of range")
        << QStringList { "--data", "@DATA@", "--http-port", "70000" } << 2 << false;
    QTest::newRow("no data folder") << QStringList {} << 2 << false;
}

void TestLocalService::usageGoesWhereAsked()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    // A folder nobody made: asking for help or a refused command line must not create it.
    const QString data = m_tmp.filePath(QStringLiteral("usage-%1").arg(QTest::currentDataTag()));
    args.replaceInStrings(QStringLiteral("@DATA@"), data);
    QProcess p;
    p.start(LocalServiceFixture::serviceExecutable(), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // Picks the stream that must hold usage and the one that must stay empty.
    const QByteArray& usage = onStdout ? out : err;
    const QByteArray& other = onStdout ? err : out;
    // Usage either opens the output or follows an error line on a line of its own.
    QVERIFY2(usage.startsWith("usage: KeldoLocalService --data DIR") || usage.contains("\nusage: "),
        usage.constData());
    QVERIFY(usage.contains("--seed-demo"));
    QVERIFY2(other.isEmpty(), other.constData());
    // Neither help nor a refused command line may create the data folder.
    QVERIFY(!QFileInfo::exists(data));
}

void TestLocalService::faultsAndCounters()
{
    // The token is taken before the reset, so only the sign-in after it is counted.
    const QString tok = token();
    QVERIFY(m_svc.resetCounters());
    QCOMPARE(m_svc.counter(QStringLiteral("auth.get_token")), 0);
    QVERIFY(!token().isEmpty());
    // One sign-in counts one get_token and one get_now_time, because signInAs reads the clock
    // first.
    QCOMPARE(m_svc.counter(QStringLiteral("auth.get_token")), 1);
    QCOMPARE(m_svc.counter(QStringLiteral("get_now_time")), 1);

    const Fields list { { "token", tok.toUtf8() }, { "dir_id", "0" } };
    const QString listUrl = api(QStringLiteral("/index.php?m=dir&a=getlist"));
    // Two one-shot faults queued on the same action are used in order: first a 702, then HTTP 500,
    // then a normal answer. The counter counts all three calls, faulted ones included.
    QVERIFY(m_svc.injectFault(QStringLiteral("dir.getlist"),
        { { QStringLiteral("count"), 1 }, { QStringLiteral("err_code"), 702 } }));
    QVERIFY(m_svc.injectFault(QStringLiteral("dir.getlist"),
        { { QStringLiteral("count"), 1 }, { QStringLiteral("http_status"), 500 } }));
    QCOMPARE(request(listUrl, list).errCode(), 702);
    QCOMPARE(request(listUrl, list).status, 500L);
    QCOMPARE(request(listUrl, list).errCode(), 0);
    QCOMPARE(m_svc.counter(QStringLiteral("dir.getlist")), 3);

    // A download cut short, then a whole one.
    const QJsonObject zip = findInTree(QStringLiteral("demo"), QStringLiteral("\\安装包.zip"));
    const QString url = request(api(QStringLiteral("/?m=file&a=get_file_info")),
        { { "token", tok.toUtf8() }, { "fid", zip[QStringLiteral("id")].toString().toUtf8() } })
                            .json()[QStringLiteral("data")]
                            .toObject()[QStringLiteral("s3_url")]
                            .toString();
    // The next download drops after 100000 bytes: curl reports an error and at most that much
    // arrives. The fault is then used up, so the retry is complete.
    QVERIFY(m_svc.injectFault(QStringLiteral("store.download"),
        { { QStringLiteral("count"), 1 }, { QStringLiteral("drop_after_bytes"), 100000 } }));
    const Reply cut = request(url, {}, {}, {}, {}, false);
    QVERIFY(cut.rc != CURLE_OK);
    QVERIFY(cut.body.size() <= 100000);
    const Reply whole = request(url, {}, {}, {}, {}, false);
    QCOMPARE(whole.rc, CURLE_OK);
    QCOMPARE(whole.body.size(), 5000000);

    // An upload whose connection drops records nothing.
    const int filesBefore = m_svc.listTree(QStringLiteral("demo")).size();
    const QString local = m_tmp.filePath(QStringLiteral("dropped.bin"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300000, 'd'));
    f.close();
    // The next store upload drops after 50000 bytes: no HTTP status (0), a curl error, and no tree
    // change. The retry succeeds once the fault is used up.
    QVERIFY(m_svc.injectFault(QStringLiteral("store.upload"),
        { { QStringLiteral("count"), 1 }, { QStringLiteral("drop_after_bytes"), 50000 } }));
    const Reply dropped = upload(tok, local, QStringLiteral("0"));
    QCOMPARE(dropped.status, 0L);
    QVERIFY(dropped.rc != CURLE_OK);
    QCOMPARE(m_svc.listTree(QStringLiteral("demo")).size(), filesBefore);
    QCOMPARE(upload(tok, local, QStringLiteral("0")).errCode(), 0);

    // A verbatim body, e.g. the clock as a JSON string.
    QVERIFY(m_svc.injectFault(QStringLiteral("get_now_time"),
        { { QStringLiteral("count"), 1 }, { QStringLiteral("body"), QStringLiteral("\"1234\"") } }));
    QCOMPARE(
        request(api(QStringLiteral("/?a=get_now_time")), {}, {}, {}, {}, false).body, QByteArray("\"1234\""));
    QVERIFY(request(api(QStringLiteral("/?a=get_now_time")), {}, {}, {}, {}, false).body.toLongLong()
        > 1000000000);

    // A count of 0 and a misspelt key are both refused. clearFaults leaves nothing queued for the
    // slots that follow.
    QVERIFY(!m_svc.injectFault(QStringLiteral("dir.getlist"), { { QStringLiteral("count"), 0 } }));
    QVERIFY(!m_svc.injectFault(QStringLiteral("dir.getlist"), { { QStringLiteral("err_cod"), 5 } }));
    QVERIFY(m_svc.clearFaults());
}

void TestLocalService::crashMidUploadLosesNothing()
{
    const QString tok = token();
    const QJsonArray tree = m_svc.listTree(QStringLiteral("demo"));
    const QString local = m_tmp.filePath(QStringLiteral("interrupted.bin"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000000, 'i'));
    f.close();
    // A slow upload, and the service dies in the middle of it.
    QVERIFY(m_svc.injectFault(QStringLiteral("store.upload"),
        { { QStringLiteral("count"), 1 }, { QStringLiteral("rate_bytes_per_s"), 1000000 } }));
    Reply interrupted;
    // interrupted is written on the thread and read only after the join.
    std::thread uploader([&] { interrupted = upload(tok, local, QStringLiteral("0")); });
    const QDir parts(QDir(m_svc.dataDir()).filePath(QStringLiteral("blobs/tmp")));
    // Waits up to five seconds for the part file to appear in blobs/tmp, which proves the upload
    // is under way.
    QTRY_VERIFY_WITH_TIMEOUT(!parts.entryList(QDir::Files).isEmpty(), 5000);
    // The service is killed mid-upload; the uploader then gets a transport error.
    m_svc.crash();
    uploader.join();
    QVERIFY(interrupted.rc != CURLE_OK);

    // After a restart the part file is gone, the tree is unchanged, and the old token still
    // uploads.
    QVERIFY2(m_svc.restart(), qPrintable(m_svc.lastError()));
    QVERIFY(parts.entryList(QDir::Files).isEmpty());
    QCOMPARE(m_svc.listTree(QStringLiteral("demo")), tree);
    QCOMPARE(upload(tok, local, QStringLiteral("0")).errCode(), 0);
}

void TestLocalService::restartKeepsAllData()
{
    const QString tok = token();
    const QString local = m_tmp.filePath(QStringLiteral("survivor.bin"));
    QByteArray content;
    // 70000 bytes of the pattern i × 7 truncated to a byte, so it repeats every 256 bytes.
    for (int i = 0; i < 70000; ++i)
        content.append(char(i * 7));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const Reply back = upload(tok, local, QStringLiteral("0"));
    QCOMPARE(back.errCode(), 0);
    const QString fid = back.json()[QStringLiteral("data")].toObject()[QStringLiteral("fid")].toString();
    const QJsonArray tree = m_svc.listTree(QStringLiteral("demo"));
    const QJsonArray bin = m_svc.recycleEntries(QStringLiteral("demo"));

    // The tree and bin snapshots taken before the restart must compare equal afterwards.
    QVERIFY2(m_svc.restart(), qPrintable(m_svc.lastError()));
    QCOMPARE(m_svc.listTree(QStringLiteral("demo")), tree);
    QCOMPARE(m_svc.recycleEntries(QStringLiteral("demo")), bin);
    // The token and the body survive too.
    const Reply info = request(api(QStringLiteral("/?m=file&a=get_file_info")),
        { { "token", tok.toUtf8() }, { "fid", fid.toUtf8() } });
    QCOMPARE(info.errCode(), 0);
    const Reply body
        = request(info.json()[QStringLiteral("data")].toObject()[QStringLiteral("s3_url")].toString(), {}, {},
            {}, {}, false);
    QVERIFY(body.body == content);

    // The deployment file points at the running instance.
    const QString ini = m_tmp.filePath(QStringLiteral("KeldoDeploy.ini"));
    // The fixture writes the ini; its hosts and CA path must match the running instance.
    QVERIFY(m_svc.writeDeployIni(ini));
    QSettings deploy(ini, QSettings::IniFormat);
    QCOMPARE(deploy.value(QStringLiteral("ApiHost")).toString(), m_svc.httpHost());
    QCOMPARE(deploy.value(QStringLiteral("SecureApiHost")).toString(), m_svc.httpsHost());
    QCOMPARE(deploy.value(QStringLiteral("CaBundle")).toString(), m_svc.caCertPath());
    // "localhost" is used in place of httpsHost, so the certificate must also be valid for that
    // name under the ini's CA bundle. Only the transport result is checked; the incomplete sign-in
    // body does not matter.
    QCOMPARE(request(QStringLiteral("https://localhost:%1/?m=auth&a=get_token").arg(m_svc.httpsPort()),
                 { { "account", "demo" } }, {}, deploy.value(QStringLiteral("CaBundle")).toString())
                 .rc,
        CURLE_OK);
}

void TestLocalService::repliesLeaveWithoutDelay_data()
{
    // The check runs on the plain listener and on the TLS listener.
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// With Nagle's algorithm on the service's sockets, every reply on a kept
// connection waited for a delayed acknowledgement.
void TestLocalService::repliesLeaveWithoutDelay()
{
    QFETCH(bool, tls);
    // The clock action is used because it needs no token and gives a small reply.
    const QByteArray url = (tls ? QStringLiteral("https://") + m_svc.httpsHost()
                                : QStringLiteral("http://") + m_svc.httpHost())
                               .toUtf8()
        + "/?a=get_now_time";
    // The CA file is needed for the TLS row and is unused on plain HTTP.
    const QByteArray ca = QFile::encodeName(m_svc.caCertPath());
    QByteArray body;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    // A proxy would make the socket's peer the proxy and not the service; "*" turns proxies off
    // for every host.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // The reply proves the service has taken the connection in hand; the
    // handle keeps it open for the look-up.
    QCOMPARE(curl_easy_perform(h), CURLE_OK);
    // CURLINFO_ACTIVESOCKET gives the connection the handle still keeps open after the transfer.
    curl_socket_t fd = CURL_SOCKET_BAD;
    QCOMPARE(curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &fd), CURLE_OK);
    QVERIFY(fd != CURL_SOCKET_BAD);
    // The look-up must happen before curl_easy_cleanup, which closes the connection. The
    // comparison comes after cleanup, so a failing QCOMPARE does not leave the handle behind.
    const int noDelay = serviceNoDelay(m_svc.processId(), int(fd));
    curl_easy_cleanup(h);
    QCOMPARE(noDelay, 1);
}

// Runs the tests with no GUI application; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_localservice.moc"
