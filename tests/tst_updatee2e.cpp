#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include "DeployConfig.h"
#include "HttpFileDownload.h"
#include "KLUpdateDlg.h"
#include "LocalServiceFixture.h"
#include "ProcessList.h"
#include "StartupUpdate.h"
#include "UpdateIpc.h"
#include "UpdateList.h"
#include "UpdateManager.h"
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

    // Serves a new client, a changed data file and a new text file; with
    // badDigest the client's listed digest does not match what is served.
    bool serveRelease(bool badDigest = false, const QString& rootVersion = kNew)
    {
        const QByteArray client = StandIn(kNew);
        const QByteArray ext = "<FileExt new=\"1\"/>";
        const QByteArray readme = "柯朵轻版 " + QByteArray(kNew);
        if (!WriteBytes(served(UpdateList::ClientExeName()), client)
            || !WriteBytes(served("FileExt.xml"), ext) || !WriteBytes(served("readme.txt"), readme))
            return false;
        return WriteUpdateList(served(UpdateList::ListFileName()),
            { { "Version", rootVersion }, { "UpdateInfo", "更快;更稳;" } },
            { FileNode(UpdateList::ClientExeName(), kNew, "\\", badDigest ? Md5Of("other") : Md5Of(client)),
                FileNode("FileExt.xml", "", "\\iconXml\\", Md5Of(ext)),
                FileNode("readme.txt", "", "\\", Md5Of(readme)) });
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
        const QByteArray body(300000, 'k');
        QTest::newRow("ok") << body << QJsonObject() << true << 200 << body;
        QTest::newRow("not found keeps body")
            << QByteArray("-") << QJsonObject() << true << 404 << QByteArray("not found\n");
        QTest::newRow("empty body makes no file")
            << QByteArray() << QJsonObject() << true << 200 << QByteArray("-");
        QTest::newRow("server error") << body << QJsonObject { { "count", 1 }, { "http_status", 500 } }
                                      << true << 500 << QByteArray("injected status\n");
        QTest::newRow("dropped mid-body")
            << body << QJsonObject { { "count", 1 }, { "drop_after_bytes", 1000 } } << true << 23
            << QByteArray();
        QTest::newRow("no target folder") << body << QJsonObject() << false << 23 << QByteArray("-");
    }

    void download()
    {
        QFETCH(QByteArray, served);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, folderExists);
        QFETCH(int, result);
        QFETCH(QByteArray, written);
        if (served != "-")
            QVERIFY(WriteBytes(this->served("file.bin"), served));
        if (!fault.isEmpty())
            QVERIFY(m_service.injectFault("update.get", fault));
        const QString target
            = folderExists ? m_root.filePath("dl/file.bin") : m_root.filePath("nowhere/file.bin");
        QDir().mkpath(m_root.filePath("dl"));
        QFile::remove(target);
        QCOMPARE(HttpFileDownload(UpdateList::FileUrl(m_service.httpHost(), "file.bin"), target), result);
        if (written == "-")
            QVERIFY(!QFile::exists(target));
        else if (!written.isEmpty())
            QCOMPARE(ReadBytes(target), written);
    }

    void downloadWithoutServer()
    {
        QCOMPARE(HttpFileDownload("http://127.0.0.1:1//file.bin", m_root.filePath("dl/none.bin")), 23);
        QCOMPARE(HttpFileDownload("notascheme://x", m_root.filePath("dl/none.bin")), 23);
    }

    void refresher_data()
    {
        QTest::addColumn<QString>("installed"); // "old", "current" or "missing"
        QTest::addColumn<QString>("listedVersion");
        QTest::addColumn<bool>("digestRight");
        QTest::addColumn<bool>("staging");
        QTest::addColumn<int>("steps"); // steps that returned true
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("unversioned"); // the served updater carries no version block
        const QString built = QStringLiteral(KELDO_PROJECT_VERSION);
        QTest::newRow("outdated, verified") << "old" << built << true << true << 5 << true << false;
        QTest::newRow("missing, verified") << "missing" << built << true << true << 5 << true << false;
        QTest::newRow("digest mismatch") << "old" << built << false << true << 3 << false << false;
        QTest::newRow("version mismatch") << "old"
                                          << "1.0.0.200" << true << true << 3 << false << false;
        QTest::newRow("current") << "current" << built << true << true << 1 << false << false;
        QTest::newRow("no staging folder") << "old" << built << true << false << 2 << false << false;
        // Without a version there is nothing to compare: taken without a digest check.
        QTest::newRow("unversioned taken unchecked") << "old" << built << false << true << 5 << true << true;
    }

    void refresher()
    {
        QFETCH(QString, installed);
        QFETCH(QString, listedVersion);
        QFETCH(bool, digestRight);
        QFETCH(bool, staging);
        QFETCH(int, steps);
        QFETCH(bool, replaced);
        QFETCH(bool, unversioned);

        const QByteArray newUpdater
            = unversioned ? StandIn(QString()) : ReadBytes(QStringLiteral(KELDO_UPDATER_EXE));
        QVERIFY(WriteBytes(served(UpdateList::UpdaterExeName()), newUpdater));
        QVERIFY(WriteUpdateList(served(UpdateList::ListFileName()), { { "Version", kNew } },
            { FileNode("readme.txt", "", "\\", "AA"),
                FileNode(UpdateList::UpdaterExeName(), listedVersion, "\\",
                    digestRight ? Md5Of(newUpdater) : Md5Of("x"), "UpdaterFile") }));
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

        UpdaterRefresher refresher(programDir());
        int reached = 0;
        if (refresher.FetchList() && ++reached && refresher.UpdaterIsOutdated() && ++reached
            && refresher.DownloadUpdater() && ++reached && refresher.VerifyDownloadedUpdater() && ++reached
            && refresher.ReplaceUpdater())
            ++reached;
        QCOMPARE(reached, steps);
        QCOMPARE(refresher.Entries().keys(), QStringList { UpdateList::UpdaterExeName() });
        if (replaced) {
            QCOMPARE(ReadBytes(path), newUpdater);
            QVERIFY(IsExecutable(path));
        } else if (installed != "missing") {
            QCOMPARE(ReadBytes(path), before);
        }
    }

    void upgradeInstallsAndRestartsClient()
    {
        QVERIFY(serveRelease());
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
