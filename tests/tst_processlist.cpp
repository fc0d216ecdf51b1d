/*
 * Checks ProcessList by running a renamed copy of the system sleep program from a temporary
 * folder, under a name built from this test's own pid. FindByExeName must match that whole name
 * exactly, and must still find a process whose file was deleted after it started. TerminateFirst
 * (by name) and Terminate (by pid) must end such a process. An empty name and pids 0 and -1 must
 * give nothing.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "ProcessList.h"

class TestProcessList : public QObject {
    Q_OBJECT

private slots:
    void findAndTerminate()
    {
        // A copy of sleep under a name nobody else runs.
        QTemporaryDir dir;
        // The test's pid in the name keeps other processes, including other runs of this test,
        // from sharing it.
        const QString name = QStringLiteral("klsleep%1").arg(QCoreApplication::applicationPid());
        const QString exe = dir.filePath(name);
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), exe));
        // Makes sure the owner may run the copy before QProcess starts it.
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);

        // Before the start nothing carries this name, so the lookup is empty and TerminateFirst
        // reports failure.
        QVERIFY(ProcessList::FindByExeName(name).isEmpty());
        QVERIFY(!ProcessList::TerminateFirst(name));

        QProcess proc;
        proc.start(exe, { "60" });
        QVERIFY(proc.waitForStarted());
        const QList<qint64> found = ProcessList::FindByExeName(name);
        // Exactly one pid, the one QProcess started.
        QCOMPARE(found, QList<qint64> { proc.processId() });
        // A prefix or a longer name is not a match.
        QVERIFY(ProcessList::FindByExeName(name.left(name.size() - 1)).isEmpty());
        QVERIFY(ProcessList::FindByExeName(name + "x").isEmpty());

        QVERIFY(ProcessList::TerminateFirst(name));
        QVERIFY(proc.waitForFinished(5000));
        // sleep was asked for 60 seconds, so finishing within 5 with CrashExit means it was
        // killed, not that it ended on its own.
        QCOMPARE(proc.exitStatus(), QProcess::CrashExit);
        QVERIFY(ProcessList::FindByExeName(name).isEmpty());
    }

    void replacedExecutableStillFound()
    {
        // The updater replaces the client's file while it runs.
        QTemporaryDir dir;
        const QString name = QStringLiteral("klrepl%1").arg(QCoreApplication::applicationPid());
        const QString exe = dir.filePath(name);
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
        QProcess proc;
        proc.start(exe, { "60" });
        QVERIFY(proc.waitForStarted());
        // With the file deleted, the lookup must still go by the running process's name.
        QVERIFY(QFile::remove(exe));
        QCOMPARE(ProcessList::FindByExeName(name).size(), 1);
        // Ending by pid works as well as ending by name.
        QVERIFY(ProcessList::Terminate(proc.processId()));
        QVERIFY(proc.waitForFinished(5000));
    }

    void nothingForBadInput()
    {
        QVERIFY(ProcessList::FindByExeName(QString()).isEmpty());
        // Pid 0 and negative pids are refused.
        QVERIFY(!ProcessList::Terminate(0));
        QVERIFY(!ProcessList::Terminate(-1));
    }
};

QTEST_GUILESS_MAIN(TestProcessList)
#include "tst_processlist.moc"
