/*
 * Runs the local service as a child process for tests and drives it through its admin HTTP
 * interface. start makes a fresh temporary data folder and launches the service with ephemeral
 * ports. launch waits for the "listening" line on standard output to learn both ports, then reads
 * admin.token from the data folder. restart keeps the folder, so data survives a relaunch, while
 * start replaces it. admin posts a JSON command with the token over blocking libcurl, and each
 * other helper wraps one command, reading "ok" or one field of its answer.
 */
#include "LocalServiceFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>

namespace {

const int kStartTimeoutMs = 10000;

} // namespace

LocalServiceFixture::LocalServiceFixture(bool seedDemo)
    : m_seedDemo(seedDemo)
{
}

LocalServiceFixture::~LocalServiceFixture()
{
    stop();
}

QString LocalServiceFixture::serviceExecutable()
{
    return QStringLiteral(KELDO_LOCALSERVICE_EXE);
}

bool LocalServiceFixture::start(const QStringList& extraArgs)
{
    // Ends any earlier run first; replacing m_dir then lets the old QTemporaryDir remove its
    // folder.
    stop();
    m_extraArgs = extraArgs;
    m_dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("keldo-svc-XXXXXX")));
    if (!m_dir->isValid()) {
        m_lastError = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    return launch();
}

bool LocalServiceFixture::restart()
{
    // Without a folder there is nothing to keep, so this falls back to a fresh start with the last
    // arguments.
    if (!m_dir)
        return start(m_extraArgs);
    stop();
    return launch();
}

bool LocalServiceFixture::restartWith(const QStringList& extraArgs)
{
    // The new arguments apply to the relaunch, while the data folder stays.
    m_extraArgs = extraArgs;
    return restart();
}

qint64 LocalServiceFixture::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

bool LocalServiceFixture::launch()
{
    m_process = std::make_unique<QProcess>();
    // KELDO_SERVICE_LOG=1 shows the service's request log in the test output.
    const bool log = qEnvironmentVariableIsSet("KELDO_SERVICE_LOG");
    // With logging on, the service's standard error goes straight to the test output. Standard
    // output stays captured either way for the ready line.
    m_process->setProcessChannelMode(log ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    m_process->setInputChannelMode(QProcess::ManagedInputChannel);
    m_process->setReadChannel(QProcess::StandardOutput);
    // Port 0 for both lets the service pick free ports, which it reports back in the ready line.
    QStringList args { QStringLiteral("--data"), m_dir->path(), QStringLiteral("--http-port"),
        QStringLiteral("0"), QStringLiteral("--https-port"), QStringLiteral("0"),
        QStringLiteral("--exit-with-parent") };
    if (m_seedDemo)
        args << QStringLiteral("--seed-demo");
    if (log)
        args << QStringLiteral("--log");
    args << m_extraArgs;
    m_process->start(serviceExecutable(), args);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_lastError
            = QStringLiteral("cannot start %1: %2").arg(serviceExecutable(), m_process->errorString());
        m_process.reset();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("^listening http=(\\d+) https=(\\d+)"));
    QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        // Lines may already be buffered, so canReadLine is asked before waiting. A failed wait on
        // a live process just loops until the deadline.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            if (m_process->state() != QProcess::Running)
                break;
            continue;
        }
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            // Every line is kept so that a failure message can show what the service printed.
            seen += line.toUtf8() + '\n';
            const QRegularExpressionMatch m = ready.match(line);
            if (m.hasMatch()) {
                m_httpPort = quint16(m.captured(1).toUInt());
                m_httpsPort = quint16(m.captured(2).toUInt());
                // The token is only expected in the data folder once the ready line has appeared.
                QFile token(QDir(m_dir->path()).filePath(QStringLiteral("admin.token")));
                if (!token.open(QIODevice::ReadOnly)) {
                    m_lastError = QStringLiteral("no admin.token in the data folder");
                    stop();
                    return false;
                }
                m_adminToken = token.readAll().trimmed();
                return true;
            }
        }
    }
    // Standard error is empty here when it was forwarded to the test output.
    m_lastError = QStringLiteral("the service did not become ready: %1%2")
                      .arg(QString::fromUtf8(seen), QString::fromUtf8(m_process->readAllStandardError()));
    stop();
    return false;
}

void LocalServiceFixture::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // terminate asks the service to exit (SIGTERM on Unix); kill follows only after 10 seconds
        // without an exit.
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Ports return to 0 while m_dir stays, so restart and dataDir still find the data.
    m_process.reset();
    m_httpPort = 0;
    m_httpsPort = 0;
}

void LocalServiceFixture::crash()
{
    if (!m_process)
        return;
    // Kills without a terminate first, so the service gets no chance to shut down on its own.
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
    m_httpPort = 0;
    m_httpsPort = 0;
}

bool LocalServiceFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString LocalServiceFixture::dataDir() const
{
    return m_dir ? m_dir->path() : QString();
}

quint16 LocalServiceFixture::httpPort() const
{
    return m_httpPort;
}

quint16 LocalServiceFixture::httpsPort() const
{
    return m_httpsPort;
}

QString LocalServiceFixture::httpHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_httpPort);
}

QString LocalServiceFixture::httpsHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_httpsPort);
}

QString LocalServiceFixture::caCertPath() const
{
    return m_dir ? QDir(m_dir->path()).absoluteFilePath(QStringLiteral("tls/ca.pem")) : QString();
}

QString LocalServiceFixture::updateDir() const
{
    // An --update-dir followed by a value in the latest arguments wins. Otherwise the folder is
    // "update" inside the data folder.
    const int i = m_extraArgs.indexOf(QStringLiteral("--update-dir"));
    if (i >= 0 && i + 1 < m_extraArgs.size())
        return QDir(m_extraArgs[i + 1]).absolutePath();
    return m_dir ? QDir(m_dir->path()).absoluteFilePath(QStringLiteral("update")) : QString();
}

bool LocalServiceFixture::writeDeployIni(const QString& iniPath) const
{
    // The path is made absolute because the service process resolves it, not this one.
    return admin(
        QStringLiteral("write_deploy"), { { QStringLiteral("path"), QFileInfo(iniPath).absoluteFilePath() } })
        .value(QStringLiteral("ok"))
        .toBool();
}

QString LocalServiceFixture::demoUser()
{
    return QStringLiteral("demo");
}

QString LocalServiceFixture::demoPassword()
{
    return QStringLiteral("demo123");
}

QString LocalServiceFixture::plainUser()
{
    return QStringLiteral("plain");
}

QString LocalServiceFixture::plainPassword()
{
    return QStringLiteral("plain123");
}

namespace {

size_t collectBody(char* data, size_t size, size_t count, void* out)
{
    // Returning anything other than size*count would make libcurl abort the transfer.
    static_cast<QByteArray*>(out)->append(data, int(size * count));
    return size * count;
}

} // namespace

// A blocking libcurl call: no event loop runs, so a GUI test's timers and
// queued signals never fire in the middle of an admin call.
QJsonObject LocalServiceFixture::admin(const QString& command, const QJsonObject& args) const
{
    // Failures come back as this object with "ok" false, so callers that only read "ok" see a
    // failure while m_lastError explains it.
    QJsonObject failed { { QStringLiteral("ok"), false } };
    const auto fail = [&](const QString& why) {
        m_lastError = QStringLiteral("admin %1: %2").arg(command, why);
        failed.insert(QStringLiteral("error"), m_lastError);
        return failed;
    };
    if (!isRunning())
        return fail(QStringLiteral("the service is not running"));
    CURL* curl = curl_easy_init();
    if (!curl)
        return fail(QStringLiteral("no curl handle"));
    const QByteArray url
        = QStringLiteral("http://127.0.0.1:%1/admin/%2").arg(m_httpPort).arg(command).toUtf8();
    const QByteArray body = QJsonDocument(args).toJson(QJsonDocument::Compact);
    const QByteArray tokenHeader = "X-Keldo-Admin: " + m_adminToken;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // An empty Expect header stops libcurl from waiting for a 100-continue answer before it sends
    // the body.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, tokenHeader.constData());
    QByteArray reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // POSTFIELDS does not copy the data, so body must outlive curl_easy_perform, which it does
    // here.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // Loopback calls never go through a proxy named in the environment. NOSIGNAL keeps libcurl
    // from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return fail(QString::fromUtf8(curl_easy_strerror(rc)));
    const QJsonObject out = QJsonDocument::fromJson(reply).object();
    // A non-JSON reply and a non-object reply both parse to an empty object.
    if (out.isEmpty())
        return fail(QStringLiteral("unreadable answer"));
    // A refused command is returned as the service gave it, with its error copied to m_lastError.
    if (!out.value(QStringLiteral("ok")).toBool())
        m_lastError = out.value(QStringLiteral("error")).toString();
    return out;
}

bool LocalServiceFixture::addAccount(
    const QString& name, const QString& password, bool microblog, qint64 quota) const
{
    // quota goes out as a JSON number, which is a double.
    return admin(QStringLiteral("add_account"),
        { { QStringLiteral("name"), name }, { QStringLiteral("password"), password },
            { QStringLiteral("microblog"), microblog }, { QStringLiteral("quota"), double(quota) } })
        .value(QStringLiteral("ok"))
        .toBool();
}

int LocalServiceFixture::counter(const QString& action) const
{
    const QJsonObject out = admin(QStringLiteral("counter"), { { QStringLiteral("action"), action } });
    // -1 tells a failed call apart from a real count of 0.
    return out.value(QStringLiteral("ok")).toBool() ? out.value(QStringLiteral("count")).toInt() : -1;
}

bool LocalServiceFixture::resetCounters() const
{
    return admin(QStringLiteral("reset_counters")).value(QStringLiteral("ok")).toBool();
}

bool LocalServiceFixture::injectFault(const QString& action, const QJsonObject& fault) const
{
    return admin(
        QStringLiteral("fault"), { { QStringLiteral("action"), action }, { QStringLiteral("fault"), fault } })
        .value(QStringLiteral("ok"))
        .toBool();
}

bool LocalServiceFixture::clearFaults(const QString& action) const
{
    return admin(QStringLiteral("clear_faults"), { { QStringLiteral("action"), action } })
        .value(QStringLiteral("ok"))
        .toBool();
}

bool LocalServiceFixture::expireAllTokens() const
{
    return admin(QStringLiteral("expire_tokens")).value(QStringLiteral("ok")).toBool();
}

bool LocalServiceFixture::setClockOffset(qint64 seconds) const
{
    return admin(QStringLiteral("clock_offset"), { { QStringLiteral("seconds"), double(seconds) } })
        .value(QStringLiteral("ok"))
        .toBool();
}

QJsonArray LocalServiceFixture::listTree(const QString& user) const
{
    // A failed call has no "items", so the result is an empty array.
    return admin(QStringLiteral("list_tree"), { { QStringLiteral("user"), user } })
        .value(QStringLiteral("items"))
        .toArray();
}

QJsonArray LocalServiceFixture::recycleEntries(const QString& user) const
{
    return admin(QStringLiteral("recycle"), { { QStringLiteral("user"), user } })
        .value(QStringLiteral("items"))
        .toArray();
}

QString LocalServiceFixture::tokenFor(const QString& user, const QString&) const
{
    return admin(QStringLiteral("token"), { { QStringLiteral("user"), user } })
        .value(QStringLiteral("token"))
        .toString();
}
