// The protocol client against a real local service: sign-in, the reply
// envelope and re-login, listing, folder and file changes, recycle bin,
// catalogue, sharing, microblog and proxy calls.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tst_api_env.h"

namespace {

// Lets the system pick a free loopback port by listening on port 0, then closes the server, so
// right after the call nothing listens there; tests use it both as a port that refuses connections
// and as the port a TinyProxy then binds.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A tinyproxy of its own for one test, optionally demanding basic authentication.
class TinyProxy {
public:
    // Writes a tinyproxy config for loopback only, starts tinyproxy on it and waits until the port
    // accepts connections. Returns false if the config cannot be written, the process does not
    // start within 5 s or the port never opens.
    bool start(const QString& folder, bool requireAuth)
    {
        port = closedPort();
        logPath = folder + QStringLiteral("/tinyproxy.log");
        // Open and authenticating proxies get separate config names, so two proxies started in the
        // same folder do not overwrite each other's config.
        const QString conf = folder + (requireAuth ? "/auth.conf" : "/open.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // The log goes to a file in the test folder so log() can later check which requests passed
        // through; QFile::encodeName turns the path into the local 8-bit form a config file takes.
        QByteArray text = "Port " + QByteArray::number(port)
            + "\nListen 127.0.0.1\nTimeout 30\n"
              "MaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Info\n"
              "LogFile \""
            + QFile::encodeName(logPath) + "\"\n";
        if (requireAuth)
            text += "BasicAuth keldo secret\n";
        f.write(text);
        f.close();
        // "-d" keeps tinyproxy in the foreground, so QProcess owns the process and the destructor
        // can stop it.
        process.start(QStringLiteral("tinyproxy"), { QStringLiteral("-d"), QStringLiteral("-c"), conf });
        if (!process.waitForStarted(5000))
            return false;
        // Up to 100 probes, each waiting at most 100 ms to connect and then 50 ms, give the proxy
        // roughly 15 s to open its port.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Returns an empty array when the log file cannot be opened, so a contains() check on it then
    // fails instead of passing.
    QByteArray log() const
    {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Asks tinyproxy to exit, gives it 3 s, and kills it if it is still running, so no proxy
    // outlives its test and holds the port.
    ~TinyProxy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    QProcess process;
    quint16 port = 0;
    QString logPath;
};

} // namespace

// Each test function runs against one shared service and client; cleanup() puts the faults, the
// clock, the proxy setting, the client's target and the signed-in account back after every test,
// so tests do not depend on their order.
class TestApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // On failure the message is the fixture's last error, for example why the service did not
        // start.
        QVERIFY2(env.setUp(), qPrintable(env.service.lastError()));
        // Placeholder-like text must reach the signature as typed.
        QVERIFY(env.service.addAccount("u%4%1", "p%2w%3", false));
    }

    // QtTest calls this after each test function and each data row. The sign-in at the end is
    // needed because rejected sign-ins and expired tokens leave the client with no usable token.
    void cleanup()
    {
        // Restored here as well as in the tests, because a failed QCOMPARE returns from a test
        // before its own restore line runs.
        KLApiClient::SetListingParallelism(KLApiClient::kDefaultListingParallelism);
        env.service.clearFaults();
        env.service.setClockOffset(0);
        AppSettings::instance().SetProxyType(0);
        env.pointClientAtService();
        env.useAccount(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword(), 0);
        if (api().Token().isEmpty())
            QCOMPARE(ApiTestEnv::signIn(), 0);
    }

    // ---- sign-in ----------------------------------------------------

    void signIn_data()
    {
        // "type" is passed to useAccount and chooses the sign-in kind: 0 (microblog) adds the
        // app_type field, 1 does not.
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("microblog account") << "demo"
                                           << "demo123" << 0 << true;
        QTest::newRow("plain account") << "plain"
                                       << "plain123" << 1 << true;
        QTest::newRow("wrong password") << "demo"
                                        << "demo124" << 0 << false;
        QTest::newRow("unknown account") << "nobody"
                                         << "x" << 1 << false;
        // The plain account exists but lacks microblog rights, so signing it in as type 0 must be
        // refused.
        QTest::newRow("plain account as microblog") << "plain"
                                                    << "plain123" << 0 << false;
        // Uses the account added in initTestCase; % followed by a digit would be replaced if the
        // client built the signature with QString::arg.
        QTest::newRow("placeholders in account and password") << "u%4%1"
                                                              << "p%2w%3" << 1 << true;
    }
    void signIn()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(int, type);
        QFETCH(bool, accepted);
        env.useAccount(account, password, type);
        // Account and password go to the client as local 8-bit bytes, the form GetToken takes.
        const int result = api().GetToken(account.toLocal8Bit(), password.toLocal8Bit());

        QStringList expectedFields { "account", "password", "appkey", "time", "signature" };
        if (type == 0)
            expectedFields << "app_type";
        // lastFields gives the field names the service recorded for the last request to that
        // action, in the order they were sent, so this checks both the set of fields and their
        // order.
        QCOMPARE(env.lastFields("auth.get_token"), expectedFields);
        if (accepted) {
            QCOMPARE(result, 0);
            // A usable token is exactly 32 lowercase hex characters.
            QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString(api().Token())).hasMatch());
            QVERIFY(!api().Uid().isEmpty());
            quint64 used = 0, total = 0;
            // The quota call only succeeds with the new token, so it proves the token the client
            // stored is accepted.
            QCOMPARE(api().GetQuota(used, total), 0);
        } else {
            // A refused sign-in gives the service's error code; NoReply would mean no usable reply
            // arrived, which is a different failure.
            QVERIFY(result != 0 && result != KLApiClient::NoReply);
            // After a refusal both token and uid are cleared, which is why cleanup() signs in
            // again.
            QVERIFY(api().Token().isEmpty());
            QVERIFY(api().Uid().isEmpty());
        }
    }

    void signInTimeStamp()
    {
        // Service clock ten days ahead: the stamp comes from the service.
        QVERIFY(env.service.setClockOffset(10 * 86400));
        qint64 serviceNow = 0;
        QCOMPARE(api().GetNowTime(serviceNow), 0);
        // Allows up to 60 s between the service's clock and the local one plus the offset.
        QVERIFY(qAbs(serviceNow - (QDateTime::currentSecsSinceEpoch() + 10 * 86400)) < 60);
        QCOMPARE(ApiTestEnv::signIn(), 0);

        // Service clock unreachable: the local clock is used, which this
        // service now refuses as too far from its own.
        QVERIFY(env.fault("get_now_time", { { "count", 1 }, { "http_status", 500 } }));
        qint64 untouched = -5;
        // NoReply, and the output keeps its earlier -5, since nothing usable arrived.
        QCOMPARE(api().GetNowTime(untouched), int(KLApiClient::NoReply));
        QCOMPARE(untouched, qint64(-5));
        // The fault is injected again because the GetNowTime call above used up the first one.
        QVERIFY(env.fault("get_now_time", { { "count", 1 }, { "http_status", 500 } }));
        // The sign-in falls back to the local clock, ten days behind the service's, so the service
        // refuses it with an error code, not NoReply.
        const int skewed = ApiTestEnv::signIn();
        QVERIFY(skewed != 0 && skewed != KLApiClient::NoReply);

        // Same outage with the clocks agreeing: the local clock is accepted.
        QVERIFY(env.service.setClockOffset(0));
        // With the offset back at 0 the local clock agrees with the service, so the fallback time
        // is accepted.
        QVERIFY(env.fault("get_now_time", { { "count", 1 }, { "http_status", 500 } }));
        QCOMPARE(ApiTestEnv::signIn(), 0);
    }

    // A reply that parses replaces token and uid; one that does not keeps them.
    void signInWithoutUsableReplyKeepsToken()
    {
        const QByteArray before = api().Token();
        // The reply is cut after 3 bytes, so it cannot be parsed as JSON.
        QVERIFY(env.fault("auth.get_token", { { "count", 1 }, { "drop_after_bytes", 3 } }));
        QCOMPARE(ApiTestEnv::signIn(), int(KLApiClient::NoReply));
        QCOMPARE(api().Token(), before);
    }

    // The self-signed service is trusted only through the deployment's CA
    // bundle: without it the sign-in and the microblog calls are refused.
    void tlsIsVerified()
    {
        const QByteArray before = api().Token();
        // With no CA bundle set the self-signed certificate cannot be verified, so every TLS call
        // below fails before a reply is read.
        DeployConfig::instance().setCaBundle(QString());
        QCOMPARE(ApiTestEnv::signIn(), int(KLApiClient::NoReply));
        QCOMPARE(api().Token(), before);
        // Set to "keep" so the test can see that a failed call leaves its outputs unwritten.
        QString screen = "keep", picture = "keep";
        QCOMPARE(api().ShowProfile(
                     LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword(), screen, picture),
            int(KLApiClient::NoReply));
        QCOMPARE(screen, QString("keep"));
        QCOMPARE(api().UpdateStatus(
                     LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword(), "not sent"),
            int(KLApiClient::NoReply));
    }

    // Sign-ins replacing the token while other threads read it for their calls.
    void tokenReplacedWhileInUse()
    {
        // Atomics because three reader threads and this thread touch these values at the same
        // time.
        std::atomic<int> failures { 0 };
        std::atomic<bool> stop { false };
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i) {
            // Each reader loops on a quota call until told to stop; any non-zero result, for
            // example from a token read while a sign-in replaces it, counts as a failure.
            readers.emplace_back([&] {
                while (!stop) {
                    quint64 used = 0, total = 0;
                    if (api().GetQuota(used, total) != 0)
                        ++failures;
                }
            });
        }
        // Thirty sign-ins each replace the token while the readers keep using it.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(ApiTestEnv::signIn(), 0);
        stop = true;
        // Joined before failures is read and before the captured locals go out of scope.
        for (std::thread& t : readers)
            t.join();
        QCOMPARE(failures.load(), 0);
        // After all replacements the stored token is still a complete 32-character hex value.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString(api().Token())).hasMatch());
    }

    // ---- envelope and re-login ---------------------------------------

    void reLoginOn702_data()
    {
        // "reLogin" says whether a 702 reply to that action makes the client sign in again; the
        // last four rows expect no re-sign-in.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("reLogin");
        QTest::newRow("GetQuota") << "GetQuota"
                                  << "file.get_quota" << true;
        QTest::newRow("GetDirList") << "GetDirList"
                                    << "dir.getlist" << true;
        QTest::newRow("RenameDir") << "RenameDir"
                                   << "dir.rename_dir" << true;
        QTest::newRow("DeleteFile") << "DeleteFile"
                                    << "file.delete_file" << true;
        QTest::newRow("GetFileInfo") << "GetFileInfo"
                                     << "file.get_file_info" << true;
        QTest::newRow("ShareFile") << "ShareFile"
                                   << "file.share_file" << true;
        QTest::newRow("GetCateList") << "GetCateList"
                                     << "cate.getList" << true;
        QTest::newRow("GetHotFiles") << "GetHotFiles"
                                     << "file.hot" << true;
        QTest::newRow("RecycleDeleteDir") << "RecycleDeleteDir"
                                          << "recycle.delete_dir" << true;
        QTest::newRow("RestoreFile") << "RestoreFile"
                                     << "recycle.restore_file" << true;
        QTest::newRow("GetRecycleList") << "GetRecycleList"
                                        << "recycle.get_list" << false;
        QTest::newRow("RecycleDeleteFile") << "RecycleDeleteFile"
                                           << "recycle.delete_file" << false;
        QTest::newRow("TruncateRecycle") << "TruncateRecycle"
                                         << "recycle.truncate_recycle" << false;
        QTest::newRow("UploadSign") << "UploadSign"
                                    << "file.upload_sign" << false;
    }
    void reLoginOn702()
    {
        QFETCH(QString, operation);
        QFETCH(QString, action);
        QFETCH(bool, reLogin);
        // Counters start from zero, so the counts below cover only this operation.
        QVERIFY(env.service.resetCounters());
        // Only the first request to the action gets err_code 702, the code the client reports as
        // TokenRejected.
        QVERIFY(env.fault(action, { { "count", 1 }, { "err_code", 702 } }));
        // runOperation sends the operation with placeholder ids; the injected reply decides the
        // result whatever the ids are.
        QCOMPARE(runOperation(operation), int(KLApiClient::TokenRejected));
        QCOMPARE(env.service.counter("auth.get_token"), reLogin ? 1 : 0);
        QCOMPARE(env.service.counter(action), 1); // the failed request is not repeated
    }

    void expiredTokenIsRenewedOnce()
    {
        const QByteArray old = api().Token();
        // Every token the service issued so far stops being accepted, as if it had timed out.
        QVERIFY(env.service.expireAllTokens());
        QVERIFY(env.service.resetCounters());
        // Set to 1 so the test can see that the rejected call still wrote them.
        quint64 used = 1, total = 1;
        // The first call is rejected and triggers one sign-in; the call itself is not repeated, so
        // it still reports TokenRejected.
        QCOMPARE(api().GetQuota(used, total), int(KLApiClient::TokenRejected));
        // The rejection parsed, so the (absent) figures were still read.
        QCOMPARE(used, quint64(0));
        QCOMPARE(total, quint64(0));
        QCOMPARE(env.service.counter("auth.get_token"), 1);
        QVERIFY(api().Token() != old);
        // The next call uses the renewed token and succeeds.
        QCOMPARE(api().GetQuota(used, total), 0);
        QVERIFY(total > 0);
    }

    void unusableReplies_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        // The reply is cut after 8 bytes: it starts to arrive but cannot be parsed.
        QTest::newRow("truncated body") << QJsonObject { { "count", 1 }, { "drop_after_bytes", 8 } };
        // The connection closes before any byte of the body.
        QTest::newRow("empty body") << QJsonObject { { "count", 1 }, { "drop_after_bytes", 0 } };
    }
    void unusableReplies()
    {
        QFETCH(QJsonObject, fault);
        QVERIFY(env.fault("file.get_quota", fault));
        // Set to 11 and 12 so the test can see that a reply that does not parse writes nothing.
        quint64 used = 11, total = 12;
        QCOMPARE(api().GetQuota(used, total), int(KLApiClient::NoReply));
        QCOMPARE(used, quint64(11));
        QCOMPARE(total, quint64(12));
    }

    void nothingListening()
    {
        // Points the client at a loopback port nobody listens on, so the connection is refused.
        DeployConfig::instance().setApiHost(QStringLiteral("127.0.0.1:%1").arg(closedPort()));
        QString url = "kept";
        // The file id "1" does not matter: the request never reaches a service.
        QCOMPARE(api().ShareFile("1", url), int(KLApiClient::NoReply));
        QCOMPARE(url, QString("kept"));
    }

    // Only the status query's success counts, not the status: a JSON error
    // page with status 500 yields its err_code.
    void errorStatusWithJsonBody()
    {
        // The service answers with HTTP status 500 but still sends its JSON reply, so the client
        // reports the err_code from the body.
        QVERIFY(env.fault("file.get_quota", { { "count", 1 }, { "http_status", 500 } }));
        quint64 used = 0, total = 0;
        const int result = api().GetQuota(used, total);
        QVERIFY(result != 0 && result != KLApiClient::NoReply);
    }

    // ---- listing ------------------------------------------------------

    void wholeTreeMatchesService()
    {
        FileInfoMap items;
        ChildIdMap children;
        // The mutex is passed for the children map; the walk starts at the root id "0".
        QMutex childLock;
        QCOMPARE(api().GetDirList("0", items, children, &childLock), 0);

        // The service's own view of the demo account's tree, used as the expected result.
        const QJsonArray tree = env.service.listTree(LocalServiceFixture::demoUser());
        // More than five entries shows that the demo data was seeded.
        QVERIFY(tree.size() > 5);
        QCOMPARE(items.size(), tree.size());
        bool evenFolder = false, oddFolder = false;
        for (const QJsonValue& v : tree) {
            const QJsonObject e = v.toObject();
            const QString id = e.value("id").toString();
            QVERIFY2(items.contains(id), qPrintable(id));
            const FileInfo& info = items[id];
            QCOMPARE(info.name, e.value("name").toString());
            QCOMPARE(info.parentId, e.value("pid").toString());
            QCOMPARE(info.isDir, e.value("is_dir").toBool());
            // The service's mtime may arrive as a number; it goes through QVariant to a 64-bit
            // integer before being compared with the client's ltime text.
            QCOMPARE(info.ltime, QString::number(e.value("mtime").toVariant().toLongLong()));
            if (info.isDir) {
                (id.toLongLong() % 2 ? oddFolder : evenFolder) = true;
                QVERIFY(info.sha1.isEmpty());
            } else {
                QCOMPARE(info.sha1, e.value("sha1").toString());
                QCOMPARE(info.length, QString::number(e.value("size").toVariant().toLongLong()));
            }
            // Every entry must appear among its parent's children.
            QVERIFY(children.value(info.parentId).contains(id));
        }
        // The service sends even folder ids as JSON numbers, odd ones as text.
        QVERIFY(evenFolder && oddFolder);
        int listed = 0;
        for (const QStringList& ids : children)
            listed += ids.size();
        // Every entry is in some child list and the totals match, so each id appears in exactly
        // one list, once.
        QCOMPARE(listed, tree.size());
    }

    void privateMessageFolderEndsListing()
    {
        // The folders get unique names because the tree belongs to the shared demo account.
        const QString top = env.addFolder("0", "cut-off test");
        const QString before = env.addFolder(top, "before");
        const QString inner = env.addFile(before, "inner.txt", "x");
        // A folder with this private-message name ends the listing of its parent: siblings after
        // it are not recorded.
        env.addFolder(top, QString::fromUtf8("啾啾私信文件"));
        env.addFolder(top, "after");
        env.addFile(top, "after.txt", "y");
        QVERIFY(!inner.isEmpty());

        FileInfoMap items;
        ChildIdMap children;
        QCOMPARE(api().GetDirList(top, items, children), 0);
        // Only "before", listed ahead of the private-message folder, is kept as a child of top;
        // the private-message folder, "after" and "after.txt" are dropped.
        QCOMPARE(children.value(top), QStringList { before });
        // The subtree of "before" is still walked, so inner.txt is recorded.
        QCOMPARE(QSet<QString>(items.keyBegin(), items.keyEnd()), (QSet<QString> { before, inner }));
    }

    void errorInSubFolderStopsWalk_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one listing at a time") << 1;
        QTest::newRow("several at once") << int(KLApiClient::kDefaultListingParallelism);
    }
    void errorInSubFolderStopsWalk()
    {
        QFETCH(int, parallel);
        QList<FileInfo> root;
        // A one-level listing of the root, in the service's order, used to find where the first
        // folder sits.
        QCOMPARE(api().ListFolder("0", root), 0);
        const auto first
            = std::find_if(root.cbegin(), root.cend(), [](const FileInfo& f) { return f.isDir; });
        QVERIFY(first != root.cend());
        QVERIFY(env.service.resetCounters());
        // The "@<id>" suffix narrows the fault to listings of that one folder, which fail once
        // with error 901.
        QVERIFY(env.fault("dir.getlist@" + first->id, { { "count", 1 }, { "err_code", 901 } }));
        FileInfoMap items;
        ChildIdMap children;
        KLApiClient::SetListingParallelism(parallel);
        // The walk from the root stops at the failed folder and returns its code.
        const int result = api().GetDirList("0", items, children);
        KLApiClient::SetListingParallelism(KLApiClient::kDefaultListingParallelism);
        QCOMPARE(result, 901);
        // Nothing after the failed folder: no later sibling, no record but
        // the files listed before it.
        QCOMPARE(items.size(), int(first - root.cbegin()));
        QCOMPARE(children.value("0").size(), int(first - root.cbegin()) + 1);
        // The root is the only parent with a child list, since no folder was walked below it.
        QCOMPARE(children.size(), 1);
        // Listed ahead by the other workers or not, nothing is asked after it
        // when listing one at a time.
        if (parallel == 1)
            QCOMPARE(env.service.counter("dir.getlist"), 2);
    }

    // A walk that lists several folders at once gives exactly what the
    // plain depth-first walk gives: the same records, each folder's children
    // in the same order, the same cut-off, and the first error in
    // depth-first order (not the first to arrive) ending it with its code.
    void parallelWalkMatchesPlainWalk_data()
    {
        // Format "name:code,name:code", for example "a2:902,b1:901": the listings of those folders
        // fail with those codes.
        QTest::addColumn<QString>("errorAt"); // folder name -> err_code, "" none
        QTest::addColumn<QString>("slowAt"); // folder answered 300 ms late
        QTest::addColumn<bool>("cutOff"); // the private-message folder after "a"
        QTest::addColumn<int>("expected");
        QTest::newRow("whole tree") << ""
                                    << "" << false << 0;
        // In depth-first order a2 is walked before b1, so 902 ends the walk.
        QTest::newRow("first error in walk order wins") << "a2:902,b1:901"
                                                        << "" << false << 902;
        // a2 is also slowed by 300 ms, so b1's 901 arrives first; the walk still ends with a2's
        // 902.
        QTest::newRow("a later error arriving first") << "b1:901,a2:902"
                                                      << "a2" << false << 902;
        // a1 is slow but succeeds, and b1's error is still the first in walk order.
        QTest::newRow("slow folder before the error") << "b1:901"
                                                      << "a1" << false << 901;
        // The private-message folder after "a" ends the top folder's listing, so b and b1's error
        // are never reached and the walk succeeds.
        QTest::newRow("cut off after a") << "b1:901"
                                         << "" << true << 0;
    }
    void parallelWalkMatchesPlainWalk()
    {
        QFETCH(QString, errorAt);
        QFETCH(QString, slowAt);
        QFETCH(bool, cutOff);
        QFETCH(int, expected);
        QMap<QString, QString> ids;
        // The data tag in the folder name gives each row its own top folder; a second folder with
        // the same name in the same parent would be refused with error 6.
        const QString top = env.addFolder("0", QString("walk %1").arg(QTest::currentDataTag()));
        // Tree in walk order: a (a1 with in-a1.txt, a2, in-a.txt), the private-message folder when
        // cutOff is set, b (b1 with in-b1.txt), c, then in-top.txt.
        ids["a"] = env.addFolder(top, "a");
        ids["a1"] = env.addFolder(ids["a"], "a1");
        env.addFile(ids["a1"], "in-a1.txt", "x");
        ids["a2"] = env.addFolder(ids["a"], "a2");
        env.addFile(ids["a"], "in-a.txt", "y");
        if (cutOff)
            env.addFolder(top, QString::fromUtf8("啾啾私信文件"));
        ids["b"] = env.addFolder(top, "b");
        ids["b1"] = env.addFolder(ids["b"], "b1");
        env.addFile(ids["b1"], "in-b1.txt", "z");
        ids["c"] = env.addFolder(top, "c");
        env.addFile(top, "in-top.txt", "t");

        struct Walk {
            int result = -1;
            FileInfoMap items;
            ChildIdMap children;
        };
        auto walk = [&](int parallel) {
            // The faults carry no count, so they last for the whole walk; clearing and injecting
            // them again gives each walk the same faults.
            env.service.clearFaults();
            // Every listing of the folder, however often it is asked for.
            QMap<QString, QJsonObject> specs;
            for (const QString& spec : errorAt.split(',', Qt::SkipEmptyParts)) {
                const QStringList p = spec.split(':');
                // Spec entries for the same folder merge, so a folder can be both slow and
                // failing, as a2 is in one row.
                specs[ids[p.at(0)]]["err_code"] = p.at(1).toInt();
            }
            if (!slowAt.isEmpty())
                specs[ids[slowAt]]["delay_ms"] = 300;
            for (auto it = specs.cbegin(); it != specs.cend(); ++it)
                env.fault("dir.getlist@" + it.key(), *it);
            KLApiClient::SetListingParallelism(parallel);
            Walk w;
            // The walk starts at this row's top folder, not the root, so other tests' data does
            // not take part.
            w.result = api().GetDirList(top, w.items, w.children);
            KLApiClient::SetListingParallelism(KLApiClient::kDefaultListingParallelism);
            return w;
        };
        // The one-at-a-time walk is the reference; its result must match the row's expected code
        // before the parallel walks are compared with it.
        const Walk plain = walk(1);
        QCOMPARE(plain.result, expected);
        for (int parallel : { 2, 6 }) {
            const Walk fast = walk(parallel);
            QCOMPARE(fast.result, plain.result);
            // Child lists are compared in order, so the parallel walk must keep each folder's
            // order as well as its contents.
            QCOMPARE(fast.children, plain.children);
            // keys() of a QMap is sorted, so this compares the sets of recorded ids.
            QCOMPARE(fast.items.keys(), plain.items.keys());
            for (auto it = plain.items.cbegin(); it != plain.items.cend(); ++it) {
                const FileInfo& f = fast.items[it.key()];
                QCOMPARE(f.name, it->name);
                QCOMPARE(f.parentId, it->parentId);
                QCOMPARE(f.isDir, it->isDir);
            }
        }
        if (cutOff) {
            // With the cut-off only "a" is a child of top, and b1, under the dropped b, is not
            // recorded.
            QCOMPARE(plain.children.value(top), QStringList { ids["a"] });
            QVERIFY(!plain.items.contains(ids["b1"]));
        }
    }

    // Walking below a folder, the workers listing ahead never list a folder
    // the walk counts as walked (its ancestors), even where a listing nests
    // one of them below: the walk would not take that listing.
    void walkAheadSkipsWalkedFolders()
    {
        const QString above = env.addFolder("0", "walked above");
        const QString top = env.addFolder(above, "top");
        const QString sub = env.addFolder(top, "sub");
        const QString slow = env.addFolder(top, "slow");
        // A forged entry that lists the "walked above" folder as a child of sub, so the tree
        // appears to loop back into one of the walk's ancestors.
        const QJsonObject back { { "name", "back" }, { "ltime", "0" }, { "sha1", "" }, { "id", above },
            { "pid", sub } };
        const QJsonObject reply { { "err_code", 0 },
            { "data", QJsonObject { { "list", QJsonArray { back } } } } };
        // Only the first listing of sub gets the forged body; it is sent as compact JSON text.
        QVERIFY(env.fault("dir.getlist@" + sub,
            { { "count", 1 },
                { "body", QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)) } }));
        // The walk waits here long enough for idle workers to list anything
        // they had queued.
        QVERIFY(env.fault("dir.getlist@" + slow, { { "count", 1 }, { "delay_ms", 300 } }));
        QVERIFY(env.service.resetCounters());
        FileInfoMap items;
        ChildIdMap children;
        // The last argument names the folders the walk counts as already walked: the root and
        // "walked above".
        QCOMPARE(api().GetDirList(top, items, children, nullptr, QSet<QString> { "0", above }), 0);
        // The looped-back entry is still recorded as a child of sub, but it is not walked again.
        QCOMPARE(children.value(sub), QStringList { above });
        QCOMPARE(children.value(top), (QStringList { sub, slow }));
        // Three listings: top, sub and slow; none for "walked above", not even by workers listing
        // ahead while slow is delayed.
        QCOMPARE(env.service.counter("dir.getlist"), 3);
    }

    void quota()
    {
        quint64 used = 0, total = 0;
        QCOMPARE(api().GetQuota(used, total), 0);
        // The admin reply gives the account's figures; they may arrive as numbers and go through
        // QVariant to 64-bit integers.
        const QJsonObject account
            = env.service.admin("account", { { "user", LocalServiceFixture::demoUser() } });
        QCOMPARE(used, quint64(account.value("used").toVariant().toLongLong()));
        QCOMPARE(total, quint64(account.value("quota").toVariant().toLongLong()));
        // The quota request sends only the token.
        QCOMPARE(env.lastFields("file.get_quota"), QStringList { "token" });
    }

    // ---- folder and file changes -------------------------------------

    void folderOperations()
    {
        QString alpha;
        // The service stores only the last path part, "Alpha", under parent "0".
        QCOMPARE(api().CreateDir("x/y/Alpha", QString::fromUtf8("我的柯朵"), "0", alpha), 0);
        QCOMPARE(env.lastFields("dir.create_dir"),
            QStringList({ "token", "create_name", "parent_name", "parent_id" }));
        QCOMPARE(env.entry(alpha).value("name").toString(), QString("Alpha"));
        QCOMPARE(env.entry(alpha).value("pid").toString(), QString("0"));
        QString clash = "unset";
        // A second "Alpha" in the same parent is refused with code 6; the same code marks name
        // clashes for renames and moves below.
        QCOMPARE(api().CreateDir("Alpha", "", "0", clash), 6);

        QString beta;
        QCOMPARE(api().CreateDir("Beta", "", "0", beta), 0);
        QCOMPARE(api().RenameDir(beta, "Alpha"), 6);
        QCOMPARE(api().RenameDir(beta, "Gamma"), 0);
        QCOMPARE(env.lastFields("dir.rename_dir"), QStringList({ "token", "dir_id", "new_name" }));
        QCOMPARE(env.entry(beta).value("name").toString(), QString("Gamma"));

        QString moved = beta;
        // The move keeps the name "Gamma" and puts the folder below Alpha.
        QCOMPARE(api().MoveDir(moved, "Gamma", alpha), 0);
        QCOMPARE(
            env.lastFields("dir.move_dir"), QStringList({ "token", "dir_id", "new_name", "to_parent_id" }));
        QCOMPARE(env.entry(moved).value("pid").toString(), alpha);
        QCOMPARE(env.entry(moved).value("name").toString(), QString("Gamma"));

        QString other;
        QCOMPARE(api().CreateDir("Gamma", "", "0", other), 0);
        QString otherMoved = other;
        // Alpha already holds a "Gamma", so moving the second one there is refused with 6.
        QCOMPARE(api().MoveDir(otherMoved, "Gamma", alpha), 6);

        // Deleting Alpha also removes the folder moved into it.
        QCOMPARE(api().DeleteDir(alpha), 0);
        QCOMPARE(env.lastFields("dir.delete_dir"), QStringList({ "token", "dir_id" }));
        QVERIFY(env.entry(alpha).isEmpty());
        QVERIFY(env.entry(moved).isEmpty());
        // Removes the last folder this test made at the root.
        QCOMPARE(api().DeleteDir(other), 0);
    }

    void fileOperations()
    {
        const QString folder = env.addFolder("0", "file ops");
        const QString one = env.addFile("0", "one.txt", "1");
        // A file of the same name in another folder does not clash with one.txt at the root.
        env.addFile(folder, "one.txt", "2");
        env.addFile("0", "three.txt", "3");

        // three.txt already exists at the root, so the rename is refused with 6.
        QCOMPARE(api().RenameFile(one, "three.txt"), 6);
        QCOMPARE(api().RenameFile(one, "two.txt"), 0);
        QCOMPARE(env.lastFields("file.rename_file"), QStringList({ "token", "fid", "new_name" }));
        QCOMPARE(env.entry(one).value("name").toString(), QString("two.txt"));

        QString moving = one;
        // folder already holds a "one.txt", so the move is refused with 6 and the id passed in is
        // left as it was.
        QCOMPARE(api().MoveFile(moving, "one.txt", folder), 6);
        QCOMPARE(moving, one);
        // Moving it under its current name, two.txt, succeeds.
        QCOMPARE(api().MoveFile(moving, "two.txt", folder), 0);
        QCOMPARE(env.lastFields("file.move_file"), QStringList({ "token", "fid", "new_name", "to_dir_id" }));
        QCOMPARE(env.entry(moving).value("pid").toString(), folder);

        QCOMPARE(api().DeleteFile(moving), 0);
        QCOMPARE(env.lastFields("file.delete_file"), QStringList({ "token", "fid" }));
        QVERIFY(env.entry(moving).isEmpty());
        bool inBin = false;
        // A deleted file leaves the tree but shows up in the account's recycle bin.
        for (const QJsonValue& v : env.service.recycleEntries(LocalServiceFixture::demoUser()))
            inBin |= v.toObject().value("id").toString() == moving;
        QVERIFY(inBin);
    }

    // ---- recycle bin --------------------------------------------------

    void recycleBin()
    {
        // Empties the bin first, so the listing below holds only what this test deletes.
        QCOMPARE(api().TruncateRecycle(), 0);
        QCOMPARE(env.lastFields("recycle.truncate_recycle"), QStringList { "token" });

        const QString folder = env.addFolder("0", "binned folder");
        env.addFile(folder, "inside.txt", "abc");
        const QString file = env.addFile("0", "binned.txt", "12345");
        const QString file2 = env.addFile("0", "binned2.txt", "z");
        QCOMPARE(api().DeleteDir(folder), 0);
        QCOMPARE(api().DeleteFile(file), 0);
        QCOMPARE(api().DeleteFile(file2), 0);

        ListItemMap items;
        QStringList ids;
        // Page 1 with 5000 entries per page covers the whole bin in one reply.
        QCOMPARE(api().GetRecycleList("1", "5000", items, ids), 0);
        QCOMPARE(env.lastFields("recycle.get_list"), QStringList({ "token", "page_size", "page" }));
        QVERIFY(ids.contains(folder) && ids.contains(file) && ids.contains(file2));
        QCOMPARE(items.size(), ids.size());
        QCOMPARE(items[file].field2, QString("binned.txt"));
        QCOMPARE(items[file].field3, QString("0"));
        // field4 carries the size: "12345" is 5 bytes, giving "5"; a folder has none.
        QCOMPARE(items[file].field4, QString("5"));
        QVERIFY(items[folder].field4.isEmpty());
        QVERIFY(!items[file].field6.isEmpty() && !items[file].field7.isEmpty());

        QCOMPARE(api().RestoreFile(file), 0);
        QCOMPARE(env.lastFields("recycle.restore_file"), QStringList({ "token", "fid" }));
        QCOMPARE(env.entry(file).value("name").toString(), QString("binned.txt"));
        // The folder comes back with its name.
        QCOMPARE(api().RestoreDir(folder), 0);
        QCOMPARE(env.entry(folder).value("name").toString(), QString("binned folder"));
        // Deleted again so that RecycleDeleteDir has it in the bin to remove for good.
        QCOMPARE(api().DeleteDir(folder), 0);
        QCOMPARE(api().RecycleDeleteDir(folder), 0);
        QCOMPARE(env.lastFields("recycle.delete_dir"), QStringList({ "token", "dir_id" }));
        QCOMPARE(api().RecycleDeleteFile(file2), 0);
        QCOMPARE(env.lastFields("recycle.delete_file"), QStringList({ "token", "fid" }));

        ListItemMap after;
        QStringList afterIds;
        // The map is reused without clearing; only the id list is checked.
        QCOMPARE(api().GetRecycleList("1", "5000", after, afterIds), 0);
        QVERIFY(!afterIds.contains(folder) && !afterIds.contains(file2));
        QCOMPARE(api().TruncateRecycle(), 0);
        // Cleared because GetRecycleList adds to the list it is given.
        afterIds.clear();
        QCOMPARE(api().GetRecycleList("1", "5000", after, afterIds), 0);
        QVERIFY(afterIds.isEmpty());
    }

    // ---- catalogue ----------------------------------------------------

    void catalogue()
    {
        CateMap top;
        QCOMPARE(api().GetCateList("0", top), 0);
        // The catalogue request sends cuid and pid, and no token.
        QCOMPARE(env.lastFields("cate.getList"), QStringList({ "cuid", "pid" }));
        QVERIFY(!top.isEmpty());
        for (auto it = top.cbegin(); it != top.cend(); ++it) {
            // Each category is stored under its own id.
            QCOMPARE(it.key(), it->id);
            QCOMPARE(it->parentId, QString("0"));
            QVERIFY(!it->name.isEmpty());
        }
        CateMap sub;
        // Sub-categories of the first top-level category all name it as their parent.
        QCOMPARE(api().GetCateList(top.firstKey(), sub), 0);
        QVERIFY(!sub.isEmpty());
        for (const CateInfo& c : sub)
            QCOMPARE(c.parentId, top.firstKey());

        ListItemMap items;
        QStringList ids;
        int total = -1;
        // Page 1, 20 files per page, from category "0"; total gets the count of all hot files.
        QCOMPARE(api().GetHotFiles("1", "20", items, ids, total, "0"), 0);
        QCOMPARE(env.lastFields("file.hot"), QStringList({ "cuid", "page_no", "page_size", "cid" }));
        // At least 120 in all, so one page of 20 is full.
        QVERIFY(total >= 120);
        QCOMPARE(ids.size(), 20);
        for (const QString& id : ids) {
            // field7 holds the file id the entry is stored under; field5 is passed as the owner's
            // uid below.
            QCOMPARE(items[id].field7, id);
            QVERIFY(!items[id].field1.isEmpty());
            QVERIFY(!items[id].field5.isEmpty());
        }

        // Another user's file: anonymous address, then a copy into my box.
        const ListItemInfo hot = items[ids.first()];
        QString url;
        // An anonymous address for another user's file needs the owner's uid (from field5) and the
        // file id.
        QCOMPARE(api().GetFileInfoAnon(hot.field7, hot.field5, url), 0);
        QCOMPARE(env.lastFields("file.get_file_info_anon"), QStringList({ "token", "uid", "fid" }));
        QVERIFY(url.startsWith("http://"));

        QString fid = hot.field7;
        QString name = "unset";
        // The copy gets a new id, written back into fid, and its name is written into name.
        QCOMPARE(api().SaveFileToMyBox(fid, name), 0);
        QCOMPARE(env.lastFields("file.save_file_to_my_box"), QStringList({ "token", "fid" }));
        QVERIFY(fid != hot.field7);
        const QJsonObject copy = env.entry(fid);
        // The copy lands at the root of the signed-in account.
        QCOMPARE(copy.value("pid").toString(), QString("0"));
        QCOMPARE(copy.value("name").toString(), name);
    }

    // ---- sharing and microblog ----------------------------------------

    void sharing()
    {
        const QString fid = env.addFile("0", "shared.txt", "share me");
        QString link;
        QCOMPARE(api().ShareFile(fid, link), 0);
        QCOMPARE(env.lastFields("file.share_file"), QStringList({ "token", "fid" }));
        QVERIFY(link.startsWith("http"));

        QCOMPARE(api().EmailShareFile(fid, "friend@example.com"), 0);
        QCOMPARE(env.lastFields("file.email_share_file"), QStringList({ "token", "fid", "to_email" }));
        // The service keeps sent share mails in an outbox that the admin interface lists; the
        // newest is last.
        const QJsonArray outbox = env.service.admin("outbox").value("items").toArray();
        QVERIFY(!outbox.isEmpty());
        QCOMPARE(outbox.last().toObject().value("to_email").toString(), QString("friend@example.com"));
        QCOMPARE(outbox.last().toObject().value("fid").toString(), fid);

        // A rejected token still reads the (absent) link.
        QVERIFY(env.service.resetCounters());
        QVERIFY(env.fault("file.share_file", { { "count", 1 }, { "err_code", 702 } }));
        // A 702 reply clears the link output and makes the client sign in once.
        QCOMPARE(api().ShareFile(fid, link), int(KLApiClient::TokenRejected));
        QVERIFY(link.isEmpty());
        QCOMPARE(env.service.counter("auth.get_token"), 1);
    }

    void microblog()
    {
        const QString demo = LocalServiceFixture::demoUser();
        const QString pass = LocalServiceFixture::demoPassword();
        const QByteArray tokenBefore = api().Token();
        QString screen = "keep", picture = "keep";
        // Wrong password: the call must leave both outputs alone; its result code is not checked.
        api().ShowProfile(demo, "wrong", screen, picture);
        QCOMPARE(screen, QString("keep"));
        QCOMPARE(picture, QString("keep"));
        QCOMPARE(api().ShowProfile(demo, pass, screen, picture), 0);
        QVERIFY(!screen.isEmpty() && screen != "keep");
        QVERIFY(picture.startsWith("http"));

        const QString image = env.tmp.filePath("avatar.png");
        // Returns the HTTP status of the download: 200 here.
        QCOMPARE(api().DownloadToFile(picture, image), 200);
        QFile png(image);
        QVERIFY(png.open(QIODevice::ReadOnly));
        // The saved file begins with the PNG signature.
        QVERIFY(png.read(8).startsWith("\x89PNG"));
        const QString missing = env.tmp.filePath("missing.png");
        // A 404 leaves no file behind.
        QCOMPARE(api().DownloadToFile(picture + "x", missing), 404);
        QVERIFY(!QFile::exists(missing));

        QCOMPARE(api().UpdateStatus(demo, pass, QString::fromUtf8("分享 a file")), 0);
        // The service records posted statuses; the newest is last.
        const QJsonArray statuses = env.service.admin("statuses").value("items").toArray();
        QCOMPARE(statuses.last().toObject().value("text").toString(), QString::fromUtf8("分享 a file"));
        // A status of 141 characters is refused with HTTP status 400.
        QCOMPARE(api().UpdateStatus(demo, pass, QString(141, QChar(0x554a))), 400);
        QCOMPARE(
            api().UpdateStatus(LocalServiceFixture::plainUser(), LocalServiceFixture::plainPassword(), "x"),
            403);
        // Microblog calls take their own account and password and leave the API token as it was.
        QCOMPARE(api().Token(), tokenBefore);
    }

    // ---- proxy --------------------------------------------------------

    void savedProxy()
    {
        AppSettings& settings = AppSettings::instance();
        quint64 used = 0, total = 0;

        // A saved address is ignored unless the proxy type is 1.
        settings.SetProxyAddr("127.0.0.1");
        // Nothing listens on this port, so any call that goes through the proxy fails.
        settings.SetProxyPort(QString::number(closedPort()));
        settings.SetProxyType(0);
        QCOMPARE(api().GetQuota(used, total), 0);
        settings.SetProxyType(1);
        // With type 1 the saved proxy is used, and the refused connection gives NoReply.
        QCOMPARE(api().GetQuota(used, total), int(KLApiClient::NoReply));

        TinyProxy proxy;
        QVERIFY(proxy.start(env.tmp.path(), false));
        settings.SetProxyPort(QString::number(proxy.port));
        QCOMPARE(api().GetQuota(used, total), 0);
        // The request is in the proxy's log, so it did pass through the proxy.
        QVERIFY(proxy.log().contains("get_quota"));

        // The proxy answers for an unreachable API host with an HTML page.
        DeployConfig::instance().setApiHost(QStringLiteral("127.0.0.1:%1").arg(closedPort()));
        // The proxy answers with its own HTML page, which does not parse as a reply, so the result
        // is NoReply.
        QCOMPARE(api().GetQuota(used, total), int(KLApiClient::NoReply));
    }

    void testProxy()
    {
        // The service's plain HTTP address with a report query, fetched through the proxy under
        // test.
        const QString report = "http://" + env.service.httpHost() + "/?a=report";
        // TestProxy takes the proxy address, port, user and password as arguments, so the saved
        // settings play no part.
        QCOMPARE(api().TestProxy(report, "127.0.0.1", QString::number(closedPort()), "", ""),
            int(KLApiClient::NoReply));

        TinyProxy open;
        QVERIFY(open.start(env.tmp.path(), false));
        // The saved proxy setting does not matter here.
        AppSettings::instance().SetProxyType(0);
        // TestProxy gives the HTTP status it got through the proxy: 200 from the open one.
        QCOMPARE(api().TestProxy(report, "127.0.0.1", QString::number(open.port), "u", "p"), 200);
        QVERIFY(open.log().contains("report"));

        TinyProxy guarded;
        QVERIFY(guarded.start(env.tmp.path(), true));
        // The guarded proxy uses the "keldo"/"secret" credentials from its config; TestProxy
        // returns its HTTP status, 407 here.
        QCOMPARE(api().TestProxy(report, "127.0.0.1", QString::number(guarded.port), "keldo", "secret"), 407);
    }

private:
    // Every call goes through the client's one shared instance, so token and settings carry over
    // between tests.
    static KLApiClient& api() { return KLApiClient::instance(); }

    // Maps a name from reLoginOn702_data to one client call with placeholder ids such as "1"; the
    // injected 702 decides the result whatever the ids are.
    int runOperation(const QString& name)
    {
        QString id = "1";
        quint64 used = 0, total = 0;
        if (name == "GetQuota")
            return api().GetQuota(used, total);
        if (name == "GetDirList") {
            FileInfoMap items;
            ChildIdMap children;
            return api().GetDirList("0", items, children);
        }
        if (name == "RenameDir")
            return api().RenameDir("1", "x");
        if (name == "DeleteFile")
            return api().DeleteFile("1");
        if (name == "GetFileInfo")
            return api().GetFileInfo("1", id);
        if (name == "ShareFile")
            return api().ShareFile("1", id);
        if (name == "GetCateList") {
            CateMap cates;
            return api().GetCateList("0", cates);
        }
        if (name == "GetHotFiles" || name == "GetRecycleList") {
            ListItemMap items;
            QStringList ids;
            int n = 0;
            return name == "GetHotFiles" ? api().GetHotFiles("1", "10", items, ids, n, "0")
                                         : api().GetRecycleList("1", "10", items, ids);
        }
        if (name == "RecycleDeleteDir")
            return api().RecycleDeleteDir("1");
        if (name == "RestoreFile")
            return api().RestoreFile("1");
        if (name == "RecycleDeleteFile")
            return api().RecycleDeleteFile("1");
        if (name == "TruncateRecycle")
            return api().TruncateRecycle();
        if (name == "UploadSign") {
            SignedForm form;
            return api().UploadSign("/tmp/a.txt", form);
        }
        // An unknown name ends the test run.
        qFatal("unknown operation %s", qPrintable(name));
        return -1;
    }

    // One environment for the whole test case: set up in initTestCase and reset in cleanup().
    ApiTestEnv env;
};

// Builds a main() with a QCoreApplication, with no GUI, that runs every private slot as a test.
QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
