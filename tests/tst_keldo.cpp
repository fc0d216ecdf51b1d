/*
 * Runs the keldo command-line tool as a child process against the local service and checks its
 * exit code, standard output and error, the local files and the service's tree as the fixture
 * reports it. Every run goes through keldo() or prepare(), which give the tool its own home and
 * data home in the shared temporary folder and, through keldo(), the deployment file, the demo
 * account and its password on standard input. The service, the temporary folder and the remembered
 * account persist across slots, so cases use their own names, clear the faults and planned
 * listings they set, and log out again. A few cases call TextTable directly for display widths,
 * human sizes and column alignment.
 */
#include <QCryptographicHash>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostilePeer.h"
#include "LocalServiceFixture.h"
#include "TextTable.h"
#include "Utilities.h"
#include "tst_planned_listings.h"

// End-to-end runs of the keldo program against the local service, asserting
// on the service's state and on the local files.
class TestKeldo : public QObject {
    Q_OBJECT

    LocalServiceFixture svc;
    // Shared by every slot: deploy.ini, the tool's data home and home, and each case's source and
    // target files, named after the case or its data tag so rows do not collide.
    QTemporaryDir tmp;
    // Deployment file pointing the tool at the local service, written once in initTestCase and
    // passed with --deploy on every keldo() run.
    QString ini;

    // code stays -1 when the tool failed to start, overran or crashed.
    struct Run {
        int code = -1;
        QString out;
        QString err;
    };

    // HOME points into tmp as well, so nothing the tool writes reaches the real user's folders.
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
    // lang: the LANG the tool runs under (English when empty).
    Run keldo(const QStringList& args, const QByteArray& stdinText = QByteArray(), bool withAccount = true,
        const QString& errFile = QString(), const QString& lang = QString())
    {
        // prepare gives the home and data home; the locale is then set on top of that environment.
        QProcess p;
        prepare(p);
        QProcessEnvironment env = p.processEnvironment();
        // LC_ALL, LC_MESSAGES and LANGUAGE would override LANG, so they are removed and LANG alone
        // picks the language; C.UTF-8 gives English.
        env.remove("LC_ALL");
        env.remove("LC_MESSAGES");
        env.remove("LANGUAGE");
        env.insert("LANG", lang.isEmpty() ? QStringLiteral("C.UTF-8") : lang);
        p.setProcessEnvironment(env);
        // Without errFile the tool runs --quiet and its error output is captured in r.err; with
        // errFile that output goes to the file or device instead and r.err stays empty.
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
        // A null stdinText, the default, sends the demo password and a newline; any non-null text,
        // e.g. "wrong\n", is sent as given. Without the account and with a null text nothing is
        // written.
        p.write(withAccount && stdinText.isNull() ? LocalServiceFixture::demoPassword().toUtf8() + "\n"
                                                  : stdinText);
        // Closing standard input lets a tool that reads to the end of its input go on.
        p.closeWriteChannel();
        // Two minutes per run; an overrun is killed and reported with code -1 and no output.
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

    // Keys are service paths with backslashes from the root, e.g. "\\cli\\proj\\readme.md"; a path
    // that came twice keeps its last entry.
    QMap<QString, QJsonObject> serviceTree()
    {
        QMap<QString, QJsonObject> out;
        for (const QJsonValue& v : svc.listTree(LocalServiceFixture::demoUser()))
            out.insert(v.toObject().value("path").toString(), v.toObject());
        return out;
    }

    // Lower-case hex, the form the service's "sha1" fields are compared with.
    static QString sha1Of(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }

    // Parent folders are made first. A failed open is recorded against the running test but
    // returns only from this helper.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // "<missing>" for a file that cannot be opened, so a comparison fails with a readable value;
    // an existing empty file gives an empty array.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // A file put straight into the service under the root; its id.
    QString addFile(const QString& name, const QByteArray& content, const QString& pid = "0")
    {
        // Base64 content through the fixture's admin call; the id is empty when the reply carries
        // none, which callers test with isEmpty. pid "0" is the root.
        return svc
            .admin("add_file",
                { { "user", LocalServiceFixture::demoUser() }, { "pid", pid }, { "name", name },
                    { "content_base64", QString::fromLatin1(content.toBase64()) } })
            .value("id")
            .toString();
    }

    // The listed size is the content's length unless size says otherwise; a wrong size, e.g. 999
    // for "abc", makes a listing that downloads cannot match.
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

    // Hidden entries count too, so a leftover temporary file shows; sorted by name so lists
    // compare stably.
    static QStringList entriesOf(const QString& dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

private slots:
    // Test mode keeps this process's standard paths apart from the user's; the service starts once
    // and serves every slot.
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
        // Two sources, a folder and a single file, into one remote folder; the empty header must
        // arrive as well.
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
        // Folders are listed with a trailing "/".
        QCOMPARE(ls.out.split('\n', Qt::SkipEmptyParts), (QStringList { "proj/", "single.txt" }));

        const QString dest = tmp.filePath("dest");
        QVERIFY(QDir().mkpath(dest));
        // One source with slashes and one with backslashes, both accepted.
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
        // rm moves the file to the recycle bin, where recycle ls finds it and restore by name
        // brings back the same content.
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
        // Exit 1 for failures at run time, 2 for wrong usage; a null password means the demo one.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << QStringList { "ls" } << QByteArray("wrong\n") << 1 << "wrong account name or password";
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
        // Exactly one line on standard error, whatever the failure.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(message), qPrintable(r.err));
    }

    // Every command finds its paths by listing only the folders on the way
    // (the root, then each step), never the whole tree, and gets what a walk
    // of the whole tree gives.
    void commandsListOnlyTheirWay()
    {
        writeFile(tmp.filePath("way/f.txt"), "on the way");
        // -p makes several paths with their parents in one run.
        QCOMPARE(keldo({ "mkdir", "-p", "/way/a/b", "/way/other/deep/deeper", "/way/a/side" }).code, 0);
        QCOMPARE(keldo({ "put", tmp.filePath("way/f.txt"), "/way/a/b" }).code, 0);

        // What the whole tree shows directly in \way\a\b.
        const Run tree = keldo({ "tree" });
        QCOMPARE(tree.code, 0);
        QStringList inB;
        // Keeps lines directly in /way/a/b: the rest after the prefix is non-empty and, with a
        // folder's trailing "/" chopped, holds no "/". "/way/a/b/f.txt" gives "f.txt";
        // "/way/a/b/c/x" is dropped; "/way/a/b/" itself gives an empty rest.
        for (const QString& line : tree.out.split('\n', Qt::SkipEmptyParts)) {
            const QString rest = line.mid(QString("/way/a/b/").size());
            if (line.startsWith("/way/a/b/") && !rest.isEmpty()
                && !rest.chopped(1).contains(QLatin1Char('/')))
                inB << rest;
        }
        QCOMPARE(inB, QStringList { "f.txt" });

        struct Step {
            QStringList args;
            int code;
            // dir.getlist requests of the step. "ls /way/a/b" lists root, way, a and b, 4; "ls
            // /way/nothere/x" stops after root and way, 2.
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
        // Counters are reset per step, so each count is that command's alone. The steps build on
        // each other: rename makes the g.txt that get copies and mv then moves.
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
                QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), inB);
            }
        }
        // get ran after the rename, so the file arrived as g.txt, and the empty side folder came
        // along.
        QCOMPARE(readFile(dest + "/a/b/g.txt"), QByteArray("on the way"));
        QVERIFY(QFileInfo(dest + "/a/side").isDir());
        // Removes the folder so later tree listings do not carry it.
        QCOMPARE(keldo({ "rm", "/way" }).code, 0);
    }

    void treeCommandsChangeTheService()
    {
        writeFile(tmp.filePath("ops/note.txt"), "note");
        QCOMPARE(keldo({ "mkdir", "-p", "/ops/a/b" }).code, 0);
        QCOMPARE(keldo({ "mkdir", "/ops/target" }).code, 0);
        QCOMPARE(keldo({ "put", tmp.filePath("ops/note.txt"), "/ops/a" }).code, 0);
        // Several sources, a file and a folder, moved into one target.
        QCOMPARE(keldo({ "mv", "/ops/a/note.txt", "/ops/a/b", "/ops/target" }).code, 0);
        QCOMPARE(keldo({ "rename", "/ops/target/note.txt", "renamed.txt" }).code, 0);
        QMap<QString, QJsonObject> tree = serviceTree();
        QVERIFY(tree.contains("\\ops\\target\\renamed.txt"));
        QVERIFY(tree.contains("\\ops\\target\\b"));
        QVERIFY(!tree.contains("\\ops\\a\\note.txt"));
        QVERIFY(!tree.contains("\\ops\\a\\b"));

        const Run listing = keldo({ "tree" });
        QCOMPARE(listing.code, 0);
        QVERIFY(listing.out.contains("/ops/target/renamed.txt\n"));
        QVERIFY(listing.out.contains("/ops/target/b/\n"));
        // The tree prints "/" paths only, folders with a trailing "/".
        QVERIFY(!listing.out.contains(QLatin1Char('\\')));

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

        // rm leaves the folder in the recycle bin until recycle empty clears it.
        QCOMPARE(keldo({ "rm", "/ops" }).code, 0);
        QVERIFY(!svc.recycleEntries(LocalServiceFixture::demoUser()).isEmpty());
        QCOMPARE(keldo({ "recycle", "empty" }).code, 0);
        QVERIFY(svc.recycleEntries(LocalServiceFixture::demoUser()).isEmpty());
        QVERIFY(!serviceTree().contains("\\ops"));
    }

    // The service refuses a control character in a name; the folder and
    // what is under it are given up after the attempts --retries allows
    // (none but the first with 0) instead of waiting for ever.
    void refusedFolderGivesUp_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("attempts");
        // Attempts are the retries plus one; the default gives as many as --retries 2.
        QTest::newRow("no retry") << QStringList { "--retries", "0" } << 1;
        QTest::newRow("two retries") << QStringList { "--retries", "2" } << 3;
        QTest::newRow("default") << QStringList() << 3;
    }
    void refusedFolderGivesUp()
    {
        QFETCH(QStringList, options);
        QFETCH(int, attempts);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        // QChar(1) puts a control character into the folder name, which the service refuses.
        const QString src = tmp.filePath(QString("refused-%1/bad").arg(tag) + QChar(1) + "name");
        writeFile(src + "/inside.txt", "never lands");
        writeFile(src + "/sub/deeper.txt", "never lands");
        writeFile(tmp.filePath("refused-" + tag + "/fine.txt"), "lands " + tag.toUtf8());
        QVERIFY(svc.resetCounters());
        const Run r
            = keldo(options + QStringList { "put", src, tmp.filePath("refused-" + tag + "/fine.txt"), "/" });
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("gave up"), qPrintable(r.err));
        // As many folder creations as attempts, and no more: the files below the refused folder
        // are never tried.
        QCOMPARE(svc.counter("dir.create_dir"), attempts);
        // fine.txt lands; the two files under the refused folder count as failed.
        QVERIFY2(r.out.contains("1 transferred, 0 skipped, 2 failed"), qPrintable(r.out));
        const QMap<QString, QJsonObject> tree = serviceTree();
        QCOMPARE(tree.value("\\fine.txt").value("sha1").toString(), sha1Of("lands " + tag.toUtf8()));
        for (const QString& path : tree.keys())
            QVERIFY2(!path.contains("inside.txt") && !path.contains("deeper.txt"), qPrintable(path));
    }

    // A refused token is renewed and the work tried again without drawing
    // on the retries: with --retries 0 the upload still lands.
    void renewedSignInIsNoRetry_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("file upload") << "file.upload_sign";
        QTest::newRow("folder creation") << "dir.create_dir";
    }
    void renewedSignInIsNoRetry()
    {
        QFETCH(QString, action);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        const QString src = tmp.filePath("renew-" + tag);
        writeFile(src + "/in.txt", "renewed " + tag.toUtf8());
        // Error 702 is injected for one sign-in-bound request of the row's action.
        QVERIFY(svc.injectFault(action, { { "count", 1 }, { "err_code", 702 } }));
        QVERIFY(svc.resetCounters());
        const Run r = keldo({ "--retries", "0", "put", src, "/" });
        QVERIFY(svc.clearFaults(action));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Two token requests, the first sign-in and one renewal; with --retries 0 the upload still
        // landing shows the renewal used no retry.
        QCOMPARE(svc.counter("auth.get_token"), 2);
        QCOMPARE(serviceTree().value("\\renew-" + tag + "\\in.txt").value("sha1").toString(),
            sha1Of("renewed " + tag.toUtf8()));
    }

    // Progress is redrawn in place on a terminal (a total line with bytes,
    // rate and time left; each file with its path below what was named) and
    // reduced to one plain line per finished transfer anywhere else; the
    // summary goes to standard output either way.
    void progressFollowsTheTerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal") << true;
        QTest::newRow("file") << false;
    }
    void progressFollowsTheTerminal()
    {
        QFETCH(bool, terminal);
        const QString folder = terminal ? "paced-tty" : "paced-file";
        const QString name = folder + "/sub/paced.bin";
        // 600 KiB at 200 KiB/s takes about three seconds.
        writeFile(tmp.filePath("paced/" + name), QByteArray(600 * 1024, 'p'));
        // Paced to about three seconds, so several redraws happen.
        QVERIFY(svc.injectFault("store.upload", { { "count", 1 }, { "rate_bytes_per_s", 200 * 1024 } }));

        int master = -1, slave = -1;
        QString errFile = tmp.filePath("progress-" + folder + ".txt");
        if (terminal) {
            // A pseudo-terminal pair: the tool's error output goes to the slave's device path, so
            // the tool finds a terminal there.
            master = posix_openpt(O_RDWR | O_NOCTTY);
            QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
            errFile = QString::fromLocal8Bit(ptsname(master));
            // Held open here too, so what the tool wrote stays readable after it exits.
            slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
            QVERIFY(slave >= 0);
        }
        const Run r = keldo({ "put", tmp.filePath("paced/" + folder), "/" }, QByteArray(), true, errFile);
        QByteArray shown;
        if (terminal) {
            // Non-blocking, so the read loop ends at the first read that finds nothing left
            // instead of waiting.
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
        QCOMPARE(r.out, QString("1 transferred, 0 skipped\n"));
        const QString text = QString::fromLocal8Bit(shown);
        // The finished line: direction, "done", the path below the folder named, and the size.
        const QString done = QString("up   done   %1 (600.0 KiB)").arg(name);
        QVERIFY2(text.contains(done), qPrintable(text));
        const QRegularExpression running("up +" + QRegularExpression::escape(name)
            + " +\\d+% +[0-9.]+ (B|KiB) / 600\\.0 KiB +[0-9.]+ KiB/s");
        // The rate and time left may be "-" before there is anything to estimate.
        const QRegularExpression total(
            "total +\\d+% +[0-9.]+ (B|KiB) / 600\\.0 KiB +([0-9.]+ KiB/s|-) +(\\d+:\\d\\d|-) left");
        if (terminal) {
            QVERIFY2(text.contains(running), qPrintable(text));
            QVERIFY2(text.contains(total), qPrintable(text));
            // Each redraw first takes the previous lines back.
            QVERIFY2(text.contains("\x1b[1A\x1b[2K"), qPrintable(text));
        } else {
            QVERIFY2(!text.contains(QLatin1Char('\x1b')), qPrintable(text));
            // Off a terminal: no escape at all, and exactly the one finished line.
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
        // The peer row points the download at a peer that sends the body without a length and
        // closes; the other rows answer the download itself. The listing says 100 bytes, and none
        // of the bodies match it.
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
        QVERIFY(QDir().mkpath(dest));
        // --retries 0: one attempt, so the message comes from the first mismatch.
        const Run r = keldo({ "--retries", "0", "get", "/" + name, dest });
        QVERIFY(svc.clearFaults());
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QString("keldo: download of %1 failed").arg(name));
        // Nothing left in the target, not even a partial or temporary file.
        QCOMPARE(entriesOf(dest), QStringList());
    }

    void getReplacesAFileWithAnEmptyOne()
    {
        const QString dest = tmp.filePath("emptied");
        // An existing file with content, overwritten by the service's empty /文档/空文件.txt.
        writeFile(dest + QString::fromUtf8("/空文件.txt"), "OLD CONTENT");
        QCOMPARE(keldo({ "get", QString::fromUtf8("/文档/空文件.txt"), dest }).code, 0);
        QCOMPARE(readFile(dest + QString::fromUtf8("/空文件.txt")), QByteArray());
        // Only the replaced file, no temporary beside it.
        QCOMPARE(entriesOf(dest), QStringList { QString::fromUtf8("空文件.txt") });
    }

    // A listing that nests a folder inside itself: tree and get report the
    // cycle once, skip it, and show or fetch everything else once.
    void cyclesAreReportedOnce_data() { PlannedListings::addCycleRows(); }
    // shape, cycle and folders come from PlannedListings::addCycleRows. The two files are real, so
    // their ids download; the listings that nest a folder in itself are planned before each run
    // and removed after the get.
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
        // The cycle's path is reported with "/" in place of the service's "\\".
        const QString report
            = QString("keldo: %1 is listed inside itself: skipped").arg(QString(cycle).replace('\\', '/'));

        QVERIFY(planListings(lists));
        const Run tree = keldo({ "tree" });
        QCOMPARE(tree.code, 0);
        QStringList expected { "/top/", "/top/sub/" };
        if (shape == "ring")
            expected << "/top/sub/ring/";
        expected << "/top/sub/g.txt"
                 << "/top/f.txt";
        // Folders first, then files, each once; the ring shape adds one folder.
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

        // Rejects any C0 control but the line break, DEL and the C1 range 0x7f–0x9f, and the
        // bidirectional embeddings, overrides and isolates 0x202a–0x202e and 0x2066–0x2069.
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
        QVERIFY(QDir().mkpath(tmp.filePath("red")));
        // The listed size 999 against the 3 real bytes makes the download fail, so the name
        // reaches an error message.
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
        // 256 KiB at 16 KiB/s takes about sixteen seconds, time enough to interrupt mid-body.
        QVERIFY(svc.injectFault("store.download", { { "count", 1 }, { "rate_bytes_per_s", 16 * 1024 } }));
        const QString dest = tmp.filePath(QString("interrupted-%1").arg(sig));
        QVERIFY(QDir().mkpath(dest));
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
        // The signal comes while the download still runs, since the temporary file is already
        // non-empty.
        QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(svc.clearFaults("store.download"));
        // A normal exit with 128 + the signal, 130 for SIGINT and 143 for SIGTERM, shows the tool
        // caught the signal and ended itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + sig);
        QCOMPARE(entriesOf(dest), QStringList());
    }

    // Column widths as a terminal shows them: wide East Asian characters take
    // two columns, combining marks none, characters beyond the BMP one code
    // point each.
    void displayWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << "readme.txt" << 10;
        QTest::newRow("han") << QString::fromUtf8("文档") << 4;
        // Two Han characters at two columns each plus seven ASCII: 4 + 7 = 11.
        QTest::newRow("mixed") << QString::fromUtf8("照片001.jpg") << 11;
        QTest::newRow("hangul") << QString::fromUtf8("한글") << 4;
        QTest::newRow("kana and fullwidth") << QString::fromUtf8("カＡ") << 4;
        QTest::newRow("halfwidth kana") << QString::fromUtf8("ｶ") << 1;
        QTest::newRow("combining accent") << QString::fromUtf8("e\xcc\x81") << 1;
        QTest::newRow("emoji beyond the BMP") << QString::fromUtf8("\xf0\x9f\x98\x80") << 2;
        // U+20000 is one wide character, 2, and "x" adds 1.
        QTest::newRow("han beyond the BMP") << QString::fromUtf8("\xf0\xa0\x80\x80x") << 3;
        QTest::newRow("zero width joiner") << QString::fromUtf8("a\xe2\x80\x8d"
                                                                "b")
                                           << 2;
    }
    void displayWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(TextTable::DisplayWidth(text), width);
    }

    // Sizes as "ls -h" shows them: bytes as they are, one decimal below ten,
    // never rounded down.
    void humanSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("bytes") << qint64(1023) << "1023";
        QTest::newRow("one K") << qint64(1024) << "1.0K";
        QTest::newRow("one and a half K") << qint64(1536) << "1.5K";
        QTest::newRow("rounded up") << qint64(1537) << "1.6K";
        // Exactly ten K drops the decimal; a single byte more rounds up to 11K.
        QTest::newRow("ten K") << qint64(10 * 1024) << "10K";
        QTest::newRow("just over ten K") << qint64(10 * 1024 + 1) << "11K";
        QTest::newRow("23M") << qint64(23) * 1024 * 1024 << "23M";
        // 1023.999K rounds up to 1024K, shown as 1.0M.
        QTest::newRow("just under a M") << qint64(1024 * 1024 - 1) << "1.0M";
        QTest::newRow("4.0G") << qint64(4) * 1024 * 1024 * 1024 << "4.0G";
        // 5000000 bytes are 4.77M, rounded up to 4.8M.
        QTest::newRow("4.8M") << qint64(5000000) << "4.8M";
    }
    void humanSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(TextTable::HumanSize(bytes), shown);
    }

    // A wide text in a middle column keeps the columns after it in line.
    void tableAlignsByDisplayWidth()
    {
        TextTable::Table table;
        // Two spaces between columns. NAME is four columns wide ("文档" is 4, "e\xcc\x81t\xc3\xa9"
        // is 3), SIZE is right-aligned to four, and the last column gets no padding: "a" + 3 + 2 +
        // 1 spaces before "23M".
        table.SetHeader({ "NAME", "SIZE", "NOTE" }, { TextTable::Table::Left, TextTable::Table::Right });
        table.AddRow({ QString::fromUtf8("文档"), "1.5K", "x" });
        table.AddRow({ "a", "23M", QString::fromUtf8("照片") });
        table.AddRow({ QString::fromUtf8("e\xcc\x81t\xc3\xa9"), "0", "y" });
        const QStringList lines = table.Lines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QString("NAME  SIZE  NOTE"));
        QCOMPARE(lines.at(1), QString::fromUtf8("文档  1.5K  x"));
        QCOMPARE(lines.at(2), QString::fromUtf8("a      23M  照片"));
        QCOMPARE(lines.at(3), QString::fromUtf8("e\xcc\x81t\xc3\xa9      0  y"));
    }

    // The listings show a header and human sizes, and the name column starts
    // at the same screen column on every line, with Chinese headers as well.
    void listingsHaveAlignedColumns_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::newRow("ls -l") << QStringList { "ls", "-l", "/" } << ""
                               << "TYPE" << QString::fromUtf8("安装包.zip") << "4.8M";
        QTest::newRow("ls -l in Chinese")
            << QStringList { "ls", "-l", "/" } << "zh_CN.UTF-8" << QString::fromUtf8("类型")
            << QString::fromUtf8("安装包.zip") << "4.8M";
        QTest::newRow("recycle ls") << QStringList { "recycle", "ls" } << ""
                                    << "ID" << QString::fromUtf8("旧版.doc") << "9.0K";
        QTest::newRow("recycle ls in Chinese") << QStringList { "recycle", "ls" } << "zh_CN.UTF-8"
                                               << "ID" << QString::fromUtf8("旧版.doc") << "9.0K";
        QTest::newRow("hot ls") << QStringList { "hot", "ls" } << ""
                                << "ID" << QString() << QString();
    }
    void listingsHaveAlignedColumns()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        QFETCH(QString, header);
        QFETCH(QString, name);
        QFETCH(QString, size);
        // Puts a wide and a narrow name into the recycle bin, whatever earlier cases left there.
        if (args.first() == "recycle") {
            // Something in the bin whatever ran before: a wide name and a narrow one.
            QVERIFY(!addFile(name, QByteArray(9 * 1024, 'o')).isEmpty());
            QVERIFY(!addFile("plain-old.txt", "old").isEmpty());
            QCOMPARE(keldo({ "rm", "/" + name, "/plain-old.txt" }).code, 0);
        }
        const Run r = keldo(args, QByteArray(), true, QString(), lang);
        QCOMPARE(r.code, 0);
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        if (args.first() == "hot")
            lines.removeLast(); // the page line
        // The header and at least two entries, or one entry for hot, whose page line is already
        // gone.
        QVERIFY2(lines.size() >= (args.first() == "hot" ? 2 : 3), qPrintable(r.out));
        QVERIFY2(lines.first().startsWith(header), qPrintable(r.out));
        // The name is the last column: what precedes it has one width.
        const QString nameHeader = lang.isEmpty() ? "NAME" : QString::fromUtf8("名称");
        QVERIFY2(lines.first().endsWith(nameHeader), qPrintable(lines.first()));
        // Screen column at which the name header starts; each entry's name must start at the same
        // one.
        const int at = TextTable::DisplayWidth(lines.first().chopped(nameHeader.size()));
        for (const QString& line : lines.mid(1)) {
            // The name starts after the last run of two spaces.
            const int gap = line.lastIndexOf("  ");
            QVERIFY2(gap > 0, qPrintable(line));
            QVERIFY2(TextTable::DisplayWidth(line.left(gap + 2)) == at, qPrintable(line));
        }
        if (!name.isEmpty()) {
            bool found = false;
            for (const QString& line : lines) {
                if (line.endsWith("  " + name)) {
                    found = true;
                    // The size sits in the column just before the name, e.g. " 4.8M  安装包.zip".
                    QVERIFY2(line.contains(" " + size + "  "), qPrintable(line));
                }
            }
            QVERIFY2(found, qPrintable(r.out));
        }
    }

    // Remote paths are printed with "/" and taken with "/" or "\".
    void remotePathsUseSlashes_data()
    {
        QTest::addColumn<QString>("typed");
        // Four spellings of the same folder, with or without leading or trailing separators.
        QTest::newRow("slashes") << QString::fromUtf8("/文档");
        QTest::newRow("backslashes") << QString::fromUtf8("\\文档\\");
        QTest::newRow("relative") << QString::fromUtf8("文档/");
        QTest::newRow("mixed") << QString::fromUtf8("\\文档/");
    }
    void remotePathsUseSlashes()
    {
        QFETCH(QString, typed);
        const Run ls = keldo({ "ls", typed });
        QCOMPARE(ls.code, 0);
        const QStringList names = ls.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(names.contains(QString::fromUtf8("说明.pdf")), qPrintable(ls.out));
        const Run tree = keldo({ "tree" });
        QCOMPARE(tree.code, 0);
        QVERIFY(!tree.out.contains(QLatin1Char('\\')));
        // Every name ls printed appears in the tree under "/文档/".
        for (const QString& n : names)
            QVERIFY2(tree.out.contains(QString::fromUtf8("/文档/") + n + "\n"), qPrintable(n));
    }

    // get of one file to a name that is not a folder saves it under that
    // name, as cp does; several sources need a folder that exists.
    void getToAFileName_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("target"); // below a fresh folder
        QTest::addColumn<QString>("existing"); // "file" or "dir" made at the target first, or ""
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("landed"); // where 说明.pdf lands, below the fresh folder
        QTest::addColumn<QString>("message");
        const QString doc = QString::fromUtf8("/文档/说明.pdf");
        const QString other = QString::fromUtf8("/文档/空文件.txt");
        QTest::newRow("new name") << QStringList { doc } << "copy.pdf"
                                  << "" << 0 << "copy.pdf"
                                  << "";
        QTest::newRow("over a file") << QStringList { doc } << "copy.pdf"
                                     << "file" << 0 << "copy.pdf"
                                     << "";
        QTest::newRow("into a folder") << QStringList { doc } << "box"
                                       << "dir" << 0 << QString::fromUtf8("box/说明.pdf") << "";
        QTest::newRow("name ending in a slash") << QStringList { doc } << "made/"
                                                << "" << 0 << QString::fromUtf8("made/说明.pdf") << "";
        QTest::newRow("two to a missing folder") << QStringList { doc, other } << "nothing"
                                                 << "" << 1 << ""
                                                 << "nothing is not a local folder";
        QTest::newRow("two to a file") << QStringList { doc, other } << "copy.pdf"
                                       << "file" << 1 << ""
                                       << "copy.pdf is not a local folder";
        QTest::newRow("into a missing folder") << QStringList { doc } << "no/such/copy.pdf"
                                               << "" << 1 << ""
                                               << "no such local folder";
    }
    void getToAFileName()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, target);
        QFETCH(QString, existing);
        QFETCH(int, code);
        QFETCH(QString, landed);
        QFETCH(QString, message);
        // A fresh folder per row, so the comparisons of its entries see only this run.
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString path = base.filePath(target);
        if (existing == "file")
            writeFile(path, "an older file that is replaced");
        else if (existing == "dir")
            QVERIFY(QDir().mkpath(path));
        const QStringList before = entriesOf(base.path());
        const Run r = keldo(QStringList { "get" } + sources + QStringList { path });
        QCOMPARE(r.code, code);
        // A failure must leave the folder as it was and an existing file with its old content.
        if (code != 0) {
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            QCOMPARE(entriesOf(base.path()), before);
            if (existing == "file")
                QCOMPARE(readFile(path), QByteArray("an older file that is replaced"));
            return;
        }
        const QString want
            = serviceTree().value(QString::fromUtf8("\\文档\\说明.pdf")).value("sha1").toString();
        QVERIFY(!want.isEmpty());
        // Compared by SHA-1 with the service's entry for 说明.pdf.
        QVERIFY(QFileInfo(base.filePath(landed)).isFile());
        QCOMPARE(sha1Of(readFile(base.filePath(landed))), want);
        QCOMPARE(r.out, QString("1 transferred, 0 skipped\n"));
    }

    // A file whose copy at the target has the same size and content is
    // skipped, in both directions; --force sends it anyway, and a change of
    // content with the size kept is sent.
    void unchangedFilesAreSkipped_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("changeOne");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("bodies"); // object-store transfers of the second run
        QTest::newRow("put again") << "put" << false << false << "0 transferred, 3 skipped" << 0;
        QTest::newRow("put forced") << "put" << true << false << "3 transferred, 0 skipped" << 3;
        QTest::newRow("put one changed") << "put" << false << true << "1 transferred, 2 skipped" << 1;
        QTest::newRow("get again") << "get" << false << false << "0 transferred, 3 skipped" << 0;
        QTest::newRow("get forced") << "get" << true << false << "3 transferred, 0 skipped" << 3;
        QTest::newRow("get one changed") << "get" << false << true << "1 transferred, 2 skipped" << 1;
    }
    void unchangedFilesAreSkipped()
    {
        QFETCH(QString, direction);
        QFETCH(bool, force);
        QFETCH(bool, changeOne);
        QFETCH(QString, summary);
        QFETCH(int, bodies);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        // Three files at three depths, put and fetched once so both sides agree before the second
        // run.
        const QString src = tmp.filePath("skip-" + tag + "/proj");
        writeFile(src + "/a.txt", "alpha");
        writeFile(src + "/sub/b.txt", "bravo");
        writeFile(src + "/sub/deeper/c.txt", "charlie");
        const QString remote = "/skip-" + tag;
        QCOMPARE(keldo({ "mkdir", remote }).code, 0);
        const Run first = keldo({ "put", src, remote });
        QCOMPARE(first.code, 0);
        QCOMPARE(first.out, QString("3 transferred, 0 skipped\n"));
        const QString dest = tmp.filePath("skip-" + tag + "-dest");
        QVERIFY(QDir().mkpath(dest));
        QCOMPARE(keldo({ "get", remote + "/proj", dest }).code, 0);

        const QString action = direction == "put" ? "store.upload" : "store.download";
        // "BRAVO" has the same five bytes as "bravo", so only the content tells the two apart.
        if (changeOne) // same size, other content
            writeFile((direction == "put" ? src : dest + "/proj") + "/sub/b.txt", "BRAVO");
        // Reset after the first put and get, so the counted transfers are the second run's.
        QVERIFY(svc.resetCounters());
        QStringList args;
        if (force)
            args << "--force";
        if (direction == "put")
            args << "put" << src << remote;
        else
            args << "get" << remote + "/proj" << dest;
        const Run again = keldo(args);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(again.out, summary + "\n");
        QCOMPARE(svc.counter(action), bodies);
        // Either way the two sides agree afterwards.
        const QString b = direction == "put"
            ? serviceTree().value(QString("\\skip-%1\\proj\\sub\\b.txt").arg(tag)).value("sha1").toString()
            : sha1Of(readFile(dest + "/proj/sub/b.txt"));
        // The service holds "BRAVO" only after a put of the changed file; a get brings back
        // "bravo" over the local change.
        QCOMPARE(b, sha1Of(changeOne && direction == "put" ? "BRAVO" : "bravo"));
        if (direction == "get")
            QCOMPARE(readFile(dest + "/proj/sub/b.txt"), QByteArray("bravo"));
    }

    // Messages are English words, or Chinese under a Chinese locale, never a
    // bare result code; some carry a hint at what to do.
    void messagesSayWhatWentWrong_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("fault"); // action answering err_code faultCode, or ""
        QTest::addColumn<int>("faultCode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString zh = "zh_CN.UTF-8";
        QTest::newRow("plain account without --plain")
            << QStringList { "--account", "plain", "--password-stdin", "ls" } << ""
            << "" << 0 << 1
            << "sign-in refused: plain is not a microblog account (for a plain storage account add --plain)";
        QTest::newRow("plain account without --plain, Chinese")
            << QStringList { "--account", "plain", "--password-stdin", "ls" } << zh << "" << 0 << 1
            << QString::fromUtf8("登录被拒绝: plain 不是微博帐号 (普通存储帐号请加 --plain)");
        QTest::newRow("wrong password, Chinese") << QStringList { "--account", "demo", "--password-stdin",
            "ls" } << zh << "" << 0 << 1 << QString::fromUtf8("登录被拒绝: 用户名或密码错误");
        QTest::newRow("mkdir without parent")
            << QStringList { "mkdir", "/no-parent/b/c" } << ""
            << "" << 0 << 1 << "no such remote folder: /no-parent (use -p to create the parents)";
        QTest::newRow("mkdir without parent, Chinese")
            << QStringList { "mkdir", "/no-parent/b/c" } << zh << "" << 0 << 1
            << QString::fromUtf8("没有该远程文件夹: /no-parent (用 -p 连同上级文件夹一起创建)");
        QTest::newRow("hot page past the end") << QStringList { "hot", "ls", "--page", "99" } << ""
                                               << "" << 0 << 1 << "page 99 is past the end";
        QTest::newRow("name already exists")
            << QStringList { "rename", QString::fromUtf8("/文档/说明.pdf"), QString::fromUtf8("空文件.txt") }
            << ""
            << "" << 0 << 1 << QString::fromUtf8("cannot rename /文档/说明.pdf: name already exists");
        QTest::newRow("invalid e-mail address")
            << QStringList { "share", "/one.bin", "--email", "not-an-address" } << ""
            << "" << 0 << 1 << "cannot send the share mail: invalid e-mail address";
        QTest::newRow("invalid e-mail address, Chinese")
            << QStringList { "share", "/one.bin", "--email", "not-an-address" } << zh << "" << 0 << 1
            << QString::fromUtf8("无法发送分享邮件: 电子邮件地址无效");
        QTest::newRow("quota full") << QStringList { "mkdir", "/quota-full" } << ""
                                    << "dir.create_dir" << 8 << 1 << "cannot create /quota-full: quota full";
        QTest::newRow("no such folder")
            << QStringList { "mkdir", "/gone-parent" } << ""
            << "dir.create_dir" << 901 << 1 << "cannot create /gone-parent: no such folder";
        QTest::newRow("saving fails, Chinese")
            << QStringList { "hot", "save", "12345" } << zh << "file.save_file_to_my_box" << 8 << 1
            << QString::fromUtf8("无法保存 12345: 空间已满");
        QTest::newRow("unknown code")
            << QStringList { "mkdir", "/odd-code" } << ""
            << "dir.create_dir" << 4242 << 1 << "cannot create /odd-code: error 4242";
    }
    void messagesSayWhatWentWrong()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        QFETCH(QString, fault);
        QFETCH(int, faultCode);
        QFETCH(int, code);
        QFETCH(QString, message);
        if (!fault.isEmpty())
            QVERIFY(svc.injectFault(fault, { { "count", 1 }, { "err_code", faultCode } }));
        // Rows starting with their own --account run without the demo account; "plain" gets the
        // right password, any other account "wrong".
        const bool ownAccount = args.first() == "--account";
        const QByteArray password = args.value(1) == "plain" ? "plain123\n" : "wrong\n";
        const Run r = keldo(args, ownAccount ? password : QByteArray(), !ownAccount, QString(), lang);
        if (!fault.isEmpty())
            QVERIFY(svc.clearFaults(fault));
        QCOMPARE(r.code, code);
        // One line: the message, or the message with the figures it ends in.
        QVERIFY2(r.err.startsWith("keldo: " + message) && r.err.count('\n') == 1, qPrintable(r.err));
    }

    // A service that does not answer is named by the host and port tried.
    void unreachableServiceIsNamed()
    {
        QTcpServer probe;
        // A port taken and then released, so nothing listens on it during the run.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now
        QFile in(ini);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        // Only the SecureApiHost line of a copy changes; the shared deploy.ini stays as it was.
        text.replace(
            QRegularExpression("SecureApiHost=[^\\r\\n]*"), QString("SecureApiHost=127.0.0.1:%1").arg(port));
        const QString dead = tmp.filePath("dead.ini");
        QFile outFile(dead);
        QVERIFY(outFile.open(QIODevice::WriteOnly));
        outFile.write(text.toUtf8());
        outFile.close();
        QProcess p;
        prepare(p);
        p.start(KELDO_CLI_EXE, { "--deploy", dead, "--account", "demo", "--password-stdin", "ls" });
        QVERIFY(p.waitForStarted(10000));
        p.write("demo123\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
            QString("keldo: cannot reach the service at 127.0.0.1:%1\n").arg(port));
    }

    void conventions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The expected version is read from the program file itself.
        const QString version = FileVersionString(KELDO_CLI_EXE);
        QTest::newRow("version") << QStringList { "--version" } << 0 << "keldo " + version + "\n"
                                 << "";
        QTest::newRow("no arguments") << QStringList() << 2 << ""
                                      << "Usage: keldo";
        QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage: keldo"
                              << "";
        QTest::newRow("bad retries") << QStringList { "--retries", "x", "ls" } << 2 << ""
                                     << "keldo: --retries needs a number";
    }
    void conventions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY(!FileVersionString(KELDO_CLI_EXE).isEmpty());
        QProcess p;
        prepare(p);
        p.start(KELDO_CLI_EXE, args);
        QVERIFY(p.waitForStarted(10000));
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), code);
        const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(p.readAllStandardError());
        // An empty expectation means nothing at all on that stream; otherwise the stream only has
        // to start with it.
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    }

    // The remembered account holds a scrambled password: the file is the
    // owner's alone (0600), in a folder only the owner can open (0700),
    // also when an older file was readable by others.
    void accountFileIsPrivate_data()
    {
        QTest::addColumn<bool>("olderFile");
        QTest::newRow("new file") << false;
        QTest::newRow("older 0644 file") << true;
    }
    void accountFileIsPrivate()
    {
        QFETCH(bool, olderFile);
        const QString folder = tmp.filePath("xdg/KeldoLite");
        const QString file = folder + "/AutoAccount.Ini";
        QFile::remove(file);
        if (olderFile) {
            writeFile(file, "[General]\nUserName=someone\n");
            // A world-readable file (0644) and a folder others can enter (0755), which login has
            // to tighten.
            QVERIFY(QFile::setPermissions(file,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ReadUser
                    | QFile::WriteUser));
            QVERIFY(QFile::setPermissions(folder,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                    | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::ExeOther));
        }
        QCOMPARE(keldo({ "login" }).code, 0);
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // Only the permission bits, 0600 for the file and 0700 for the folder.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // Still the account it was saved for.
        QCOMPARE(keldo({ "quota" }, QByteArray(), false).code, 0);
        QCOMPARE(keldo({ "logout" }, QByteArray(), false).code, 0);
    }

    void loginIsRemembered()
    {
        // Nothing remembered yet, so a command needing an account exits 1.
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
        // The help text goes to standard output and names each command and both account options.
        const Run r = keldo({ "--help" }, QByteArray(), false);
        QCOMPARE(r.code, 0);
        for (const char* cmd : { "login", "ls", "tree", "quota", "mkdir", "mv", "rename", "rm", "put", "get",
                 "recycle", "hot", "share", "--account", "--password-stdin" })
            QVERIFY2(r.out.contains(QLatin1String(cmd)), cmd);
    }
};

QTEST_GUILESS_MAIN(TestKeldo)
#include "tst_keldo.moc"
