// The client's single instance: a second client is refused and shows its
// notice once, a third waits for the second, a killed client never blocks the
// next start, stale markers go, and the first-run marker is taken once.
// The test re-runs itself as the "other client" (--hold-instance).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "AppUtils.h"
#include "Startup.h"
#include "tst_ui_home.h"

namespace {

// Another client: takes the instance, says "held" or "busy", then stays
// until it is killed.
int HoldInstance()
{
    ClientInstance instance;
    const bool first = instance.Acquire();
    std::printf(first ? "held\n" : "busy\n");
    std::fflush(stdout);
    QThread::sleep(120);
    return 0;
}

class OtherClient {
public:
    void Start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--hold-instance") });
        m_process.waitForStarted(5000);
    }
    // "held", "busy", or empty when it said nothing within nMs.
    QString Answer(int nMs)
    {
        if (!m_process.canReadLine())
            m_process.waitForReadyRead(nMs);
        return QString::fromLatin1(m_process.readLine()).trimmed();
    }
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~OtherClient()
    {
        if (m_process.state() != QProcess::NotRunning)
            Kill();
    }

private:
    QProcess m_process;
};

} // namespace

class TestUiStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void secondInstanceIsRefused();
    void staleRunningMarker_data();
    void staleRunningMarker();
    void killedClientDoesNotBlock();
    void thirdClientWaitsForSecond();
    void firstRunIsTakenOnce();
};

void TestUiStartup::init()
{
    QFile::remove(ClientInstance::RunningFilePath());
}

void TestUiStartup::secondInstanceIsRefused()
{
    ClientInstance first;
    QVERIFY(first.Acquire());
    QVERIFY(first.IsHolder());
    {
        ClientInstance second;
        QVERIFY(!second.Acquire());
        QVERIFY(second.BeginSecondInstanceNotice());
        QVERIFY(QFile::exists(ClientInstance::RunningFilePath()));
        second.FinishSecondInstance();
        QVERIFY(!QFile::exists(ClientInstance::RunningFilePath()));
    }
    // The refusal left the first client's segment alone.
    ClientInstance third;
    QVERIFY(!third.Acquire());
    third.FinishSecondInstance();
    first.Release();
    ClientInstance next;
    QVERIFY(next.Acquire());
}

void TestUiStartup::staleRunningMarker_data()
{
    QTest::addColumn<bool>("otherRuns");
    QTest::newRow("removed by the next first client") << false;
    QTest::newRow("removed silently by a second client") << true;
}

void TestUiStartup::staleRunningMarker()
{
    QFETCH(bool, otherRuns);
    {
        QFile marker(ClientInstance::RunningFilePath());
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    ClientInstance first;
    if (!otherRuns) {
        QVERIFY(first.Acquire());
        QVERIFY(!QFile::exists(ClientInstance::RunningFilePath()));
        return;
    }
    OtherClient other;
    other.Start();
    QCOMPARE(other.Answer(10000), QStringLiteral("held"));
    {
        QFile marker(ClientInstance::RunningFilePath());
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    QVERIFY(!first.Acquire());
    QVERIFY(!first.BeginSecondInstanceNotice()); // no notice this time
    QVERIFY(!QFile::exists(ClientInstance::RunningFilePath()));
    first.FinishSecondInstance();
}

void TestUiStartup::killedClientDoesNotBlock()
{
    OtherClient other;
    other.Start();
    QCOMPARE(other.Answer(10000), QStringLiteral("held"));
    {
        ClientInstance refused;
        QVERIFY(!refused.Acquire());
        refused.FinishSecondInstance();
    }
    other.Kill(); // SIGKILL: the segment outlives the process
    ClientInstance next;
    QVERIFY(next.Acquire());
}

void TestUiStartup::thirdClientWaitsForSecond()
{
    ClientInstance first;
    QVERIFY(first.Acquire());
    ClientInstance second;
    QVERIFY(!second.Acquire());
    QVERIFY(second.BeginSecondInstanceNotice());

    // While the second shows its notice, a third waits at the semaphore.
    OtherClient third;
    third.Start();
    QCOMPARE(third.Answer(700), QString());
    second.FinishSecondInstance();
    QCOMPARE(third.Answer(10000), QStringLiteral("busy"));
    // The third holds the semaphore now (showing its own notice); killing it
    // gives the semaphore back.
    third.Kill();
    ClientInstance fourth;
    QVERIFY(!fourth.Acquire());
    fourth.FinishSecondInstance();
}

void TestUiStartup::firstRunIsTakenOnce()
{
    QFile::remove(QDir(AppDataDir()).filePath("FirstInstall.txt"));
    QVERIFY(TakeFirstRun());
    QVERIFY(IsFirstRunDone());
    QVERIFY(!TakeFirstRun());
}

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    if (argc > 1 && std::strcmp(argv[1], "--hold-instance") == 0) {
        QCoreApplication app(argc, argv);
        return HoldInstance();
    }
    // The key files of the inter-process objects live in the temporary
    // folder: a private one (and a private home) keeps a real client and
    // other tests out of it. The child inherits both.
    PrivateHome home;
    if (!home.IsValid())
        return 1;
    QCoreApplication app(argc, argv);
    TestUiStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_startup.moc"
