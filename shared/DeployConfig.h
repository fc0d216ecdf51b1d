#pragma once

#include <QString>

// Installation values: the hosts the programs talk to, an optional CA bundle
// and an optional public key that update lists must be signed with.
// Compiled defaults point at the local service's default ports; a
// "KeldoDeploy.ini" beside the executable overrides any of them. A host may
// carry a port ("127.0.0.1:18480"). Not user configuration.
class DeployConfig {
public:
    static DeployConfig& instance();

    // Reads "KeldoDeploy.ini" from the folder of the running executable, if any.
    void loadBesideExecutable();
    // Reads the given file over the current values; false when it cannot be read.
    bool loadFile(const QString& path);
    void resetToDefaults();

    QString apiHost() const { return m_apiHost; }
    QString secureApiHost() const { return m_secureApiHost; }
    QString microblogProxyHost() const { return m_microblogProxyHost; }
    QString microblogSource() const { return m_microblogSource; }
    QString updateHost() const { return m_updateHost; }
    QString updateFileHost() const { return m_updateFileHost; }
    QString microblogWebHost() const { return m_microblogWebHost; }
    QString accountWebHost() const { return m_accountWebHost; }
    QString webClientHost() const { return m_webClientHost; }
    // Absolute path of a PEM bundle to trust for HTTPS, or empty for the system store.
    QString caBundle() const { return m_caBundle; }
    // Base64 of the raw 32-byte Ed25519 key that signs the update list, or
    // empty when lists are taken on their digests alone.
    QString updatePublicKey() const { return m_updatePublicKey; }

    void setApiHost(const QString& v) { m_apiHost = v; }
    void setSecureApiHost(const QString& v) { m_secureApiHost = v; }
    void setMicroblogProxyHost(const QString& v) { m_microblogProxyHost = v; }
    void setUpdateHost(const QString& v) { m_updateHost = v; }
    void setUpdateFileHost(const QString& v) { m_updateFileHost = v; }
    void setCaBundle(const QString& v) { m_caBundle = v; }
    void setUpdatePublicKey(const QString& v) { m_updatePublicKey = v; }

    static QString fileName() { return QStringLiteral("KeldoDeploy.ini"); }

private:
    DeployConfig();

    QString m_apiHost;
    QString m_secureApiHost;
    QString m_microblogProxyHost;
    QString m_microblogSource;
    QString m_updateHost;
    QString m_updateFileHost;
    QString m_microblogWebHost;
    QString m_accountWebHost;
    QString m_webClientHost;
    QString m_caBundle;
    QString m_updatePublicKey;
};
