/*
 * Holds one process-wide set of installation values. The constructor fills compiled defaults
 * through resetToDefaults, and loadBesideExecutable or loadFile then lays an ini file's values
 * over them. A key that is missing, blank or whitespace-only keeps its current value, so a file
 * can override just one host and leave the rest. loadBesideExecutable does nothing until the
 * application object exists, so it must be called after that object is built.
 */
#include "DeployConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const char kDefaultHttpHost[] = "127.0.0.1:18480";
const char kDefaultHttpsHost[] = "127.0.0.1:18443";
} // namespace

DeployConfig& DeployConfig::instance()
{
    // A function-local static is built on the first call and then shared by every caller, so all
    // of them see the same values.
    static DeployConfig config;
    return config;
}

DeployConfig::DeployConfig()
{
    resetToDefaults();
}

void DeployConfig::resetToDefaults()
{
    m_apiHost = QLatin1String(kDefaultHttpHost);
    m_secureApiHost = QLatin1String(kDefaultHttpsHost);
    m_microblogProxyHost = QLatin1String(kDefaultHttpsHost);
    m_microblogSource = QStringLiteral("2904318865");
    m_updateHost = QLatin1String(kDefaultHttpHost);
    m_updateFileHost = QLatin1String(kDefaultHttpHost);
    m_microblogWebHost = QLatin1String(kDefaultHttpHost);
    m_accountWebHost = QLatin1String(kDefaultHttpHost);
    m_webClientHost = QLatin1String(kDefaultHttpHost);
    m_caBundle.clear();
    m_updatePublicKey.clear();
}

void DeployConfig::loadBesideExecutable()
{
    // applicationDirPath needs the application object; without one the current values stay as they
    // are.
    if (!QCoreApplication::instance())
        return;
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(fileName());
    if (QFileInfo::exists(path))
        loadFile(path);
}

bool DeployConfig::loadFile(const QString& path)
{
    if (!QFileInfo(path).isReadable())
        return false;
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    const auto read = [&ini](const char* key, QString& target) {
        const QString value = ini.value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty())
            target = value;
    };
    read("ApiHost", m_apiHost);
    read("SecureApiHost", m_secureApiHost);
    read("MicroblogProxyHost", m_microblogProxyHost);
    read("MicroblogSource", m_microblogSource);
    read("UpdateHost", m_updateHost);
    read("UpdateFileHost", m_updateFileHost);
    read("MicroblogWebHost", m_microblogWebHost);
    read("AccountWebHost", m_accountWebHost);
    read("WebClientHost", m_webClientHost);
    read("UpdatePublicKey", m_updatePublicKey);
    QString ca;
    read("CaBundle", ca);
    if (!ca.isEmpty()) {
        // A relative bundle is installation data, found beside the ini file.
        m_caBundle = QFileInfo(ca).isAbsolute() ? ca : QFileInfo(path).dir().filePath(ca);
    }
    return true;
}
