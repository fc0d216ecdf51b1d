#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

// Runs a KeldoLocalService on free loopback ports with a temporary data
// folder for one test (or one test case), and speaks its admin interface
// (blocking calls that run no event loop). Start and stop it from the thread
// that created it; the service also stops when that thread's process dies.
class LocalServiceFixture {
public:
    explicit LocalServiceFixture(bool seedDemo = true);
    ~LocalServiceFixture(); // stops the service, removes the temp folder
    LocalServiceFixture(const LocalServiceFixture&) = delete;
    LocalServiceFixture& operator=(const LocalServiceFixture&) = delete;

    bool start(const QStringList& extraArgs = {}); // temp data dir, free ports, waits until ready (<10 s)
    void stop();
    void crash(); // SIGKILL, as a power cut would leave it; restart() brings it back
    bool restart(); // same data dir, keeps data (ports may change)
    bool restartWith(const QStringList& extraArgs); // restart() with other extra arguments
    qint64 processId() const; // the service's process id, 0 when not running
    bool isRunning() const;
    QString dataDir() const;
    quint16 httpPort() const;
    quint16 httpsPort() const;
    QString httpHost() const; // "127.0.0.1:<httpPort>"
    QString httpsHost() const; // "127.0.0.1:<httpsPort>"
    QString caCertPath() const;
    QString updateDir() const; // folder served by the update host
    bool writeDeployIni(const QString& iniPath) const;
    static QString demoUser(); // "demo"
    static QString demoPassword(); // "demo123"
    static QString plainUser(); // "plain"
    static QString plainPassword(); // "plain123"
    static QString serviceExecutable();

    // Admin interface. admin() returns the reply object ("ok" false and
    // "error" on failure, also when the service cannot be reached).
    QJsonObject admin(const QString& command, const QJsonObject& args = {}) const;
    bool addAccount(
        const QString& name, const QString& password, bool microblog, qint64 quota = 10737418240LL) const;
    int counter(const QString& action) const; // -1 when the service did not answer
    bool resetCounters() const;
    bool injectFault(const QString& action, const QJsonObject& fault) const;
    bool clearFaults(const QString& action = QString()) const;
    bool expireAllTokens() const;
    bool setClockOffset(qint64 seconds) const;
    QJsonArray listTree(const QString& user) const;
    QJsonArray recycleEntries(const QString& user) const;
    QString tokenFor(const QString& user, const QString& password = QString()) const;
    QString lastError() const { return m_lastError; }

private:
    bool launch();

    bool m_seedDemo;
    QStringList m_extraArgs;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
    QByteArray m_adminToken;
    mutable QString m_lastError;
};
