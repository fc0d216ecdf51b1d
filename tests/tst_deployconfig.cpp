/*
 * Checks the DeployConfig singleton's defaults and what loadFile takes from an INI file. The
 * instance is shared by every slot, so each slot starts with resetToDefaults, and the slots that
 * load a file reset it again at the end.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "DeployConfig.h"

class TestDeployConfig : public QObject {
    Q_OBJECT

private slots:
    void defaultsStayOnLoopback()
    {
        DeployConfig& d = DeployConfig::instance();
        d.resetToDefaults();
        // Every default host must be the loopback address followed by a port.
        for (const QString& host : { d.apiHost(), d.secureApiHost(), d.microblogProxyHost(), d.updateHost(),
                 d.updateFileHost(), d.microblogWebHost(), d.accountWebHost(), d.webClientHost() })
            QVERIFY2(host.startsWith("127.0.0.1:"), qPrintable(host));
        QCOMPARE(d.microblogSource(), QString("2904318865"));
        QVERIFY(d.caBundle().isEmpty());
        // Without a key, update lists are taken on their digests as before.
        QVERIFY(d.updatePublicKey().isEmpty());
    }

    void fileOverridesGivenKeysOnly()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("KeldoDeploy.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only four keys are given: UpdateHost is present but empty, and CaBundle is a bare file
        // name.
        f.write("ApiHost=127.0.0.1:9000\nSecureApiHost=127.0.0.1:9443\nUpdateHost=\nCaBundle=ca.pem\n");
        f.close();
        DeployConfig& d = DeployConfig::instance();
        d.resetToDefaults();
        const QString updateBefore = d.updateHost();
        QVERIFY(d.loadFile(ini));
        QCOMPARE(d.apiHost(), QString("127.0.0.1:9000"));
        QCOMPARE(d.secureApiHost(), QString("127.0.0.1:9443"));
        // An empty value leaves the current setting as it was.
        QCOMPARE(d.updateHost(), updateBefore);
        // A relative CaBundle is resolved against the INI file's own folder.
        QCOMPARE(d.caBundle(), dir.filePath("ca.pem"));
        // A missing file makes loadFile return false and keeps what the earlier load set.
        QVERIFY(!d.loadFile(dir.filePath("missing.ini")));
        QCOMPARE(d.apiHost(), QString("127.0.0.1:9000"));
        d.resetToDefaults();
    }

    void updatePublicKeyKeepsItsPadding()
    {
        // Base64 ends in '=' and may hold '/' and '+', which an INI reader
        // must hand over untouched.
        const QString key = QStringLiteral("q+/0xVb3mKq8yS0aOQ0u2fVv8mA7XJcX1c1nq0nN3Xw=");
        QTemporaryDir dir;
        const QString ini = dir.filePath("KeldoDeploy.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("UpdateHost=127.0.0.1:9000\nUpdatePublicKey=" + key.toLatin1() + "\n");
        f.close();
        DeployConfig& d = DeployConfig::instance();
        d.resetToDefaults();
        QVERIFY(d.loadFile(ini));
        // The key must come back character for character, padding included.
        QCOMPARE(d.updatePublicKey(), key);
        d.resetToDefaults();
        QVERIFY(d.updatePublicKey().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDeployConfig)
#include "tst_deployconfig.moc"
