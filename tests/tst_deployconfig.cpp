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
        for (const QString& host : { d.apiHost(), d.secureApiHost(), d.microblogProxyHost(), d.updateHost(),
                 d.updateFileHost(), d.microblogWebHost(), d.accountWebHost(), d.webClientHost() })
            QVERIFY2(host.startsWith("127.0.0.1:"), qPrintable(host));
        QCOMPARE(d.microblogSource(), QString("2904318865"));
        QVERIFY(d.caBundle().isEmpty());
    }

    void fileOverridesGivenKeysOnly()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("KeldoDeploy.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ApiHost=127.0.0.1:9000\nSecureApiHost=127.0.0.1:9443\nUpdateHost=\nCaBundle=ca.pem\n");
        f.close();
        DeployConfig& d = DeployConfig::instance();
        d.resetToDefaults();
        const QString updateBefore = d.updateHost();
        QVERIFY(d.loadFile(ini));
        QCOMPARE(d.apiHost(), QString("127.0.0.1:9000"));
        QCOMPARE(d.secureApiHost(), QString("127.0.0.1:9443"));
        QCOMPARE(d.updateHost(), updateBefore);
        QCOMPARE(d.caBundle(), dir.filePath("ca.pem"));
        QVERIFY(!d.loadFile(dir.filePath("missing.ini")));
        QCOMPARE(d.apiHost(), QString("127.0.0.1:9000"));
        d.resetToDefaults();
    }
};

QTEST_GUILESS_MAIN(TestDeployConfig)
#include "tst_deployconfig.moc"
