/*
 * Qt tests for the AppSettings singleton: the reversible Scramble/Unscramble text encoding, saving
 * and loading the account file, the account code, the file and folder permissions the writers
 * leave, and the per-user AppStatus.ini. Every test shares one instance, `s`. init() gives each
 * test a fresh start by deleting the data folder, resetting the settings and setting user id 1001,
 * which names the per-user folder. writeIni plants hand-made INI files so that load paths can be
 * tried on stored values the save methods would never write.
 */
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

#include "AppSettings.h"
#include "AppUtils.h"

class TestAppSettings : public QObject {
    Q_OBJECT

    AppSettings& s = AppSettings::instance();

    void writeIni(const QString& path, const QMap<QString, QString>& values)
    {
        // clear() drops any keys already in an existing file, so only `values` remain; sync()
        // writes them to disk before the code under test reads the file.
        QSettings ini(path, QSettings::IniFormat);
        ini.clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
    }

private slots:
    // Test mode points QStandardPaths at test locations, so the wipe in init() and the files
    // written here stay out of the real user's data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // The order matters: wipe the files, reset the in-memory values, then set the user id that
        // PerUserDir and AppStatus.ini depend on.
        QDir(AppDataDir()).removeRecursively();
        s.Reset();
        s.SetUserId("1001");
    }

    void scrambleRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "secret-Pass_123";
        QTest::newRow("chinese") << "柯朵密码";
        QTest::newRow("empty") << "";
        QTest::newRow("control bytes") << "\t\x01 x";
        QTest::newRow("long wraps codes") << QString("Zz~9").repeated(80);
        QTest::newRow("mac address") << "52:54:00:12:34:56";
    }
    void scrambleRoundTrip()
    {
        QFETCH(QString, text);
        const QString once = AppSettings::Scramble(text);
        // Scrambling twice checks that Unscramble works whatever prefix was chosen, since the
        // prefix can differ between calls.
        const QString twice = AppSettings::Scramble(text);
        // The output is a ten-character prefix plus two characters for each local 8-bit byte; for
        // example, "Ab" gives 10 + 2*2 = 14 characters.
        QCOMPARE(once.size(), 10 + 2 * text.toLocal8Bit().size());
        QVERIFY(QRegularExpression("^[0-9]{10}").match(once).hasMatch());
        QCOMPARE(AppSettings::Unscramble(once), text);
        QCOMPARE(AppSettings::Unscramble(twice), text);
    }
    void scramblePrefixVaries()
    {
        QSet<QString> seen;
        for (int i = 0; i < 8; ++i)
            seen.insert(AppSettings::Scramble("same"));
        QVERIFY(seen.size() > 1);
    }
    void scrambleAlgorithmPinned_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        // "Ab": 0x41 -> 'a'+4+0, 'a'+1+0; 0x62 -> 'a'+6+1, 'a'+2+1
        QTest::newRow("Ab") << "0123456789ebhd"
                            << "Ab";
        // "\tA": 0x09 has a zero high nibble -> 'A'+0+0, 'A'+9+0; 0x41 -> 'a'+4+1, 'a'+1+1
        QTest::newRow("tab A") << "9876543210AJfc"
                               << "\tA";
        // The stored string is odd-length and has a different prefix, so it shows that Unscramble
        // ignores the first ten characters and any unpaired final character.
        QTest::newRow("odd trailing character ignored") << "0000000000ebhdz"
                                                        << "Ab";
        QTest::newRow("prefix only") << "0123456789"
                                     << "";
    }
    void scrambleAlgorithmPinned()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(AppSettings::Unscramble(stored), text);
        // Scramble always yields 10 + 2n characters, an even count, so only even-length stored
        // strings can be compared against Scramble's output past the prefix.
        if (stored.size() % 2 == 0)
            QCOMPARE(AppSettings::Scramble(text).mid(10), stored.mid(10));
    }

    void missingFilesGiveDefaults()
    {
        s.SetProxyType(1);
        s.SetAccountName("kept");
        // With no file, LoadAccount returns false and resets the proxy type, yet the account name
        // set before is kept.
        QVERIFY(!s.LoadAccount());
        QCOMPARE(s.ProxyType(), 0);
        QCOMPARE(s.AccountName(), QString("kept"));
        s.SetShowFloatWidget(false);
        s.SetFileViewType(2);
        s.SetDefaultDownloadDir("/tmp/x");
        // A missing AppStatus.ini resets every value in it to its default, such as the float
        // widget shown again and no download folder.
        s.LoadAppStatus();
        QVERIFY(s.ShowFloatWidget());
        QCOMPARE(s.FileViewType(), 0);
        QCOMPARE(s.DefaultDownloadDir(), QString());
    }

    void accountSaveLoadAndZeroRules()
    {
        s.SetAccountName("张三");
        s.SetPassword("pw 中文");
        s.SetAccountType(1);
        s.SetProxyAddr("127.0.0.1");
        s.SetProxyPort("8888");
        s.SetProxyUserName("pu");
        s.SetProxyPassword("pp");
        s.SetProxyType(1);
        s.SaveAccount();
        {
            QSettings raw(AppSettings::AccountFilePath(), QSettings::IniFormat);
            // The keys sit at the top level with no INI group. The password must differ from plain
            // text, and SaveAccount must not write AccountCode.
            QCOMPARE(raw.childGroups(), QStringList());
            QCOMPARE(raw.value("UserName").toString(), QString("张三"));
            QVERIFY(raw.value("PassWord").toString() != "pw 中文");
            QCOMPARE(raw.value("ProxyType").toInt(), 1);
            QVERIFY(!raw.contains("AccountCode"));
        }
        s.Reset();
        QVERIFY(s.LoadAccount());
        QCOMPARE(s.AccountName(), QString("张三"));
        QCOMPARE(s.Password(), QString("pw 中文"));
        QCOMPARE(s.AccountType(), 1);
        QCOMPARE(s.ProxyAddr(), QString("127.0.0.1"));
        QCOMPARE(s.ProxyPort(), QString("8888"));
        QCOMPARE(s.ProxyUserName(), QString("pu"));
        QCOMPARE(s.ProxyPassword(), QString("pp"));
        QCOMPARE(s.ProxyType(), 1);

        // A stored "0" for the user name and the scrambled password both load as empty strings,
        // not as the text "0".
        writeIni(AppSettings::AccountFilePath(),
            { { "UserName", "0" }, { "PassWord", AppSettings::Scramble("0") } });
        QVERIFY(s.LoadAccount());
        QCOMPARE(s.AccountName(), QString());
        QCOMPARE(s.Password(), QString());
    }

    void removingAccountFileDropsProxy()
    {
        s.SetProxyType(1);
        s.SetProxyAddr("127.0.0.1");
        s.SaveAccount();
        s.RemoveAccountFile();
        s.Reset();
        s.SetProxyType(1);
        // The proxy type set just before shows that loading with the file gone clears the proxy
        // fields rather than leaving the in-memory ones.
        QVERIFY(!s.LoadAccount());
        QCOMPARE(s.ProxyType(), 0);
        QCOMPARE(s.ProxyAddr(), QString());
    }

    void accountCode()
    {
        s.SaveAccountCode();
        QSettings raw(AppSettings::AccountFilePath(), QSettings::IniFormat);
        // The code is the machine hardware address, scrambled with the same size rule, and
        // ReadAccountCode returns it unscrambled.
        QCOMPARE(raw.value("AccountCode").toString().size(),
            10 + 2 * MachineHardwareAddress().toLocal8Bit().size());
        QCOMPARE(s.ReadAccountCode(), MachineHardwareAddress());
    }

    // The client's own writers of the account file and the per-user folder
    // leave them to their owner (0600 / 0700), also over an older 0644 file.
    void accountFilesArePrivate_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("older");
        QTest::newRow("account") << "account" << false;
        QTest::newRow("account over 0644") << "account" << true;
        QTest::newRow("account code over 0644") << "code" << true;
    }
    void accountFilesArePrivate()
    {
        QFETCH(QString, writer);
        QFETCH(bool, older);
        const QString path = AppSettings::AccountFilePath();
        // A 0644 file written in advance checks that the writer tightens the mode of an existing
        // file, not only of a new one.
        if (older) {
            writeIni(path, { { "UserName", "older" } });
            QVERIFY(QFile::setPermissions(
                path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        s.SetAccountName("owner");
        if (writer == "account")
            s.SaveAccount();
        else
            s.SaveAccountCode();
        auto mode = [](const QString& file) {
            struct stat st { };
            // Masking with 0777 keeps only the permission bits; -1 on a failed stat makes the
            // comparison fail and not read an unset struct.
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(mode(s.PerUserDir()), 0700);
    }

    void showFloatWidget_data()
    {
        QTest::addColumn<QString>("stored"); // "<missing>" leaves the key out
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << "<missing>" << true;
        QTest::newRow("true") << "true" << true;
        // The table sets the rule: missing, "true" and "0" mean shown; "false", "1" and "" mean
        // hidden.
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("one") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void showFloatWidget()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        QMap<QString, QString> values { { "DefaultPath", "0" } };
        if (stored != "<missing>")
            values.insert("ShowFloatWidget", stored);
        writeIni(QDir(s.PerUserDir()).filePath("AppStatus.ini"), values);
        // Starting from the opposite value proves that LoadAppStatus set the result itself.
        s.SetShowFloatWidget(!shown);
        s.LoadAppStatus();
        QCOMPARE(s.ShowFloatWidget(), shown);
        // As with the account file, a stored DefaultPath of "0" loads as an empty folder.
        QCOMPARE(s.DefaultDownloadDir(), QString());
    }

    void appStatusRoundTripPerUser()
    {
        s.SetDefaultDownloadDir("/home/u/下载");
        s.SetFileViewType(2);
        s.SetShowFloatWidget(false);
        s.SaveAppStatus();
        QVERIFY(QFile::exists(QDir(AppDataDir()).filePath("1001/AppStatus.ini")));
        QSettings raw(QDir(s.PerUserDir()).filePath("AppStatus.ini"), QSettings::IniFormat);
        // The flag is stored as the text "false", not as a number.
        QCOMPARE(raw.value("ShowFloatWidget").toString(), QString("false"));
        s.Reset();
        s.SetUserId("1001");
        s.LoadAppStatus();
        QCOMPARE(s.DefaultDownloadDir(), QString("/home/u/下载"));
        QCOMPARE(s.FileViewType(), 2);
        QVERIFY(!s.ShowFloatWidget());
        // Switching to a user with no AppStatus.ini makes LoadAppStatus fall back to defaults, so
        // the settings do not leak between users.
        s.SetUserId("2002");
        s.LoadAppStatus();
        QCOMPARE(s.FileViewType(), 0);
    }
};

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
