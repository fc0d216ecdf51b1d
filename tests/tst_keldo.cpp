#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "LocalServiceFixture.h"

// End-to-end runs of the keldo program against the local service, asserting
// on the service's state and on the local files.
class TestKeldo : public QObject {
    Q_OBJECT

    LocalServiceFixture svc;
    QTemporaryDir tmp;
    QString ini;

    struct Run {
        int code = -1;
        QString out;
        QString err;
    };

    // errFile: where the tool's standard error goes instead of a pipe (a
    // terminal's device, for progress output); progress is shown only then.
    Run keldo(const QStringList& args, const QByteArray& stdinText = QByteArray(), bool withAccount = true,
        const QString& errFile = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool keeps its remembered account under the data home.
        env.insert("XDG_DATA_HOME", tmp.filePath("xdg"));
        env.insert("HOME", tmp.filePath("home"));
        p.setProcessEnvironment(env);
        QStringList all { "--deploy", ini };
        if (errFile.isEmpty())
            all << "--quiet";
        else
            p.setStandardErrorFile(errFile);
        if (withAccount)
            all << "--account" << LocalServiceFixture::demoUser() << "--password-stdin";
        all += args;
        p.start(KELDO_CLI_EXE, all);
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(withAccount && stdinText.isNull() ? LocalServiceFixture::demoPassword().toUtf8() + "\n"
                                                  : stdinText);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QMap<QString, QJsonObject> serviceTree()
    {
        QMap<QString, QJsonObject> out;
        for (const QJsonValue& v : svc.listTree(LocalServiceFixture::demoUser()))
            out.insert(v.toObject().value("path").toString(), v.toObject());
        return out;
    }

    static QString sha1Of(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(tmp.isValid());
        QVERIFY2(svc.start(), qPrintable(svc.lastError()));
        ini = tmp.filePath("deploy.ini");
        QVERIFY(svc.writeDeployIni(ini));
    }

    void putLsGetRoundTrip()
    {
        const QString src = tmp.filePath("src/proj");
        writeFile(src + "/readme.md", "# project\n");
        writeFile(src + "/lib/code.cpp", "int main() {}\n");
        writeFile(src + "/lib/empty.h", QByteArray());
        writeFile(tmp.filePath("src/single.txt"), "single file");
        QVERIFY(keldo({ "mkdir", "/cli" }).code == 0);
        const Run put = keldo({ "put", src, tmp.filePath("src/single.txt"), "/cli" });
        QCOMPARE(put.code, 0);

        const QMap<QString, QJsonObject> tree = serviceTree();
        QCOMPARE(tree.value("\\cli\\proj\\readme.md").value("sha1").toString(), sha1Of("# project\n"));
        QCOMPARE(
            tree.value("\\cli\\proj\\lib\\code.cpp").value("sha1").toString(), sha1Of("int main() {}\n"));
        QVERIFY(tree.contains("\\cli\\proj\\lib\\empty.h"));
        QCOMPARE(tree.value("\\cli\\single.txt").value("sha1").toString(), sha1Of("single file"));

        const Run ls = keldo({ "ls", "/cli" });
        QCOMPARE(ls.code, 0);
        const QStringList lines = ls.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("d") && lines.at(0).endsWith("proj"));
        QVERIFY(lines.at(1).startsWith("-") && lines.at(1).endsWith("single.txt"));

        const QString dest = tmp.filePath("dest");
        QCOMPARE(keldo({ "get", "/cli/proj", "\\cli\\single.txt", dest }).code, 0);
        QCOMPARE(readFile(dest + "/proj/readme.md"), QByteArray("# project\n"));
        QCOMPARE(readFile(dest + "/proj/lib/code.cpp"), QByteArray("int main() {}\n"));
        QCOMPARE(readFile(dest + "/proj/lib/empty.h"), QByteArray());
        QCOMPARE(readFile(dest + "/single.txt"), QByteArray("single file"));
    }

    void rmThenRestore()
    {
        writeFile(tmp.filePath("bin/victim.txt"), "restore me");
        QCOMPARE(keldo({ "put", tmp.filePath("bin/victim.txt"), "/" }).code, 0);
        QVERIFY(serviceTree().contains("\\victim.txt"));
        QCOMPARE(keldo({ "rm", "/victim.txt" }).code, 0);
        QVERIFY(!serviceTree().contains("\\victim.txt"));
        const Run ls = keldo({ "recycle", "ls" });
        QCOMPARE(ls.code, 0);
        QVERIFY(ls.out.contains("victim.txt"));
        QCOMPARE(keldo({ "recycle", "restore", "victim.txt" }).code, 0);
        QCOMPARE(serviceTree().value("\\victim.txt").value("sha1").toString(), sha1Of("restore me"));
    }

    void failuresExitNonZeroWithOneLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << QStringList { "ls" } << QByteArray("wrong\n") << 1 << "用户名或密码错误.";
        QTest::newRow("missing remote")
            << QStringList { "ls", "/no/such" } << QByteArray() << 1 << "no such remote item";
        QTest::newRow("missing local")
            << QStringList { "put", "/nonexistent/file", "/" } << QByteArray() << 1 << "no such local file";
        QTest::newRow("unknown command")
            << QStringList { "frobnicate" } << QByteArray() << 2 << "unknown command";
        QTest::newRow("put needs a target") << QStringList { "put", "x" } << QByteArray() << 2 << "usage";
    }
    void failuresExitNonZeroWithOneLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, password);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = keldo(args, password);
        QCOMPARE(r.code, code);
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(message), qPrintable(r.err));
    }

    void treeCommandsChangeTheService()
    {
        writeFile(tmp.filePath("ops/note.txt"), "note");
        QCOMPARE(keldo({ "mkdir", "-p", "/ops/a/b" }).code, 0);
        QCOMPARE(keldo({ "mkdir", "/ops/target" }).code, 0);
        QCOMPARE(keldo({ "put", tmp.filePath("ops/note.txt"), "/ops/a" }).code, 0);
        QCOMPARE(keldo({ "mv", "/ops/a/note.txt", "/ops/a/b", "/ops/target" }).code, 0);
        QCOMPARE(keldo({ "rename", "/ops/target/note.txt", "renamed.txt" }).code, 0);
        QMap<QString, QJsonObject> tree = serviceTree();
        QVERIFY(tree.contains("\\ops\\target\\renamed.txt"));
        QVERIFY(tree.contains("\\ops\\target\\b"));
        QVERIFY(!tree.contains("\\ops\\a\\note.txt"));
        QVERIFY(!tree.contains("\\ops\\a\\b"));

        const Run listing = keldo({ "tree" });
        QCOMPARE(listing.code, 0);
        QVERIFY(listing.out.contains("\\ops\\target\\renamed.txt\n"));
        QVERIFY(listing.out.contains("\\ops\\target\\b\\\n"));

        const Run share = keldo({ "share", "/ops/target/renamed.txt" });
        QCOMPARE(share.code, 0);
        QVERIFY(share.out.trimmed().startsWith("http"));
        QCOMPARE(keldo({ "share", "/ops/target" }).code, 1); // folders are not shared

        const Run cats = keldo({ "hot", "cats" });
        QCOMPARE(cats.code, 0);
        QVERIFY(cats.out.split('\n', Qt::SkipEmptyParts).size() >= 2);
        const Run hot = keldo({ "hot", "ls" });
        QCOMPARE(hot.code, 0);
        QVERIFY(hot.out.contains("files in all"));

        QCOMPARE(keldo({ "rm", "/ops" }).code, 0);
        QVERIFY(!svc.recycleEntries(LocalServiceFixture::demoUser()).isEmpty());
        QCOMPARE(keldo({ "recycle", "empty" }).code, 0);
        QVERIFY(svc.recycleEntries(LocalServiceFixture::demoUser()).isEmpty());
        QVERIFY(!serviceTree().contains("\\ops"));
    }

    void refusedFolderGivesUp()
    {
        // The service refuses a control character in a name; the folder and
        // what is under it are given up instead of waiting for ever.
        const QString src = tmp.filePath(QString("refused/bad") + QChar(1) + "name");
        writeFile(src + "/inside.txt", "never lands");
        writeFile(src + "/sub/deeper.txt", "never lands");
        writeFile(tmp.filePath("refused/fine.txt"), "lands");
        const Run r = keldo({ "put", src, tmp.filePath("refused/fine.txt"), "/" });
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("gave up"), qPrintable(r.err));
        const QMap<QString, QJsonObject> tree = serviceTree();
        QCOMPARE(tree.value("\\fine.txt").value("sha1").toString(), sha1Of("lands"));
        for (const QString& path : tree.keys())
            QVERIFY2(!path.contains("inside.txt") && !path.contains("deeper.txt"), qPrintable(path));
    }

    // Progress is redrawn in place on a terminal (percentage, bytes, rate)
    // and reduced to one plain line per finished transfer anywhere else.
    void progressFollowsTheTerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal") << true;
        QTest::newRow("file") << false;
    }
    void progressFollowsTheTerminal()
    {
        QFETCH(bool, terminal);
        const QString name = terminal ? "paced-tty.bin" : "paced-file.bin";
        writeFile(tmp.filePath("paced/" + name), QByteArray(600 * 1024, 'p'));
        // Paced to about three seconds, so several redraws happen.
        QVERIFY(svc.injectFault("store.upload", { { "count", 1 }, { "rate_bytes_per_s", 200 * 1024 } }));

        int master = -1, slave = -1;
        QString errFile = tmp.filePath("progress-" + name + ".txt");
        if (terminal) {
            master = posix_openpt(O_RDWR | O_NOCTTY);
            QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
            errFile = QString::fromLocal8Bit(ptsname(master));
            // Held open here too, so what the tool wrote stays readable after it exits.
            slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
            QVERIFY(slave >= 0);
        }
        const Run r = keldo({ "put", tmp.filePath("paced/" + name), "/" }, QByteArray(), true, errFile);
        QByteArray shown;
        if (terminal) {
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(master, buf, sizeof buf)) > 0)
                shown.append(buf, int(n));
            ::close(slave);
            ::close(master);
        } else {
            shown = readFile(errFile);
        }
        QCOMPARE(r.code, 0);
        const QString text = QString::fromLocal8Bit(shown);
        const QString done = QString("up   done   %1 (600.0 KiB)").arg(name);
        QVERIFY2(text.contains(done), qPrintable(text));
        const QRegularExpression running("up +" + QRegularExpression::escape(name)
            + " +\\d+% +[0-9.]+ (B|KiB) / 600\\.0 KiB +[0-9.]+ KiB/s");
        if (terminal) {
            QVERIFY2(text.contains(running), qPrintable(text));
            // Each redraw first takes the previous lines back.
            QVERIFY2(text.contains("\x1b[1A\x1b[2K"), qPrintable(text));
        } else {
            QVERIFY2(!text.contains(QLatin1Char('\x1b')), qPrintable(text));
            QCOMPARE(text.split('\n', Qt::SkipEmptyParts), QStringList { done });
        }
        QVERIFY(svc.clearFaults("store.upload"));
    }

    void loginIsRemembered()
    {
        QCOMPARE(keldo({ "quota" }, QByteArray(), false).code, 1);
        const Run login = keldo({ "login" });
        QCOMPARE(login.code, 0);
        const Run quota = keldo({ "quota" }, QByteArray(), false);
        QCOMPARE(quota.code, 0);
        QVERIFY(quota.out.contains("bytes"));
        QCOMPARE(keldo({ "logout" }, QByteArray(), false).code, 0);
        QCOMPARE(keldo({ "quota" }, QByteArray(), false).code, 1);
    }

    void helpListsEveryCommand()
    {
        const Run r = keldo({ "--help" }, QByteArray(), false);
        QCOMPARE(r.code, 0);
        for (const char* cmd : { "login", "ls", "tree", "quota", "mkdir", "mv", "rename", "rm", "put", "get",
                 "recycle", "hot", "share", "--account", "--password-stdin" })
            QVERIFY2(r.out.contains(QLatin1String(cmd)), cmd);
    }
};

QTEST_GUILESS_MAIN(TestKeldo)
#include "tst_keldo.moc"
