/*
 * Keeps the user's settings in one mutex-guarded singleton and moves them to and from two INI
 * files through QSettings. The account file sits in the application data folder, and its passwords
 * and account code pass through Scramble and Unscramble. The status file sits in a folder named by
 * the user id. Load calls fill the members under the lock and save calls write them out from under
 * it. The account file and its folder are narrowed to the owner around every write, and setters
 * change memory only.
 */
#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

#include "AppUtils.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The account file holds a reversibly scrambled password: only its owner may
// read it or list the folders beside it.
void makeDirPrivate(const QString& qsDir)
{
    // mkpath also creates any missing parents, but only the last folder of the path is set to mode
    // 0700; the chmod result is not checked.
    QDir().mkpath(qsDir);
#ifndef Q_OS_WIN
    ::chmod(QFile::encodeName(qsDir).constData(), 0700);
#endif
}

// Created empty with mode 0600 before the settings writer replaces it, which
// keeps the existing file's mode: the secret is never readable by others,
// not even between writes. An existing file is narrowed down as well.
void makeFilePrivate(const QString& qsPath)
{
#ifndef Q_OS_WIN
    const QByteArray path = QFile::encodeName(qsPath);
    // O_CREAT without O_TRUNC creates a missing file with mode 0600 and leaves an existing file's
    // content alone. The mode argument has no effect on an existing file, hence the chmod that
    // follows.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::chmod(path.constData(), 0600);
#else
    // On Windows a missing file is not created here; only an existing file's permissions change.
    QFile::setPermissions(qsPath, QFile::ReadOwner | QFile::WriteOwner);
#endif
}

} // namespace

// Function-local static: built on the first call, with initialisation that C++11 makes
// thread-safe.
AppSettings& AppSettings::instance()
{
    static AppSettings settings;
    return settings;
}

QString AppSettings::AccountFilePath()
{
    // Not under the per-user folder, so one remembered account serves every user id on this
    // profile.
    return QDir(AppDataDir()).filePath(QStringLiteral("AutoAccount.Ini"));
}

QString AppSettings::ZeroMeansEmpty(const QString& qsValue)
{
    // Only the exact text "0" maps to empty; "00" or " 0" stay as they are. Loads default a
    // missing key to "0", so a missing key and a stored "0" both read as empty.
    return qsValue == QLatin1String("0") ? QString() : qsValue;
}

// Example: the byte 0x41 at index 0 has nibbles 4 and 1, and its non-zero high nibble picks base
// 'a' (97), giving codes 101 and 98. The byte 0x05 at index 1 has high nibble 0 and so base 'A'
// (65), giving 66 and 71. Base 'A' lets Unscramble recognise a zero high nibble. Each byte adds
// two characters after the prefix from RandomDigits(10).
QString AppSettings::Scramble(const QString& qsText)
{
    const QByteArray bytes = qsText.toLocal8Bit();
    QString out = RandomDigits(10);
    out.reserve(10 + 2 * bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        const int high = b >> 4;
        const int low = b & 0x0F;
        const int c = high != 0 ? 'a' : 'A';
        out.append(QChar((c + high + i) % 256));
        out.append(QChar((c + low + i) % 256));
    }
    return out;
}

QString AppSettings::Unscramble(const QString& qsStored)
{
    // The first ten characters, Scramble's random prefix, are dropped unread; input of ten
    // characters or fewer yields an empty result.
    const QString body = qsStored.mid(10);
    QByteArray bytes;
    bytes.reserve(body.size() / 2);
    // Characters are read in pairs; a lone trailing character is ignored.
    for (int j = 0; j + 1 < body.size(); j += 2) {
        const int k = j / 2;
        const int x = body.at(j).unicode() - k;
        const int y = body.at(j + 1).unicode() - k;
        // Subtracting the pair index k undoes Scramble's offset, and a result equal to 'A' means
        // base 'A' was used. Tracing 66 and 71 at k 1: 65 gives base 65, then nibbles 0 and 5, and
        // the byte 0x05.
        const int c = x == 'A' ? 'A' : 'a';
        // Only the low nibbles count: codes past 255 wrapped when scrambled.
        bytes.append(char(((x - c) & 0x0F) << 4 | ((y - c) & 0x0F)));
    }
    return QString::fromLocal8Bit(bytes);
}

bool AppSettings::LoadAccount()
{
    const QString path = AccountFilePath();
    QMutexLocker lock(&m_lock);
    if (!QFile::exists(path)) {
        m_proxyType = 0;
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
    // A missing UserName defaults to "0" and so reads empty; a missing PassWord unscrambles to an
    // empty string.
    m_accountName = ZeroMeansEmpty(ini.value(QStringLiteral("UserName"), QStringLiteral("0")).toString());
    m_password = ZeroMeansEmpty(Unscramble(ini.value(QStringLiteral("PassWord")).toString()));
    m_accountType = ini.value(QStringLiteral("AccountType"), 0).toInt();
    m_proxyAddr = ini.value(QStringLiteral("ProxyAddr")).toString();
    m_proxyPort = ini.value(QStringLiteral("ProxyPort")).toString();
    m_proxyUserName = ini.value(QStringLiteral("ProxyUserName")).toString();
    // Unlike the account password, the proxy password is not passed through ZeroMeansEmpty.
    m_proxyPassword = Unscramble(ini.value(QStringLiteral("ProxyPassWord")).toString());
    m_proxyType = ini.value(QStringLiteral("ProxyType"), 0).toInt();
    return true;
}

void AppSettings::SaveAccount()
{
    // The folder and the empty file are made private before QSettings opens the path, and the file
    // mode is set once more after the write.
    const QString path = AccountFilePath();
    makeDirPrivate(QFileInfo(path).absolutePath());
    makeFilePrivate(path);
    QSettings ini(path, QSettings::IniFormat);
    QMutexLocker lock(&m_lock);
    ini.setValue(QStringLiteral("UserName"), m_accountName);
    ini.setValue(QStringLiteral("PassWord"), Scramble(m_password));
    ini.setValue(QStringLiteral("AccountType"), m_accountType);
    ini.setValue(QStringLiteral("ProxyAddr"), m_proxyAddr);
    ini.setValue(QStringLiteral("ProxyPort"), m_proxyPort);
    ini.setValue(QStringLiteral("ProxyUserName"), m_proxyUserName);
    ini.setValue(QStringLiteral("ProxyPassWord"), Scramble(m_proxyPassword));
    ini.setValue(QStringLiteral("ProxyType"), m_proxyType);
    // sync writes the file now; otherwise QSettings would write on destruction, after the final
    // makeFilePrivate.
    ini.sync();
    makeFilePrivate(path);
}

void AppSettings::RemoveAccountFile()
{
    // Only the file goes; the in-memory account values stay until Reset or the setters change
    // them.
    QFile::remove(AccountFilePath());
}

void AppSettings::SaveAccountCode()
{
    const QString path = AccountFilePath();
    makeDirPrivate(QFileInfo(path).absolutePath());
    makeFilePrivate(path);
    QSettings ini(path, QSettings::IniFormat);
    // Writes only the AccountCode key into the account file, leaving the other keys as they are;
    // no member is touched, so no lock is taken.
    ini.setValue(QStringLiteral("AccountCode"), Scramble(MachineHardwareAddress()));
    ini.sync();
    makeFilePrivate(path);
}

QString AppSettings::ReadAccountCode() const
{
    // A missing file or key gives an empty string after Unscramble.
    QSettings ini(AccountFilePath(), QSettings::IniFormat);
    return Unscramble(ini.value(QStringLiteral("AccountCode")).toString());
}

QString AppSettings::PerUserDir() const
{
    // Every call creates the folder if it is missing and narrows it, so even loading the status
    // file creates it.
    const QString path = QDir(AppDataDir()).filePath(UserId());
    makeDirPrivate(path);
    return path;
}

void AppSettings::LoadAppStatus()
{
    const QString path = QDir(PerUserDir()).filePath(StatusFileName());
    QMutexLocker lock(&m_lock);
    if (!QFile::exists(path)) {
        m_defaultDir.clear();
        m_fileViewType = 0;
        m_showFloatWidget = true;
        return;
    }
    QSettings ini(path, QSettings::IniFormat);
    m_defaultDir = ZeroMeansEmpty(ini.value(QStringLiteral("DefaultPath"), QStringLiteral("0")).toString());
    // Read back through toUInt and then converted to int.
    m_fileViewType = int(ini.value(QStringLiteral("FileViewType"), 0).toUInt());
    // A missing key reads as shown. Otherwise only the text "true" or "0" means shown, and any
    // other value hides it. SaveAppStatus stores the bool, which QSettings writes as "true" or
    // "false".
    const QVariant show = ini.value(QStringLiteral("ShowFloatWidget"));
    if (!show.isValid()) {
        m_showFloatWidget = true;
    } else {
        const QString text = show.toString();
        m_showFloatWidget = text == QLatin1String("true") || text == QLatin1String("0");
    }
}

void AppSettings::SaveAppStatus()
{
    // No permission narrowing for this file; only its folder is narrowed, by PerUserDir.
    QSettings ini(QDir(PerUserDir()).filePath(StatusFileName()), QSettings::IniFormat);
    QMutexLocker lock(&m_lock);
    ini.setValue(QStringLiteral("DefaultPath"), m_defaultDir);
    ini.setValue(QStringLiteral("FileViewType"), m_fileViewType);
    ini.setValue(QStringLiteral("ShowFloatWidget"), m_showFloatWidget);
    ini.sync();
}

void AppSettings::Reset()
{
    // Memory only; neither file is touched.
    QMutexLocker lock(&m_lock);
    m_uid.clear();
    m_defaultDir.clear();
    m_accountName.clear();
    m_password.clear();
    m_accountType = 0;
    m_proxyAddr.clear();
    m_proxyPort.clear();
    m_proxyUserName.clear();
    m_proxyPassword.clear();
    m_proxyType = 0;
    m_showFloatWidget = true;
    m_fileViewType = 0;
    m_quotaUsed = 0;
    m_quotaTotal = 0;
}

// Plain guarded accessors.
QString AppSettings::UserId() const
{
    return Get(m_uid);
}
void AppSettings::SetUserId(const QString& value)
{
    Set(m_uid, value);
}
QString AppSettings::AccountName() const
{
    return Get(m_accountName);
}
void AppSettings::SetAccountName(const QString& value)
{
    Set(m_accountName, value);
}
QString AppSettings::Password() const
{
    return Get(m_password);
}
void AppSettings::SetPassword(const QString& value)
{
    Set(m_password, value);
}
int AppSettings::AccountType() const
{
    return Get(m_accountType);
}
void AppSettings::SetAccountType(int value)
{
    Set(m_accountType, value);
}
QString AppSettings::ProxyAddr() const
{
    return Get(m_proxyAddr);
}
void AppSettings::SetProxyAddr(const QString& value)
{
    Set(m_proxyAddr, value);
}
QString AppSettings::ProxyPort() const
{
    return Get(m_proxyPort);
}
void AppSettings::SetProxyPort(const QString& value)
{
    Set(m_proxyPort, value);
}
QString AppSettings::ProxyUserName() const
{
    return Get(m_proxyUserName);
}
void AppSettings::SetProxyUserName(const QString& value)
{
    Set(m_proxyUserName, value);
}
QString AppSettings::ProxyPassword() const
{
    return Get(m_proxyPassword);
}
void AppSettings::SetProxyPassword(const QString& value)
{
    Set(m_proxyPassword, value);
}
int AppSettings::ProxyType() const
{
    return Get(m_proxyType);
}
void AppSettings::SetProxyType(int value)
{
    Set(m_proxyType, value);
}
bool AppSettings::ShowFloatWidget() const
{
    return Get(m_showFloatWidget);
}
void AppSettings::SetShowFloatWidget(bool value)
{
    Set(m_showFloatWidget, value);
}
int AppSettings::FileViewType() const
{
    return Get(m_fileViewType);
}
void AppSettings::SetFileViewType(int value)
{
    Set(m_fileViewType, value);
}
QString AppSettings::DefaultDownloadDir() const
{
    // ZeroMeansEmpty is also applied on read, so a "0" set through SetDefaultDownloadDir reads
    // back empty.
    return ZeroMeansEmpty(Get(m_defaultDir));
}
void AppSettings::SetDefaultDownloadDir(const QString& value)
{
    Set(m_defaultDir, value);
}
qint64 AppSettings::QuotaUsed() const
{
    return Get(m_quotaUsed);
}
qint64 AppSettings::QuotaTotal() const
{
    return Get(m_quotaTotal);
}

void AppSettings::SetQuota(qint64 nUsed, qint64 nTotal)
{
    QMutexLocker lock(&m_lock);
    m_quotaUsed = nUsed;
    m_quotaTotal = nTotal;
}
