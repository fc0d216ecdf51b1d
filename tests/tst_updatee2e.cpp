#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

#include "DeployConfig.h"
#include "HttpFileDownload.h"
#include "KLUpdateDlg.h"
#include "LocalServiceFixture.h"
#include "ProcessList.h"
#include "StartupUpdate.h"
#include "UpdateIpc.h"
#include "UpdateList.h"
#include "UpdateManager.h"
#include "UpdateSignature.h"
#include "UpdaterProgram.h"
#include "UpdaterRefresher.h"
#include "tst_updatecommon.h"

namespace {

const char kOld[] = "1.0.0.1";
const char kNew[] = "1.0.0.7";

QByteArray StandIn(const QString& version)
{
    QByteArray bytes = ReadBytes(QStringLiteral(KELDO_STANDIN_EXE));
    if (!version.isEmpty())
        bytes.append(VersionBlockFor(version));
    return bytes;
}

bool IsExecutable(const QString& path)
{
    return QFileInfo(path).isExecutable();
}

QList<qint64> LoggedPids(const QString& programDir)
{
    QList<qint64> pids;
    for (const QByteArray& line : ReadBytes(QDir(programDir).filePath("standin.log")).split('\n'))
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toLongLong());
    return pids;
}

// A served updater that is no program of ours: it leaves a mark beside
// itself when run.
const QByteArray kScript = "#!/bin/sh\ntouch \"$(dirname \"$0\")/script-ran\"\n";

// What this run left in the staging folder, relative to it.
QStringList StagedNames()
{
    QStringList names;
    QDirIterator it(UpdateList::StagingDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(UpdateList::StagingDir()).relativeFilePath(it.next()));
    names.sort();
    return names;
}

bool Alive(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))
        && !ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

} // namespace

// The update chain against the local service as update host: the client's
// refresh of the updater, the updater's offer, download, verification and
// installation, the failure marker, and recovery from a killed updater.
class TestUpdateEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    LocalServiceFixture m_service { false };
    std::unique_ptr<QTemporaryDir> m_program;
    QList<QProcess*> m_clients;

    QString programDir() const { return m_program->path(); }
    QString programFile(const QString& name) const { return QDir(programDir()).filePath(name); }
    QString served(const QString& name) const { return QDir(m_service.updateDir()).filePath(name); }

    // A program folder with a copy of the built updater, an old stand-in
    // client and the deployment file pointing at the service.
    bool makeProgramFolder()
    {
        m_program = std::make_unique<QTemporaryDir>(m_root.filePath("program-XXXXXX"));
        if (!m_program->isValid())
            return false;
        const QString updater = programFile(UpdateList::UpdaterExeName());
        return QFile::copy(QStringLiteral(KELDO_UPDATER_EXE), updater)
            && QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner)
            && WriteBytes(programFile(UpdateList::ClientExeName()), StandIn(kOld))
            && QFile::setPermissions(programFile(UpdateList::ClientExeName()),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && WriteBytes(programFile("iconXml/FileExt.xml"), "<old/>")
            && m_service.writeDeployIni(programFile(DeployConfig::fileName()));
    }

    // The local service signs the lists of its update folder again.
    bool signLists() const { return m_service.admin("sign_updates").value("ok").toBool(); }

    // The key the service signs with, as its deployment file names it.
    QString serviceKey() const
    {
        return QSettings(programFile(DeployConfig::fileName()), QSettings::IniFormat)
            .value("UpdatePublicKey")
            .toString();
    }

    // Serves a new client, a changed data file and a new text file, and signs
    // the list; with badDigest the client's listed digest does not match what
    // is served, with lowerDigests the digests are listed in lower case.
    bool serveRelease(bool badDigest = false, const QString& rootVersion = kNew, bool lowerDigests = false)
    {
        const QByteArray client = StandIn(kNew);
        const QByteArray ext = "<FileExt new=\"1\"/>";
        const QByteArray readme = "柯朵轻版 " + QByteArray(kNew);
        if (!WriteBytes(served(UpdateList::ClientExeName()), client)
            || !WriteBytes(served("FileExt.xml"), ext) || !WriteBytes(served("readme.txt"), readme))
            return false;
        const auto digest = [lowerDigests](const QByteArray& bytes) {
            return lowerDigests ? Md5Of(bytes).toLower() : Md5Of(bytes);
        };
        return WriteUpdateList(served(UpdateList::ListFileName()),
                   { { "Version", rootVersion }, { "UpdateInfo", "更快;更稳;" } },
                   { FileNode(UpdateList::ClientExeName(), kNew, "\\",
                         badDigest ? Md5Of("other") : digest(client)),
                       FileNode("FileExt.xml", "", "\\iconXml\\", digest(ext)),
                       FileNode("readme.txt", "", "\\", digest(readme)) })
            && signLists();
    }

    QProcess* startClient()
    {
        auto* proc = new QProcess(this);
        proc->start(programFile(UpdateList::ClientExeName()), QStringList());
        m_clients.append(proc);
        if (!proc->waitForStarted(5000))
            return nullptr;
        QElapsedTimer t;
        t.start();
        while (LoggedPids(programDir()).isEmpty() && t.elapsed() < 5000)
            QTest::qWait(20);
        return proc;
    }

    // Runs the updater's program logic in-process; script drives the notice
    // once it has arrived. Returns the exit code (99 when stuck).
    int runUpdater(UpdateManager& manager, const std::function<void(KLUpdateDlg&)>& script)
    {
        QTimer::singleShot(0, [&] {
            KLUpdateDlg* dlg = manager.Notice();
            QTRY_VERIFY_WITH_TIMEOUT(dlg && !dlg->IsAnimating(), 10000);
            script(*dlg);
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        return RunUpdaterProgram(manager);
    }

    static void click(KLUpdateDlg& dlg, const char* name)
    {
        auto* label = dlg.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label && label->isVisible(), name);
        QTest::mouseClick(label, Qt::LeftButton);
    }

    static QString text(KLUpdateDlg& dlg, const char* name)
    {
        return dlg.findChild<QLabel*>(QLatin1String(name))->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        IsolateUpdateEnvironment(m_root.filePath("env"));
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        DeployConfig::instance().setUpdateHost(m_service.httpHost());
        DeployConfig::instance().setUpdateFileHost(m_service.httpHost());
    }

    void init()
    {
        QDir(m_service.updateDir()).removeRecursively();
        QDir().mkpath(m_service.updateDir());
        QDir(UpdateList::StagingDir()).removeRecursively();
        QFile::remove(UpdateList::ListPath());
        QFile::remove(UpdateList::FailMarkerPath());
        m_service.clearFaults();
        QVERIFY(makeProgramFolder());
    }

    void cleanup()
    {
        DeployConfig::instance().setUpdatePublicKey(QString());
        ReleaseStartupUpdateHold();
        if (m_program) {
            // Only stand-ins still running from this folder: a logged id may
            // have been reused by an unrelated process since.
            for (qint64 pid : LoggedPids(programDir()))
                if (Alive(pid)
                    && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).startsWith(programDir()))
                    ProcessList::Terminate(pid);
        }
        for (QProcess* proc : qAsConst(m_clients)) {
            proc->kill();
            proc->waitForFinished(3000);
            delete proc;
        }
        m_clients.clear();
        m_program.reset();
    }

    void download_data()
    {
        QTest::addColumn<QByteArray>("served"); // "-" = not served
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("written"); // "-" = no file
        QTest::addColumn<qint64>("limit"); // longest body taken, -1 = any
        const QByteArray body(300000, 'k');
        QTest::newRow("ok") << body << QJsonObject() << true << 200 << body << qint64(-1);
        QTest::newRow("not found keeps body")
            << QByteArray("-") << QJsonObject() << true << 404 << QByteArray("not found\n") << qint64(-1);
        QTest::newRow("empty body makes no file")
            << QByteArray() << QJsonObject() << true << 200 << QByteArray("-") << qint64(-1);
        QTest::newRow("server error") << body << QJsonObject { { "count", 1 }, { "http_status", 500 } }
                                      << true << 500 << QByteArray("injected status\n") << qint64(-1);
        QTest::newRow("dropped mid-body")
            << body << QJsonObject { { "count", 1 }, { "drop_after_bytes", 1000 } } << true << 23
            << QByteArray() << qint64(-1);
        QTest::newRow("no target folder")
            << body << QJsonObject() << false << 23 << QByteArray("-") << qint64(-1);
        QTest::newRow("at the limit") << body << QJsonObject() << true << 200 << body << qint64(body.size());
        QTest::newRow("over the limit leaves no file")
            << body << QJsonObject() << true << 23 << QByteArray("-") << qint64(body.size() - 1);
        // Without a length announced the body is cut off as it arrives.
        QTest::newRow("over the limit, no length given")
            << QByteArray("-") << QJsonObject { { "count", 1 }, { "body", QString(5000, 'b') } } << true << 23
            << QByteArray("-") << qint64(4096);
    }

    void download()
    {
        QFETCH(QByteArray, served);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, folderExists);
        QFETCH(int, result);
        QFETCH(QByteArray, written);
        QFETCH(qint64, limit);
        if (served != "-")
            QVERIFY(WriteBytes(this->served("file.bin"), served));
        if (!fault.isEmpty())
            QVERIFY(m_service.injectFault("update.get", fault));
        const QString target
            = folderExists ? m_root.filePath("dl/file.bin") : m_root.filePath("nowhere/file.bin");
        QDir().mkpath(m_root.filePath("dl"));
        QFile::remove(target);
        QCOMPARE(
            HttpFileDownload(UpdateList::FileUrl(m_service.httpHost(), "file.bin"), target, limit), result);
        if (written == "-")
            QVERIFY(!QFile::exists(target));
        else if (!written.isEmpty())
            QCOMPARE(ReadBytes(target), written);
    }

    void updateHostStaysInFolder_data()
    {
        QTest::addColumn<QString>("kind"); // what "entry" is in the update folder
        QTest::addColumn<int>("result");
        QTest::newRow("link to a file outside") << "outside" << 404;
        QTest::newRow("link to the folder above") << "parent" << 404;
        QTest::newRow("dangling link") << "dangling" << 404;
        QTest::newRow("fifo") << "fifo" << 404;
        QTest::newRow("link to a file inside") << "inside" << 200;
    }

    void updateHostStaysInFolder()
    {
        QFETCH(QString, kind);
        QFETCH(int, result);
        const QString secret = m_root.filePath("secret.txt");
        QVERIFY(WriteBytes(secret, "outside the update folder"));
        QVERIFY(WriteBytes(served("inside.txt"), "inside the update folder"));
        const QString entry = served("entry");
        if (kind == "outside")
            QVERIFY(QFile::link(secret, entry));
        else if (kind == "parent")
            QVERIFY(QFile::link("..", entry));
        else if (kind == "dangling")
            QVERIFY(QFile::link(m_root.filePath("nothing-here"), entry));
        else if (kind == "inside")
            QVERIFY(QFile::link("inside.txt", entry));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
        const QString target = m_root.filePath("dl/entry");
        QDir().mkpath(m_root.filePath("dl"));
        QFile::remove(target);
        QCOMPARE(HttpFileDownload(UpdateList::FileUrl(m_service.httpHost(), "entry"), target), result);
        QCOMPARE(ReadBytes(target),
            result == 200 ? QByteArray("inside the update folder") : QByteArray("not found\n"));
    }

    // The service makes its signing key once, keeps it to its owner, names
    // it in every deployment file it writes, and serves each list's raw
    // signature beside the list.
    void serviceSignsWithItsOwnKey()
    {
        const QString keyFile = QDir(m_service.dataDir()).filePath("update-sign.pem");
        QVERIFY(QFile::exists(keyFile));
        QCOMPARE(int(QFileInfo(keyFile).permissions() & 0x7077), 0x6000);
        const QString key = serviceKey();
        QCOMPARE(UpdateSignature::DecodePublicKey(key).size(), 32);

        // A second start on the same data only writes the deployment file.
        const QString again = m_root.filePath("again/KeldoDeploy.ini");
        QProcess writer;
        writer.start(LocalServiceFixture::serviceExecutable(),
            { "--data", m_service.dataDir(), "--write-deploy", again });
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(QSettings(again, QSettings::IniFormat).value("UpdatePublicKey").toString(), key);

        QVERIFY(WriteUpdateList(served(UpdateList::ListFileName()), { { "Version", kNew } }, {}));
        QVERIFY(signLists());
        const QString sig = m_root.filePath("dl/list.sig");
        QDir().mkpath(m_root.filePath("dl"));
        QCOMPARE(HttpFileDownload(
                     UpdateList::FileUrl(m_service.httpHost(), UpdateList::ListFileName() + ".sig"), sig),
            200);
        QCOMPARE(ReadBytes(sig).size(), 64);
        QVERIFY(UpdateSignature::Verify(ReadBytes(served(UpdateList::ListFileName())), ReadBytes(sig),
            UpdateSignature::DecodePublicKey(key)));
    }

    void downloadWithoutServer()
    {
        QCOMPARE(HttpFileDownload("http://127.0.0.1:1//file.bin", m_root.filePath("dl/none.bin")), 23);
        QCOMPARE(HttpFileDownload("notascheme://x", m_root.filePath("dl/none.bin")), 23);
    }

    void refresher_data()
    {
        QTest::addColumn<QString>("installed"); // "old", "current" or "missing"
        QTest::addColumn<QString>("served"); // "updater" (the built one), "unversioned" or "script"
        QTest::addColumn<QString>("listedVersion");
        QTest::addColumn<QString>(
            "digest"); // listed: "right", "lower" (right, in lower case), "wrong", "zero"
        QTest::addColumn<bool>("staging"); // the staging folder exists beforehand
        QTest::addColumn<int>("steps"); // steps that returned true
        QTest::addColumn<bool>("replaced");
        const QString built = QStringLiteral(KELDO_PROJECT_VERSION);
        QTest::newRow("outdated, verified") << "old"
                                            << "updater" << built << "right" << true << 5 << true;
        QTest::newRow("missing, verified") << "missing"
                                           << "updater" << built << "right" << true << 5 << true;
        QTest::newRow("digest listed in lower case") << "old"
                                                     << "updater" << built << "lower" << true << 5 << true;
        QTest::newRow("digest mismatch") << "old"
                                         << "updater" << built << "wrong" << true << 3 << false;
        QTest::newRow("version mismatch") << "old"
                                          << "updater"
                                          << "1.0.0.200"
                                          << "right" << true << 3 << false;
        QTest::newRow("current") << "current"
                                 << "updater" << built << "right" << true << 1 << false;
        // A fresh installation has no staging folder yet: the client makes it.
        QTest::newRow("no staging folder yet") << "old"
                                               << "updater" << built << "right" << false << 5 << true;
        // A file without a version block is not the listed updater, whatever its digest.
        QTest::newRow("unversioned, wrong digest") << "old"
                                                   << "unversioned" << built << "wrong" << true << 3 << false;
        QTest::newRow("unversioned, right digest") << "old"
                                                   << "unversioned" << built << "right" << true << 3 << false;
        QTest::newRow("script, zero digest") << "old"
                                             << "script"
                                             << "1.0.0.2"
                                             << "zero" << true << 3 << false;
    }

    void refresher()
    {
        QFETCH(QString, installed);
        QFETCH(QString, served);
        QFETCH(QString, listedVersion);
        QFETCH(QString, digest);
        QFETCH(bool, staging);
        QFETCH(int, steps);
        QFETCH(bool, replaced);

        const QByteArray newUpdater = served == "script" ? kScript
            : served == "unversioned"                    ? StandIn(QString())
                                                         : ReadBytes(QStringLiteral(KELDO_UPDATER_EXE));
        const QString listed = digest == "right" ? Md5Of(newUpdater)
            : digest == "lower"                  ? Md5Of(newUpdater).toLower()
            : digest == "zero"                   ? QString(32, '0')
                                                 : Md5Of("x");
        QVERIFY(WriteBytes(this->served(UpdateList::UpdaterExeName()), newUpdater));
        QVERIFY(WriteUpdateList(this->served(UpdateList::ListFileName()), { { "Version", kNew } },
            { FileNode("readme.txt", "", "\\", "AA"),
                FileNode(UpdateList::UpdaterExeName(), listedVersion, "\\", listed, "UpdaterFile") }));
        const QString path = programFile(UpdateList::UpdaterExeName());
        QByteArray before;
        if (installed == "old")
            before = StandIn("0.9.0.1");
        else if (installed == "current")
            before = ReadBytes(QStringLiteral(KELDO_UPDATER_EXE));
        QFile::remove(path);
        if (!before.isEmpty()) {
            QVERIFY(WriteBytes(path, before));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        if (staging)
            QVERIFY(QDir().mkpath(UpdateList::StagingDir()));

        int reached = 0;
        {
            UpdaterRefresher refresher(programDir());
            if (refresher.FetchList() && ++reached && refresher.UpdaterIsOutdated() && ++reached
                && refresher.DownloadUpdater() && ++reached && refresher.VerifyDownloadedUpdater()
                && ++reached && refresher.ReplaceUpdater())
                ++reached;
            QCOMPARE(reached, steps);
            QCOMPARE(refresher.Entries().keys(), QStringList { UpdateList::UpdaterExeName() });
        }
        if (replaced) {
            QCOMPARE(ReadBytes(path), newUpdater);
            QVERIFY(IsExecutable(path));
        } else if (installed != "missing") {
            QCOMPARE(ReadBytes(path), before);
        }
        // Nothing staged stays behind, installed or not.
        QVERIFY(!QFile::exists(QDir(UpdateList::StagingDir()).filePath(UpdateList::UpdaterExeName())));
        if (steps >= 3)
            QCOMPARE(int(QFileInfo(UpdateList::StagingDir()).permissions() & 0x7077), 0x7000);
    }

    // The client must never run what it has not checked: an unversioned
    // script offered as the updater leaves the installed updater in place.
    void startupKeepsUpdaterOnUncheckedFile()
    {
        const QByteArray builtUpdater = ReadBytes(QStringLiteral(KELDO_UPDATER_EXE));
        QVERIFY(WriteBytes(served(UpdateList::UpdaterExeName()), kScript));
        QVERIFY(WriteBytes(served(UpdateList::ListFileName()),
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<KeldoUpdate Version=\"1.0.0.2\">"
            "<UpdaterFile name=\""
                + UpdateList::UpdaterExeName().toLatin1() + "\" Version=\"1.0.0.2\" ProductPath=\"\\\" MD5=\""
                + QByteArray(32, '0') + "\"/></KeldoUpdate>\n"));
        QVERIFY(signLists());
        DeployConfig::instance().setUpdatePublicKey(serviceKey());
        QVERIFY(RunStartupUpdateStep(programDir()));
        ReleaseStartupUpdateHold();
        // The offer was refused, so the installed updater ran and ended.
        QCOMPARE(ReadBytes(programFile(UpdateList::UpdaterExeName())), builtUpdater);
        QVERIFY(!QFile::exists(programFile("script-ran")));
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        QCOMPARE(StagedNames(), QStringList());
    }

    // Lists the service signed, and lists that were changed after signing,
    // lack a signature or carry a broken one, as the client and the updater
    // see them with and without a key configured.
    void listSignature_data()
    {
        QTest::addColumn<QString>("signature"); // "signed", "changed", "none" or "garbage"
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("signed") << "signed" << true << true;
        QTest::newRow("changed after signing") << "changed" << true << false;
        QTest::newRow("no signature") << "none" << true << false;
        QTest::newRow("garbage signature") << "garbage" << true << false;
        QTest::newRow("no key, no signature") << "none" << false << true;
        QTest::newRow("no key, changed after signing") << "changed" << false << true;
    }

    void listSignature()
    {
        QFETCH(QString, signature);
        QFETCH(bool, keyed);
        QFETCH(bool, accepted);
        const QString list = served(UpdateList::ListFileName());
        QVERIFY(WriteUpdateList(list, { { "Version", kNew } },
            { FileNode("readme.txt", "", "\\", Md5Of("readme")),
                FileNode(UpdateList::UpdaterExeName(), "9.0.0.1", "\\", Md5Of("u"), "UpdaterFile") }));
        if (signature != "none")
            QVERIFY(signLists());
        if (signature == "changed") {
            QByteArray bytes = ReadBytes(list);
            bytes.replace(Md5Of("readme").toLatin1(), Md5Of("evil").toLatin1());
            QVERIFY(WriteBytes(list, bytes));
        } else if (signature == "garbage") {
            QVERIFY(WriteBytes(list + ".sig", QByteArray(64, '\x5a')));
        }
        if (keyed) {
            const QString key = serviceKey();
            QCOMPARE(UpdateSignature::DecodePublicKey(key).size(), 32);
            DeployConfig::instance().setUpdatePublicKey(key);
        }

        // The client's check: a refused list is not left for the updater.
        UpdaterRefresher refresher(programDir());
        QCOMPARE(refresher.FetchList(), accepted);
        QCOMPARE(QFile::exists(UpdateList::ListPath()), accepted);
        QCOMPARE(QFile::exists(UpdateList::SignaturePath(UpdateList::ListPath())), accepted && keyed);
        if (accepted) {
            // The updater reads the list the client fetched, signature and all.
            UpdateManager manager(programDir());
            QVERIFY(manager.GetList());
            QCOMPARE(manager.Entries().keys(), QStringList { "readme.txt" });
        }
        // The updater fetching the list itself.
        UpdateList::Discard(UpdateList::ListPath());
        UpdateManager manager(programDir());
        QCOMPARE(manager.GetList(), accepted);
        QCOMPARE(QFile::exists(UpdateList::ListPath()), accepted);
    }

    // A release whose list was changed after it was signed (here: a client
    // swapped in together with its digest) is refused by the updater
    // program: it ends at once, and the installation stays as it was.
    void updaterRefusesChangedList()
    {
        QVERIFY(serveRelease());
        const QByteArray evil = StandIn("1.0.0.9").append("evil");
        QVERIFY(WriteBytes(served(UpdateList::ClientExeName()), evil));
        QByteArray list = ReadBytes(served(UpdateList::ListFileName()));
        list.replace(Md5Of(StandIn(kNew)).toLatin1(), Md5Of(evil).toLatin1());
        QVERIFY(WriteBytes(served(UpdateList::ListFileName()), list));

        const QByteArray oldClient = ReadBytes(programFile(UpdateList::ClientExeName()));
        QProcess updater;
        updater.start(programFile(UpdateList::UpdaterExeName()), QStringList());
        const bool ended = updater.waitForFinished(20000);
        if (!ended)
            updater.kill();
        QVERIFY2(ended, "the updater offered an update from a list that does not verify");
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
        QCOMPARE(ReadBytes(programFile(UpdateList::ClientExeName())), oldClient);
        QCOMPARE(ReadBytes(programFile("iconXml/FileExt.xml")), QByteArray("<old/>"));
        QVERIFY(!QFile::exists(programFile("readme.txt")));
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        QVERIFY(!QFile::exists(UpdateList::SignaturePath(UpdateList::ListPath())));
        QVERIFY(!QFile::exists(UpdateList::FailMarkerPath()));
    }

    // Lists too deep for a document parser's stack, or too large: the
    // client's check and the updater refuse them and delete them, so no
    // later run trips over them again.
    void oversizedListsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray entry = "<UpdaterFile name=\"" + UpdateList::UpdaterExeName().toLatin1()
            + "\" Version=\"9.0.0.1\" ProductPath=\"\\\" MD5=\"AA\"/>"
              "<UpdateFileNode name=\"readme.txt\" ProductPath=\"\\\" MD5=\"AA\"/>";
        QTest::newRow("nested 50000 deep") << "<?xml version=\"1.0\"?><L>" + entry
                + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000) + "</L>";
        QTest::newRow("over 1 MiB") << "<?xml version=\"1.0\"?><L>" + entry + "<!--"
                + QByteArray(1100000, 'x') + "--></L>";
    }

    void oversizedListsRefused()
    {
        QFETCH(QByteArray, content);
        QVERIFY(WriteBytes(served(UpdateList::ListFileName()), content));
        QVERIFY(signLists());

        UpdaterRefresher refresher(programDir());
        QVERIFY(!refresher.FetchList());
        QVERIFY(!QFile::exists(UpdateList::ListPath()));

        // The updater program with the list already saved in the data folder,
        // twice: neither run may fall over.
        for (int run = 0; run < 2; ++run) {
            QVERIFY(WriteBytes(UpdateList::ListPath(), content));
            QVERIFY(QFile::copy(served(UpdateList::ListFileName()) + ".sig",
                UpdateList::SignaturePath(UpdateList::ListPath())));
            QProcess updater;
            updater.start(programFile(UpdateList::UpdaterExeName()), QStringList());
            QVERIFY(updater.waitForFinished(20000));
            QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
            QCOMPARE(updater.exitCode(), 0);
            QVERIFY(!QFile::exists(UpdateList::ListPath()));
            QVERIFY(!QFile::exists(UpdateList::SignaturePath(UpdateList::ListPath())));
        }
    }

    // A host without a list answers with an error page; neither program may
    // take that page for the list.
    void missingListLeavesNothing()
    {
        UpdaterRefresher refresher(programDir());
        QVERIFY(!refresher.FetchList());
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        QCOMPARE(UpdateList::Fetch(m_service.httpHost(), UpdateList::ListPath()), 404);
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
    }

    void upgradeInstallsAndRestartsClient_data()
    {
        QTest::addColumn<bool>("lowerDigests");
        QTest::addColumn<bool>("keyed");
        QTest::newRow("digests in upper case") << false << false;
        QTest::newRow("digests in lower case") << true << false;
        QTest::newRow("signed list checked") << false << true;
    }

    void upgradeInstallsAndRestartsClient()
    {
        QFETCH(bool, lowerDigests);
        QFETCH(bool, keyed);
        QVERIFY(serveRelease(false, kNew, lowerDigests));
        if (keyed)
            DeployConfig::instance().setUpdatePublicKey(serviceKey());
        QProcess* client = startClient();
        QVERIFY(client);
        const qint64 oldPid = client->processId();
        UpdateManager manager(programDir());
        QList<int> progress;
        QString resultTitle;
        bool clientEndedDuringAttempt = false;
        const int code = runUpdater(manager, [&](KLUpdateDlg& dlg) {
            QCOMPARE(text(dlg, "label_UpdateInfo"), QString("1:更快\n\n2:更稳\n\n"));
            // The list is gone once the notice is up.
            QVERIFY(!QFile::exists(UpdateList::ListPath()));
            connect(dlg.findChild<QProgressBar*>("progressBar"), &QProgressBar::valueChanged,
                [&](int v) { progress.append(v); });
            click(dlg, "label_Update");
            clientEndedDuringAttempt
                = client->state() == QProcess::NotRunning || client->waitForFinished(3000);
            resultTitle = text(dlg, "label_Title");
            QCOMPARE(text(dlg, "label_Quit"), QString("完成"));
            click(dlg, "label_Quit");
        });
        QCOMPARE(code, 0);
        QCOMPARE(resultTitle, QString("柯朵升级成功"));
        QVERIFY(clientEndedDuringAttempt);
        QCOMPARE(client->exitStatus(), QProcess::CrashExit);
        QCOMPARE(progress, (QList<int> { 33, 66, 100 }));

        // Byte-identical and runnable.
        QCOMPARE(ReadBytes(programFile(UpdateList::ClientExeName())),
            ReadBytes(served(UpdateList::ClientExeName())));
        QVERIFY(IsExecutable(programFile(UpdateList::ClientExeName())));
        QCOMPARE(FileVersionString(programFile(UpdateList::ClientExeName())), QString(kNew));
        QCOMPARE(ReadBytes(programFile("iconXml/FileExt.xml")), ReadBytes(served("FileExt.xml")));
        QCOMPARE(ReadBytes(programFile("readme.txt")), ReadBytes(served("readme.txt")));
        QVERIFY(!QFile::exists(UpdateList::FailMarkerPath()));
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        // The staged copies have served their turn.
        QCOMPARE(StagedNames(), QStringList());

        // The new client was started from the program folder.
        QTRY_COMPARE_WITH_TIMEOUT(LoggedPids(programDir()).size(), 2, 5000);
        const qint64 newPid = LoggedPids(programDir()).at(1);
        QVERIFY(newPid != oldPid);
        QVERIFY(Alive(newPid));
    }

    void digestMismatchMarksFailure()
    {
        QVERIFY(serveRelease(true));
        const QByteArray oldClient = ReadBytes(programFile(UpdateList::ClientExeName()));
        QProcess* client = startClient();
        QVERIFY(client);
        UpdateManager manager(programDir());
        QString resultTitle;
        bool barHidden = false;
        const int code = runUpdater(manager, [&](KLUpdateDlg& dlg) {
            click(dlg, "label_Update");
            resultTitle = text(dlg, "label_Title");
            barHidden = dlg.findChild<QProgressBar*>("progressBar")->isHidden();
            QCOMPARE(text(dlg, "label_Quit"), QString("关闭"));
            click(dlg, "label_Quit");
        });
        QCOMPARE(code, 0);
        QCOMPARE(resultTitle, QString("柯朵升级失败"));
        QVERIFY(barHidden);
        QVERIFY(QFile::exists(UpdateList::FailMarkerPath()));
        // Verification failed: nothing was installed, not even the good files.
        QCOMPARE(ReadBytes(programFile(UpdateList::ClientExeName())), oldClient);
        QCOMPARE(ReadBytes(programFile("iconXml/FileExt.xml")), QByteArray("<old/>"));
        QVERIFY(!QFile::exists(programFile("readme.txt")));
        // The client is started again all the same.
        QTRY_COMPARE_WITH_TIMEOUT(LoggedPids(programDir()).size(), 2, 5000);

        // The next client start skips the updater and clears the marker.
        QVERIFY(RunStartupUpdateStep(programDir()));
        QVERIFY(!QFile::exists(UpdateList::FailMarkerPath()));
        // No updater ran: the list it would have deleted is still there.
        QVERIFY(QFile::exists(UpdateList::ListPath()));
        ReleaseStartupUpdateHold();
    }

    // A refused or failed attempt takes away what it staged (files and the
    // folders made for them), and only that.
    void failedAttemptRemovesStaged_data()
    {
        QTest::addColumn<QString>("failure"); // "digest", "cut off" or "missing"
        QTest::newRow("digest mismatch") << "digest";
        QTest::newRow("download cut off") << "cut off";
        QTest::newRow("file missing on the host") << "missing";
    }

    void failedAttemptRemovesStaged()
    {
        QFETCH(QString, failure);
        QVERIFY(serveRelease(failure == "digest"));
        if (failure == "missing")
            QVERIFY(QFile::remove(served("readme.txt")));
        QVERIFY(WriteBytes(QDir(UpdateList::StagingDir()).filePath("other.bin"), "not this run's"));
        const QByteArray oldClient = ReadBytes(programFile(UpdateList::ClientExeName()));
        QProcess* client = startClient();
        QVERIFY(client);
        UpdateManager manager(programDir());
        QString resultTitle;
        QStringList stagedAfter;
        const int code = runUpdater(manager, [&](KLUpdateDlg& dlg) {
            if (failure == "cut off") {
                // "FileExt.xml" comes first and arrives; the client is cut off.
                QVERIFY(m_service.injectFault("update.get", { { "count", 1 } }));
                QVERIFY(
                    m_service.injectFault("update.get", { { "count", 1 }, { "drop_after_bytes", 1000 } }));
            }
            click(dlg, "label_Update");
            resultTitle = text(dlg, "label_Title");
            stagedAfter = StagedNames();
            click(dlg, "label_Quit");
        });
        QCOMPARE(code, 0);
        QCOMPARE(resultTitle, QString("柯朵升级失败"));
        QVERIFY(QFile::exists(UpdateList::FailMarkerPath()));
        QCOMPARE(stagedAfter, QStringList { "other.bin" });
        QCOMPARE(ReadBytes(programFile(UpdateList::ClientExeName())), oldClient);
        QCOMPARE(ReadBytes(programFile("iconXml/FileExt.xml")), QByteArray("<old/>"));
        QTRY_COMPARE_WITH_TIMEOUT(LoggedPids(programDir()).size(), 2, 5000);
    }

    void installFailureKeepsCopiedFiles()
    {
        QVERIFY(serveRelease());
        // "readme.txt", last in name order, cannot be replaced: a folder holds its place.
        QVERIFY(QDir().mkpath(programFile("readme.txt/keep")));
        QProcess* client = startClient();
        QVERIFY(client);
        UpdateManager manager(programDir());
        QString resultTitle;
        const int code = runUpdater(manager, [&](KLUpdateDlg& dlg) {
            click(dlg, "label_Update");
            resultTitle = text(dlg, "label_Title");
            click(dlg, "label_Close");
        });
        QCOMPARE(code, 0);
        QCOMPARE(resultTitle, QString("柯朵升级失败"));
        QVERIFY(QFile::exists(UpdateList::FailMarkerPath()));
        // Files installed before the failure stay replaced.
        QCOMPARE(ReadBytes(programFile(UpdateList::ClientExeName())),
            ReadBytes(served(UpdateList::ClientExeName())));
        QCOMPARE(ReadBytes(programFile("iconXml/FileExt.xml")), ReadBytes(served("FileExt.xml")));
        QVERIFY(QFileInfo::exists(programFile("readme.txt/keep")));
        // The close button after an attempt starts the client again.
        QTRY_COMPARE_WITH_TIMEOUT(LoggedPids(programDir()).size(), 2, 5000);
    }

    void declineOrCloseLeavesClient_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("decline") << "label_CancelUpdate";
        QTest::newRow("close button") << "label_Close";
    }

    void declineOrCloseLeavesClient()
    {
        QFETCH(QString, button);
        QVERIFY(serveRelease());
        const QByteArray oldClient = ReadBytes(programFile(UpdateList::ClientExeName()));
        QProcess* client = startClient();
        QVERIFY(client);
        UpdateManager manager(programDir());
        const int code = runUpdater(manager, [&](KLUpdateDlg& dlg) { click(dlg, qPrintable(button)); });
        QCOMPARE(code, 0);
        QCOMPARE(client->state(), QProcess::Running);
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        QVERIFY(!QFile::exists(UpdateList::FailMarkerPath()));
        QCOMPARE(ReadBytes(programFile(UpdateList::ClientExeName())), oldClient);
        QTest::qWait(500);
        QCOMPARE(LoggedPids(programDir()).size(), 1);
    }

    void nothingToUpdateEndsSilently_data()
    {
        QTest::addColumn<QString>("rootVersion");
        QTest::addColumn<bool>("installNew");
        QTest::newRow("client newer than list") << "1.0.0.0" << false;
        QTest::newRow("every file current") << kNew << true;
    }

    void nothingToUpdateEndsSilently()
    {
        QFETCH(QString, rootVersion);
        QFETCH(bool, installNew);
        QVERIFY(serveRelease(false, rootVersion));
        if (installNew) {
            for (const QString& name : { UpdateList::ClientExeName(), QStringLiteral("readme.txt") })
                QVERIFY(WriteBytes(programFile(name), ReadBytes(served(name))));
            QVERIFY(WriteBytes(programFile("iconXml/FileExt.xml"), ReadBytes(served("FileExt.xml"))));
        }
        QProcess updater;
        updater.start(programFile(UpdateList::UpdaterExeName()), QStringList());
        QVERIFY(updater.waitForFinished(20000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        QVERIFY(!QFile::exists(UpdateList::FailMarkerPath()));
    }

    void startupRunsUpdaterAndWaits()
    {
        QVERIFY(serveRelease(false, "1.0.0.0"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(RunStartupUpdateStep(programDir()));
        QVERIFY(clock.elapsed() >= 1000);
        // The updater ran from the program folder, found nothing and removed the list.
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        // The client now holds the updater's segment.
        QSharedMemory probe(UpdateIpc::UserScopedKey(UpdateIpc::UpdaterSegmentName()));
        QVERIFY(!probe.create(1));
        ReleaseStartupUpdateHold();
        QVERIFY(probe.create(1));
    }

    void killedUpdaterDoesNotBlock()
    {
        QVERIFY(serveRelease());
        QProcess updater;
        updater.start(programFile(UpdateList::UpdaterExeName()), QStringList());
        QVERIFY(updater.waitForStarted(5000));
        // Wait until it shows its notice, holding its lock and segment.
        const auto held = [] {
            QSharedMemory probe(UpdateIpc::UserScopedKey(UpdateIpc::UpdaterSegmentName()));
            return probe.attach() && probe.detach();
        };
        QTRY_VERIFY_WITH_TIMEOUT(held() && !QFile::exists(UpdateList::ListPath()), 15000);
        QCOMPARE(updater.state(), QProcess::Running);
        updater.kill();
        QVERIFY(updater.waitForFinished(5000));

        // The next client start (marker present: updater skipped) gets through.
        QVERIFY(UpdateManager(programDir()).MarkFailure());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(RunStartupUpdateStep(programDir()));
        QVERIFY(clock.elapsed() < 30000); // a held lock would wait for ever
        ReleaseStartupUpdateHold();

        // And the next updater is not held by the dead one's lock.
        QVERIFY(serveRelease(false, "1.0.0.0"));
        QFile::remove(UpdateList::ListPath());
        QProcess next;
        next.start(programFile(UpdateList::UpdaterExeName()), QStringList());
        const bool ended = next.waitForFinished(20000);
        if (!ended)
            next.kill();
        QVERIFY(ended);
        QCOMPARE(next.exitCode(), 0);
    }
};

QTEST_MAIN(TestUpdateEndToEnd)
#include "tst_updatee2e.moc"
