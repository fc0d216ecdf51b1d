#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>

// The user's configuration: the remembered account and proxy in
// "AutoAccount.Ini" (application data folder) and the view state in the
// per-user "AppStatus.ini". Written only by the explicit save operations.
// Getters and setters are safe from any thread.
class AppSettings {
public:
    static AppSettings& instance();

    // Reads "AutoAccount.Ini" (all keys but the account code); when the file is
    // missing the proxy type falls back to 0 and the rest stays. Returns
    // whether the file existed.
    bool LoadAccount();
    void SaveAccount();
    void RemoveAccountFile();
    void SaveAccountCode();
    QString ReadAccountCode() const;
    void LoadAppStatus();
    void SaveAppStatus();
    // Application data folder + the signed-in user's id, created when missing.
    QString PerUserDir() const;

    // The user id that names the per-user folder; set after sign-in.
    void SetUserId(const QString& qsUid);
    QString UserId() const;

    QString DefaultDownloadDir() const;
    void SetDefaultDownloadDir(const QString& qsDir);
    QString AccountName() const;
    void SetAccountName(const QString& qsName);
    QString Password() const;
    void SetPassword(const QString& qsPassword);
    int AccountType() const;
    void SetAccountType(int nType);
    QString ProxyAddr() const;
    void SetProxyAddr(const QString& qsAddr);
    QString ProxyPort() const;
    void SetProxyPort(const QString& qsPort);
    QString ProxyUserName() const;
    void SetProxyUserName(const QString& qsName);
    QString ProxyPassword() const;
    void SetProxyPassword(const QString& qsPassword);
    int ProxyType() const;
    void SetProxyType(int nType);
    bool ShowFloatWidget() const;
    void SetShowFloatWidget(bool bShow);
    int FileViewType() const;
    void SetFileViewType(int nType);
    qint64 QuotaUsed() const;
    qint64 QuotaTotal() const;
    void SetQuota(qint64 nUsed, qint64 nTotal);

    // Resets every in-memory value to its default (tests, account change).
    void Reset();

    static QString AccountFilePath();
    static QString StatusFileName() { return QStringLiteral("AppStatus.ini"); }

    // The reversible text scrambling of stored passwords and the account code.
    static QString Scramble(const QString& qsText);
    static QString Unscramble(const QString& qsStored);

private:
    AppSettings() = default;
    static QString ZeroMeansEmpty(const QString& qsValue);
    template <typename T> T Get(const T& member) const
    {
        QMutexLocker lock(&m_lock);
        return member;
    }
    template <typename T> void Set(T& member, const T& value)
    {
        QMutexLocker lock(&m_lock);
        member = value;
    }

    mutable QMutex m_lock;
    QString m_uid;
    QString m_defaultDir;
    QString m_accountName;
    QString m_password;
    int m_accountType = 0;
    QString m_proxyAddr;
    QString m_proxyPort;
    QString m_proxyUserName;
    QString m_proxyPassword;
    int m_proxyType = 0;
    bool m_showFloatWidget = true;
    int m_fileViewType = 0;
    qint64 m_quotaUsed = 0;
    qint64 m_quotaTotal = 0;
};
