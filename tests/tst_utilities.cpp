/*
 * Data-driven Qt Test cases fix the behaviour of the shared helpers: version comparison, reading a
 * four-part version block out of a file, MD5 digests, name wrapping and shortening, e-mail checks,
 * random digits and the app-data marker files. Each _data function builds a table whose columns
 * the matching test fetches row by row with QFETCH, so a new case is one more newRow with its
 * values in column order. The file-based tests write their input into a QTemporaryDir, which is
 * removed when the test returns.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "AppUtils.h"
#include "Utilities.h"

class TestUtilities : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests; test mode points the writable QStandardPaths locations at test
    // folders, so folders taken from them during the run are not the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The rows set the comparison rules: components compare as numbers, so 1.10 is newer than 1.2;
    // a non-number component counts as 0; equal versions are not newer; extra trailing components
    // on an otherwise equal version do not make it newer; an empty side is never newer; and
    // comparison stops at the first empty component, so 1..5 against 1..4 is false.
    void versionIsNewer_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        QTest::newRow("last component larger") << "1.0.0.312"
                                               << "1.0.0.300" << true;
        QTest::newRow("equal") << "1.0.0.312"
                               << "1.0.0.312" << false;
        QTest::newRow("older") << "1.0.0.300"
                               << "1.0.0.312" << false;
        QTest::newRow("numeric not textual") << "1.2"
                                             << "1.10" << false;
        QTest::newRow("numeric not textual reversed") << "1.10"
                                                      << "1.2" << true;
        QTest::newRow("longer equal prefix") << "1.2.0.1"
                                             << "1.2" << false;
        QTest::newRow("shorter equal prefix") << "1.2"
                                              << "1.2.0.1" << false;
        QTest::newRow("empty a") << ""
                                 << "1.0" << false;
        QTest::newRow("empty b") << "1.0"
                                 << "" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("major wins") << "2.0.0.0"
                                    << "1.9.9.9" << true;
        QTest::newRow("non-number counts as 0") << "1.x"
                                                << "1.1" << false;
        QTest::newRow("non-number against 0") << "1.1"
                                              << "1.x" << true;
        QTest::newRow("empty component stops") << "1..5"
                                               << "1..4" << false;
    }
    void versionIsNewer()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, newer);
        QCOMPARE(VersionIsNewer(a, b), newer);
    }

    // A block must hold exactly four parts, each fitting in 16 bits (70000 does not), and parts
    // come back without leading zeros. The 3000-byte padding keeps the block away from both ends
    // of the file. chopped(1) drops the block's last byte, which leaves a marker with no version
    // after it; the decoy row checks that the search goes past such a marker to the real block
    // that follows.
    void fileVersionString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QByteArray pad(3000, 'x');
        QTest::newRow("block in the middle") << pad + VersionBlockFor("1.0.0.312") + pad << "1.0.0.312";
        QTest::newRow("no block") << pad << "";
        QTest::newRow("bare marker only") << pad + VersionBlockFor("").chopped(1) + '\0' + pad << "";
        QTest::newRow("three parts are no block") << VersionBlockFor("1.2.3") << "";
        QTest::newRow("part above 16 bits") << VersionBlockFor("1.2.3.70000") << "";
        QTest::newRow("leading zeros normalised") << VersionBlockFor("01.002.0.7") << "1.2.0.7";
        QTest::newRow("decoy then block")
            << VersionBlockFor("").chopped(1) + "abc" + VersionBlockFor("2.3.4.5") << "2.3.4.5";
        QTest::newRow("empty file") << QByteArray() << "";
    }
    // Writes the row's bytes to a fresh file and reads the version back by path, the same call the
    // updater makes on installed programs.
    void fileVersionString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("prog");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QCOMPARE(FileVersionString(path), expected);
    }
    void fileVersionStringMissingFile() { QCOMPARE(FileVersionString("/nonexistent/keldo/prog"), QString()); }
    // The two program paths and the expected version are macros supplied at compile time, so these
    // rows check the freshly built executables themselves.
    void builtProgramsCarryTheProjectVersion_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("client") << QStringLiteral(KELDO_CLIENT_EXE);
        QTest::newRow("updater") << QStringLiteral(KELDO_UPDATER_EXE);
    }
    void builtProgramsCarryTheProjectVersion()
    {
        QFETCH(QString, path);
        QCOMPARE(FileVersionString(path), QStringLiteral(KELDO_PROJECT_VERSION));
    }

    // Digests are compared as upper-case hex, the form FileMd5Hex writes.
    void fileMd5Hex_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("digest");
        // RFC 1321 test suite.
        QTest::newRow("a") << QByteArray("a") << "0CC175B9C0F1B6A831C399E269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F72";
        QTest::newRow("message digest") << QByteArray("message digest") << "F96B697D7CB7938D525A2F31AAF161D0";
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << "C3FCD3D76192E4007DFB496CCA67E13B";
        QTest::newRow("digits x8") << QByteArray(
            "12345678901234567890123456789012345678901234567890123456789012345678901234567890")
                                   << "57EDF4A22BE3C955AC49DA2E2107B67A";
    }
    void fileMd5Hex()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, digest);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QString out = "unchanged";
        QVERIFY(FileMd5Hex(path, out));
        QCOMPARE(out, digest);
    }
    // An empty file counts as success yet leaves the output untouched, and a missing file fails
    // and also leaves it untouched, so in both cases the caller still sees its own preset value.
    void fileMd5HexEmptyAndMissing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QString out = "unchanged";
        QVERIFY(FileMd5Hex(path, out));
        QCOMPARE(out, QString("unchanged"));
        QVERIFY(!FileMd5Hex(dir.filePath("missing"), out));
        QCOMPARE(out, QString("unchanged"));
    }

    // Names up to 50 characters pass unchanged. A longer name gets a line feed after its 51st
    // character and then after every further 50, so 130 characters become lines of 51, 50 and 29.
    // Spaces in the first line are removed: in the 60-character spaced row the first 51 characters
    // lose their 17 spaces, leaving 34, while the 9 after the break keep theirs. A line feed
    // already in the text, here after 20 characters, leaves it unwrapped.
    void wrapLongName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString fifty(50, 'n');
        QTest::newRow("50 unchanged") << fifty << fifty;
        QTest::newRow("50 with spaces unchanged")
            << QString("a b ").repeated(12) + "ab" << QString("a b ").repeated(12) + "ab";
        const QString sixty = QString(60, 'x');
        QTest::newRow("60 breaks after 51") << sixty << QString(51, 'x') + "\n" + QString(9, 'x');
        QString spaced = QString("ab cd ").repeated(10); // 60 characters with spaces
        QString spacedExpected = spaced.left(51);
        spacedExpected.remove(' ');
        spacedExpected += "\n" + spaced.mid(51);
        QTest::newRow("60 with spaces removes first-line spaces") << spaced << spacedExpected;
        const QString withFeed = QString(20, 'y') + "\n" + QString(39, 'y');
        QTest::newRow("recent line feed suppresses the break") << withFeed << withFeed;
        const QString long130 = QString(130, 'z');
        QTest::newRow("130 breaks twice")
            << long130 << QString(51, 'z') + "\n" + QString(50, 'z') + "\n" + QString(29, 'z');
    }
    void wrapLongName()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(WrapLongName(input), expected);
    }

    // The limit counts QChars, not bytes: over the limit the first limit characters are kept and
    // "..." is appended; text at the limit comes back as is.
    void shorten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the limit") << "0123456789" << 10 << "0123456789";
        QTest::newRow("over the limit") << "0123456789" << 4 << "0123...";
        QTest::newRow("chinese counts characters") << "我的柯朵文件" << 2 << "我的...";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void shorten()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(Shorten(text, limit), expected);
    }

    // Valid addresses need exactly one @, a domain containing a dot, no space and no leading or
    // trailing dot; hyphens and underscores are accepted in domain labels.
    void isValidEmail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "user@example.com" << true;
        QTest::newRow("hyphen and underscore in labels") << "a-b_c@my-host.co_uk" << true;
        QTest::newRow("dotted local part") << "first.last@example.org" << true;
        QTest::newRow("domain without dot") << "user@localhost" << false;
        QTest::newRow("no at") << "user.example.com" << false;
        QTest::newRow("leading dot") << ".user@example.com" << false;
        QTest::newRow("trailing dot") << "user@example.com." << false;
        QTest::newRow("space") << "us er@example.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("two ats") << "a@b@example.com" << false;
    }
    void isValidEmail()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidEmail(address), valid);
    }

    void randomDigits_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("10") << 10;
        QTest::newRow("33") << 33;
    }
    // Only the length and the ASCII-digit content are checked, since the values are random; a
    // count of 0 must give an empty string.
    void randomDigits()
    {
        QFETCH(int, count);
        const QString digits = RandomDigits(count);
        QCOMPARE(digits.size(), count);
        QVERIFY(QRegularExpression("^[0-9]*$").match(digits).hasMatch());
    }

    void textHelpers()
    {
        // Each of the two ideographs becomes two 'a' characters, so the 5-character input turns
        // into 7.
        QCOMPARE(WideCharWidthText("ab柯朵c"), QString("abaaaac"));
        QCOMPARE(WideCharWidthText("。!"), QString("。!")); // punctuation is outside the ideograph range
        // The number goes after the whole name, extension included.
        QCOMPARE(NumberedName("报告.doc", 2), QString("报告.doc(2)"));
        QCOMPARE(JoinAscii("Keldo", ".exe"), QString("Keldo.exe"));
    }

    // Starts from a removed app-data folder so the first-run marker is absent. MarkFirstRun is
    // true only when it creates the marker, hence false on the second call. The failure marker is
    // written directly by file name to check that UpdateFailed looks for exactly that file.
    void markerFiles()
    {
        QDir(AppDataDir()).removeRecursively();
        QVERIFY(!IsFirstRunDone());
        QVERIFY(MarkFirstRun());
        QVERIFY(IsFirstRunDone());
        QVERIFY(!MarkFirstRun());

        QFile marker(QDir(AppDataDir()).filePath("UpdateFail.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(UpdateFailed());
        ClearUpdateFailed();
        QVERIFY(!UpdateFailed());
        QVERIFY(AppDataDir().endsWith("/KeldoLite"));
    }

    // Made by whichever program runs first, before any account is saved in it.
    void appDataDirIsOwnerOnly()
    {
        // Removing the folder and then only asking for its path shows that AppDataDir() creates
        // the folder itself.
        QDir(AppDataDir()).removeRecursively();
        const QFileInfo made(AppDataDir());
        QVERIFY(made.isDir());
        // Masking off the User bits, which Qt reports for the current user, must leave exactly
        // read, write and execute for the owner and nothing for group or others.
        QCOMPARE(made.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Expands to a main() that runs these tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestUtilities)
#include "tst_utilities.moc"
