#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "HostilePeer.h"
#include "LocalServiceFixture.h"
#include "tst_planned_listings.h"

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

    void prepare(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool keeps its remembered account under the data home.
        env.insert("XDG_DATA_HOME", tmp.filePath("xdg"));
        env.insert("HOME", tmp.filePath("home"));
        p.setProcessEnvironment(env);
    }

    // errFile: where the tool's standard error goes instead of a pipe (a
    // terminal's device, for progress output); progress is shown only then.
    Run keldo(const QStringList& args, const QByteArray& stdinText = QByteArray(), bool withAccount = true,
        const QString& errFile = QString())
    {
        QProcess p;
        prepare(p);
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

    // A file put straight into the service under the root; its id.
    QString addFile(const QString& name, const QByteArray& content, const QString& pid = "0")
    {
        return svc
            .admin("add_file",
                { { "user", LocalServiceFixture::demoUser() }, { "pid", pid }, { "name", name },
                    { "content_base64", QString::fromLatin1(content.toBase64()) } })
            .value("id")
            .toString();
    }

    static PlannedListings::ListedFile listed(
        const QString& id, const QString& name, const QByteArray& content, qint64 size = -1)
    {
        return { id, name, sha1Of(content), QString::number(size >= 0 ? size : content.size()) };
    }
    static QJsonObject fileEntry(const QString& id, const QString& pid, const QString& name,
        const QByteArray& content, qint64 size = -1)
    {
        return PlannedListings::fileEntry(listed(id, name, content, size), pid);
    }
    bool planListings(const QList<PlannedListings::Listing>& lists)
    {
        return PlannedListings::plan(svc, lists);
    }

    static QStringList entriesOf(const QString& dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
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

    // Every command finds its paths by listing only the folders on the way
    // (the root, then each step), never the whole tree, and gets what a walk
    // of the whole tree gives.
    void commandsListOnlyTheirWay()
    {
        writeFile(tmp.filePath("way/f.txt"), "on the way");
        QCOMPARE(keldo({ "mkdir", "-p", "/way/a/b", "/way/other/deep/deeper", "/way/a/side" }).code, 0);
        QCOMPARE(keldo({ "put", tmp.filePath("way/f.txt"), "/way/a/b" }).code, 0);

        // What the whole tree shows directly in \way\a\b.
        const Run tree = keldo({ "tree" });
        QCOMPARE(tree.code, 0);
        QStringList inB;
        for (const QString& line : tree.out.split('\n', Qt::SkipEmptyParts)) {
            const QString rest = line.mid(QString("\\way\\a\\b\\").size());
            if (line.startsWith("\\way\\a\\b\\") && !rest.isEmpty()
                && !rest.chopped(1).contains(QLatin1Char('\\')))
                inB << rest;
        }
        QCOMPARE(inB, QStringList { "f.txt" });

        struct Step {
            QStringList args;
            int code;
            int listings; // root, way, ... as far as the command needs
            QString present; // in the service's tree afterwards ("" none)
            QString gone;
        };
        const QString dest = tmp.filePath("way-dest");
        const QList<Step> steps {
            { { "ls", "/way/a/b" }, 0, 4, "", "" },
            { { "ls", "/way/a/b/f.txt" }, 0, 4, "", "" },
            { { "ls", "/way/nothere/x" }, 1, 2, "", "" },
            { { "ls", "/way/a/b/f.txt/x" }, 1, 4, "", "" },
            { { "share", "/way/a/b/f.txt" }, 0, 4, "", "" },
            { { "rename", "/way/a/b/f.txt", "g.txt" }, 0, 4, "\\way\\a\\b\\g.txt", "\\way\\a\\b\\f.txt" },
            { { "get", "/way/a", dest }, 0, 5, "", "" }, // root, way, then a, b and side
            { { "mv", "/way/a/b/g.txt", "/way/other" }, 0, 4, "\\way\\other\\g.txt", "\\way\\a\\b\\g.txt" },
            { { "put", tmp.filePath("way/f.txt"), "/way/other" }, 0, 3, "\\way\\other\\f.txt", "" },
            { { "mkdir", "/way/a/new" }, 0, 3, "\\way\\a\\new", "" },
            { { "mkdir", "/way/a/b" }, 1, 3, "", "" },
            { { "rm", "/way/other/deep" }, 0, 3, "", "\\way\\other\\deep" },
        };
        for (const Step& step : steps) {
            const QString what = step.args.join(' ');
            QVERIFY(svc.resetCounters());
            const Run r = keldo(step.args);
            QVERIFY2(r.code == step.code, qPrintable(what + ": " + r.err));
            QVERIFY2(svc.counter("dir.getlist") == step.listings,
                qPrintable(what + QString(": %1 listings").arg(svc.counter("dir.getlist"))));
            const QMap<QString, QJsonObject> after = serviceTree();
            if (!step.present.isEmpty())
                QVERIFY2(after.contains(step.present), qPrintable(what));
            if (!step.gone.isEmpty())
                QVERIFY2(!after.contains(step.gone), qPrintable(what));
            if (step.args == QStringList { "ls", "/way/a/b" }) {
                const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
                QCOMPARE(lines.size(), inB.size());
                QVERIFY(lines.first().startsWith("-") && lines.first().endsWith(" f.txt"));
            }
        }
        QCOMPARE(readFile(dest + "/a/b/g.txt"), QByteArray("on the way"));
        QVERIFY(QFileInfo(dest + "/a/side").isDir());
        QCOMPARE(keldo({ "rm", "/way" }).code, 0);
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

    // A download that ends with status 200 but does not match the listing is
    // a failure: exit 1, one line naming it, nothing left in the folder.
    void getFailsOnADownloadThatDoesNotMatch_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("cut short without a length") << "peer" << QByteArray(50, 'c');
        QTest::newRow("error page with status 200") << "fault" << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("empty body") << "fault" << QByteArray("");
    }
    void getFailsOnADownloadThatDoesNotMatch()
    {
        QFETCH(QString, reply);
        QFETCH(QByteArray, body);
        const QString name = QString("hundred-%1.bin").arg(QTest::currentDataTag()).replace(' ', '-');
        QVERIFY(!addFile(name, QByteArray(100, 'h')).isEmpty());
        HostilePeer peer(HostilePeer::Close, HostilePeer::unsizedReply(body));
        if (reply == "peer") {
            QVERIFY(peer.start());
            const QString info = QString(R"({"err_code":0,"data":{"s3_url":"%1"}})").arg(peer.url());
            QVERIFY(svc.injectFault("file.get_file_info", { { "count", 1 }, { "body", info } }));
        } else {
            QVERIFY(
                svc.injectFault("store.download", { { "count", 1 }, { "body", QString::fromLatin1(body) } }));
        }
        const QString dest = tmp.filePath("mismatch-" + name);
        const Run r = keldo({ "--retries", "0", "get", "/" + name, dest });
        QVERIFY(svc.clearFaults());
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QString("keldo: download of %1 failed").arg(name));
        QCOMPARE(entriesOf(dest), QStringList());
    }

    void getReplacesAFileWithAnEmptyOne()
    {
        const QString dest = tmp.filePath("emptied");
        writeFile(dest + QString::fromUtf8("/空文件.txt"), "OLD CONTENT");
        QCOMPARE(keldo({ "get", QString::fromUtf8("/文档/空文件.txt"), dest }).code, 0);
        QCOMPARE(readFile(dest + QString::fromUtf8("/空文件.txt")), QByteArray());
        QCOMPARE(entriesOf(dest), QStringList { QString::fromUtf8("空文件.txt") });
    }

    // A listing that nests a folder inside itself: tree and get report the
    // cycle once, skip it, and show or fetch everything else once.
    void cyclesAreReportedOnce_data() { PlannedListings::addCycleRows(); }
    void cyclesAreReportedOnce()
    {
        QFETCH(QString, shape);
        QFETCH(QString, cycle);
        QFETCH(QStringList, folders);
        const QString f = addFile("cycle-f-" + shape, "first file");
        const QString g = addFile("cycle-g-" + shape, "second file");
        QVERIFY(!f.isEmpty() && !g.isEmpty());
        const QList<PlannedListings::Listing> lists = PlannedListings::cycleListings(
            shape, listed(f, "f.txt", "first file"), listed(g, "g.txt", "second file"));
        const QString report = QString("keldo: %1 is listed inside itself: skipped").arg(cycle);

        QVERIFY(planListings(lists));
        const Run tree = keldo({ "tree" });
        QCOMPARE(tree.code, 0);
        QStringList expected { "\\top\\", "\\top\\sub\\" };
        if (shape == "ring")
            expected << "\\top\\sub\\ring\\";
        expected << "\\top\\sub\\g.txt"
                 << "\\top\\f.txt";
        QCOMPARE(tree.out.split('\n', Qt::SkipEmptyParts), expected);
        QCOMPARE(tree.err.split('\n', Qt::SkipEmptyParts), QStringList { report });

        QVERIFY(planListings(lists));
        const QString dest = tmp.filePath("cycle-" + shape);
        const Run get = keldo({ "get", "/top", dest });
        QVERIFY(PlannedListings::unplan(svc, lists));
        QCOMPARE(get.code, 0);
        QCOMPARE(get.err.split('\n', Qt::SkipEmptyParts), QStringList { report });
        QCOMPARE(readFile(dest + "/top/f.txt"), QByteArray("first file"));
        QCOMPARE(readFile(dest + "/top/sub/g.txt"), QByteArray("second file"));
        QCOMPARE(PlannedListings::foldersBelow(dest), folders);
    }

    // Names from the service carry no control sequence to the terminal:
    // escapes, C1 controls, line breaks and bidirectional overrides are shown
    // as visible escapes in listings and in messages.
    void namesReachNoTerminalRaw()
    {
        const QString fid = addFile("plain-named.bin", "abc");
        QVERIFY(!fid.isEmpty());
        const QList<QPair<QString, QString>> names {
            { "\x1b]0;pwned\x07title", "\\x1b]0;pwned\\x07title" },
            { QString("csi") + QChar(0x9b) + "2J", "csi\\x9b2J" },
            { QString("invoice") + QChar(0x202e) + "fdp.exe", "invoice\\u202efdp.exe" },
            { QString("iso") + QChar(0x2067) + "late", "iso\\u2067late" },
            { "line\nbreak", "line\\x0abreak" },
        };
        const QString red = "\x1b[31mred";
        QJsonArray root;
        int n = 0;
        for (const auto& name : names)
            root.append(fileEntry(QString::number(800000 + ++n), "0", name.first, "x"));
        // A real file whose listed size is wrong, so that its download fails
        // and its name appears in a message.
        root.append(fileEntry(fid, "0", red, "abc", 999));

        auto rawFree = [](const QByteArray& bytes) {
            const QString text = QString::fromUtf8(bytes);
            for (const QChar c : text) {
                const ushort u = c.unicode();
                if ((u < 0x20 && u != '\n') || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
                    || (u >= 0x2066 && u <= 0x2069))
                    return false;
            }
            return true;
        };
        for (const QString& command : { QString("ls"), QString("tree") }) {
            QVERIFY(planListings({ { "0", root } }));
            const Run r = keldo({ command });
            QCOMPARE(r.code, 0);
            QVERIFY2(rawFree(r.out.toUtf8()), qPrintable(command));
            for (const auto& name : names)
                QVERIFY2(r.out.contains(name.second), qPrintable(command + ": " + name.second));
            QVERIFY(r.out.contains("\\x1b[31mred"));
        }

        QVERIFY(planListings({ { "0", root } }));
        const Run get = keldo({ "--retries", "0", "get", "/" + red, tmp.filePath("red") });
        QVERIFY(PlannedListings::unplan(svc, { { "0", root } }));
        QCOMPARE(get.code, 1);
        QVERIFY(rawFree(get.err.toUtf8()));
        QCOMPARE(get.err.trimmed(), QString("keldo: download of \\x1b[31mred failed"));
    }

    // An interrupted get leaves no partial "*.tmp" behind and ends with
    // 128 + the signal.
    void interruptRemovesPartialFiles_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void interruptRemovesPartialFiles()
    {
        QFETCH(int, sig);
        const QString name = QString("interrupted-%1.bin").arg(sig);
        QVERIFY(!addFile(name, QByteArray(256 * 1024, 'i')).isEmpty());
        QVERIFY(svc.injectFault("store.download", { { "count", 1 }, { "rate_bytes_per_s", 16 * 1024 } }));
        const QString dest = tmp.filePath(QString("interrupted-%1").arg(sig));
        QProcess p;
        prepare(p);
        p.start(KELDO_CLI_EXE,
            { "--deploy", ini, "--quiet", "--account", LocalServiceFixture::demoUser(), "--password-stdin",
                "get", "/" + name, dest });
        QVERIFY(p.waitForStarted(10000));
        p.write(LocalServiceFixture::demoPassword().toUtf8() + "\n");
        p.closeWriteChannel();
        // Mid-body: the temporary file has some of the bytes.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QFileInfoList temps = QDir(dest).entryInfoList({ "*.tmp" }, QDir::Files);
                return temps.size() == 1 && temps.first().size() > 0;
            }(),
            20000);
        QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(svc.clearFaults("store.download"));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + sig);
        QCOMPARE(entriesOf(dest), QStringList());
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
