/*
 * Tests how UpdateManager reads the update list at UpdateList::ListPath() and picks which listed
 * files must be fetched into a program folder. Each case writes a list, and sometimes a client
 * executable and installed files carrying appended version blocks, then calls GetList and checks
 * NeedUpdate and Entries. The rows check the list's root version against the client's, each
 * entry's version against the installed file's block, and otherwise the listed MD5 against the
 * file's bytes. Further tests cover lists that fail to load, lists naming paths outside the
 * program folder (refused whole) and the failure marker.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "UpdateList.h"
#include "UpdateManager.h"
#include "tst_updatecommon.h"

// The updater's choice of client files to fetch, from a list already on disk.
class TestUpdaterSelection : public QObject {
    Q_OBJECT

private:
    // Holds the isolated environment that list, staging and marker paths resolve into.
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        IsolateUpdateEnvironment(m_root.filePath("env"));
    }

    // Runs after every test function and every data row, so no case sees a list left behind by an
    // earlier one.
    void cleanup() { QFile::remove(UpdateList::ListPath()); }

    void selection_data()
    {
        // clientVersion: version block of the installed client ("-" = no client).
        // rootVersion: the list's "Version" ("-" = attribute absent).
        // fileState: the installed "data.bin": "-" missing, "v:X" with a
        // version block X, anything else its bytes.
        QTest::addColumn<QString>("clientVersion");
        // An empty entryVersion means the entry has no version, and an empty entryMd5 means it has
        // no digest.
        QTest::addColumn<QString>("rootVersion");
        QTest::addColumn<QString>("entryVersion");
        QTest::addColumn<QString>("entryMd5");
        QTest::addColumn<QString>("fileState");
        QTest::addColumn<bool>("kept");

        // The digest of "current", which the rows write as the up-to-date file's bytes.
        const QString md5 = Md5Of("current");
        // A client newer than the list keeps nothing; an equal or older client, an absent or empty
        // root version, or no client at all goes on to the per-entry checks.
        QTest::newRow("client newer than list") << "1.0.0.9"
                                                << "1.0.0.5"
                                                << "" << md5 << "-" << false;
        QTest::newRow("client equal to list") << "1.0.0.5"
                                              << "1.0.0.5"
                                              << "" << md5 << "-" << true;
        QTest::newRow("client older than list") << "1.0.0.4"
                                                << "1.0.0.5"
                                                << "" << md5 << "-" << true;
        QTest::newRow("no root version") << "9.9.9.9"
                                         << "-"
                                         << "" << md5 << "-" << true;
        QTest::newRow("empty root version") << "9.9.9.9"
                                            << ""
                                            << "" << md5 << "-" << true;
        QTest::newRow("no client installed") << "-"
                                             << "1.0.0.5"
                                             << "" << md5 << "-" << true;
        QTest::newRow("entry version newer") << "1.0.0.5"
                                             << "1.0.0.5"
                                             << "2.0.0.1"
                                             << ""
                                             << "v:2.0.0.0" << true;
        QTest::newRow("entry version equal") << "1.0.0.5"
                                             << "1.0.0.5"
                                             << "2.0.0.0"
                                             << ""
                                             << "v:2.0.0.0" << false;
        QTest::newRow("entry version older") << "1.0.0.5"
                                             << "1.0.0.5"
                                             << "1.9.0.0"
                                             << ""
                                             << "v:2.0.0.0" << false;
        // With an entry version, a file with no block but matching bytes is not kept, while a
        // missing file is kept.
        QTest::newRow("entry version, file without block") << "1.0.0.5"
                                                           << "1.0.0.5"
                                                           << "2.0.0.1" << md5 << "current" << false;
        QTest::newRow("entry version, file missing") << "1.0.0.5"
                                                     << "1.0.0.5"
                                                     << "2.0.0.1" << md5 << "-" << true;
        // Without an entry version, the digest of the installed bytes decides, and the listed
        // digest is compared regardless of letter case.
        QTest::newRow("digest differs") << "1.0.0.5"
                                        << "1.0.0.5"
                                        << "" << md5 << "stale" << true;
        QTest::newRow("digest equal") << "1.0.0.5"
                                      << "1.0.0.5"
                                      << "" << md5 << "current" << false;
        // Listed digests in lower case name the same bytes.
        QTest::newRow("digest equal, listed in lower case") << "1.0.0.5"
                                                            << "1.0.0.5"
                                                            << "" << md5.toLower() << "current" << false;
        QTest::newRow("digest differs, listed in lower case") << "1.0.0.5"
                                                              << "1.0.0.5"
                                                              << "" << md5.toLower() << "stale" << true;
        // With neither a version nor a digest, presence alone decides: an existing file is left
        // out whatever its bytes, and a missing one is kept.
        QTest::newRow("no version no digest, present") << "1.0.0.5"
                                                       << "1.0.0.5"
                                                       << ""
                                                       << ""
                                                       << "stale" << false;
        QTest::newRow("no version no digest, missing") << "1.0.0.5"
                                                       << "1.0.0.5"
                                                       << ""
                                                       << ""
                                                       << "-" << true;
    }

    void selection()
    {
        QFETCH(QString, clientVersion);
        QFETCH(QString, rootVersion);
        QFETCH(QString, entryVersion);
        QFETCH(QString, entryMd5);
        QFETCH(QString, fileState);
        QFETCH(bool, kept);

        // Each row gets a fresh program folder, so installed files from other rows cannot affect
        // it.
        QTemporaryDir program;
        if (clientVersion != "-")
            QVERIFY(WriteBytes(QDir(program.path()).filePath(UpdateList::ClientExeName()),
                QByteArray("client").append(VersionBlockFor(clientVersion))));
        // The entry's ProductPath "\\data\\" points to data/data.bin under the program folder,
        // where the installed copy is written.
        const QString installed = program.filePath("data/data.bin");
        if (fileState.startsWith("v:"))
            QVERIFY(WriteBytes(installed, QByteArray("lib").append(VersionBlockFor(fileState.mid(2)))));
        else if (fileState != "-")
            QVERIFY(WriteBytes(installed, fileState.toUtf8()));

        QList<QPair<QString, QString>> root { { "UpdateInfo", "a;b" } };
        if (rootVersion != "-")
            root.append({ "Version", rootVersion });
        QVERIFY(WriteUpdateList(
            UpdateList::ListPath(), root, { FileNode("data.bin", entryVersion, "\\data\\", entryMd5) }));

        UpdateManager manager(program.path());
        QVERIFY(manager.GetList());
        // A missing Version attribute reads back as a null string.
        QCOMPARE(manager.ProductVersion(), rootVersion == "-" ? QString() : rootVersion);
        QCOMPARE(manager.UpdateInfo(), QString("a;b"));
        QCOMPARE(manager.NeedUpdate(), kept);
        // Entries() is keyed by file name.
        if (kept)
            QVERIFY(manager.Entries().contains("data.bin"));
    }

    void keepsOnlyOutdatedEntries()
    {
        QTemporaryDir program;
        const QDir dir(program.path());
        QVERIFY(WriteBytes(
            dir.filePath(UpdateList::ClientExeName()), QByteArray("c").append(VersionBlockFor("1.0.0.1"))));
        QVERIFY(WriteBytes(dir.filePath("same.txt"), "same"));
        QVERIFY(WriteBytes(dir.filePath("changed.txt"), "old"));
        QVERIFY(WriteUpdateList(UpdateList::ListPath(), { { "Version", "1.0.0.2" } },
            { FileNode(UpdateList::ClientExeName(), "1.0.0.2", "\\", "X"),
                FileNode("same.txt", "", "\\", Md5Of("same")),
                FileNode("changed.txt", "", "\\", Md5Of("new")),
                FileNode("added.txt", "", "\\extra\\", Md5Of("added")) }));
        UpdateManager manager(program.path());
        QVERIFY(manager.GetList());
        QCOMPARE(manager.Entries().size(), 4);
        QVERIFY(manager.NeedUpdate());
        QCOMPARE(manager.Entries().keys(),
            (QStringList { UpdateList::ClientExeName(), "added.txt", "changed.txt" }));
        // The staging folder exists for the downloads, and only its owner may
        // put files there.
        QVERIFY(QFileInfo(UpdateList::StagingDir()).isDir());
        // The mask selects the owner, group and other bits of QFileDevice::Permissions; a result
        // of 0x7000 means the owner may read, write and enter the folder, and group and others may
        // do nothing.
        QCOMPARE(int(QFileInfo(UpdateList::StagingDir()).permissions() & 0x7077), 0x7000);
    }

    void noListOrNoEntries_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("deleted"); // a list that does not load is deleted at once
        const QByteArray entry = "<UpdateFileNode name=\"a.txt\" ProductPath=\"\\\" MD5=\"AA\"/>";
        // A truncated tag is not XML, so the list is deleted; a well-formed list without any
        // UpdateFileNode fails GetList but stays on disk.
        QTest::newRow("not xml") << QByteArray("<p>Not Found</p") << true;
        QTest::newRow("no file entries") << QByteArray(
            "<?xml version=\"1.0\"?><L Version=\"1.0.0.1\"><UpdaterFile name=\"KeldoLitUpdater\"/></L>")
                                         << false;
        // 50000 nested elements would overflow the parser's stack, at every run.
        QTest::newRow("nested 50000 deep") << "<?xml version=\"1.0\"?><L>" + QByteArray("<a>").repeated(50000)
                + entry + QByteArray("</a>").repeated(50000)
                + "</L>" << true;
        // The padding comment pushes the list past 1 MiB, so it is refused and deleted even though
        // its one entry is valid.
        QTest::newRow("over 1 MiB") << "<?xml version=\"1.0\"?><L>" + entry + "<!--"
                + QByteArray(1024 * 1024, 'x')
                + "--></L>" << true;
    }

    void noListOrNoEntries()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, deleted);
        QVERIFY(WriteBytes(UpdateList::ListPath(), content));
        UpdateManager manager(m_root.filePath("program"));
        // Every row fails GetList and leaves no entries.
        QVERIFY(!manager.GetList());
        QVERIFY(manager.Entries().isEmpty());
        QCOMPARE(QFile::exists(UpdateList::ListPath()), !deleted);
    }

    void hostileEntriesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("productPath");
        // Each row pairs a valid entry with one whose name or folder climbs with "..", is
        // absolute, starts with a drive letter, or has an empty ProductPath.
        QTest::newRow("name climbs") << "../../victim.txt"
                                     << "\\";
        QTest::newRow("name absolute") << "/tmp/victim.txt"
                                       << "\\";
        QTest::newRow("name dot dot") << ".."
                                      << "\\";
        QTest::newRow("folder climbs") << "victim.txt"
                                       << "\\..\\..\\";
        QTest::newRow("folder absolute drive") << "victim.txt"
                                               << "C:\\";
        QTest::newRow("staged beside staging") << "victim.txt"
                                               << "";
    }

    void hostileEntriesRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, productPath);
        QTemporaryDir outer;
        // The program sits two levels inside outer, so a two-level climb would land in outer,
        // where the last check expects to find only "a".
        const QString program = outer.filePath("a/b/program");
        QDir().mkpath(program);
        QVERIFY(WriteUpdateList(UpdateList::ListPath(), { { "Version", "1.0.0.2" } },
            { FileNode("good.txt", "", "\\", "AA"), FileNode(name, "", productPath, "BB") }));
        UpdateManager manager(program);
        // The whole list is refused: no half-applied release.
        QVERIFY(!manager.GetList());
        QVERIFY(manager.Entries().isEmpty());
        QVERIFY(!manager.NeedUpdate());
        // With no list accepted, DownloadAll does nothing and reports failure.
        QVERIFY(!manager.DownloadAll());
        // Nothing may be written anywhere in outer outside the program's own tree.
        QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "a" });
    }

    void markFailureOnce()
    {
        // The test starts with no marker; MarkFailure then creates an empty marker and returns
        // true, and a second call finds it already there and returns false.
        QFile::remove(UpdateList::FailMarkerPath());
        UpdateManager manager(m_root.filePath("program"));
        QVERIFY(manager.MarkFailure());
        QVERIFY(QFile::exists(UpdateList::FailMarkerPath()));
        QCOMPARE(QFileInfo(UpdateList::FailMarkerPath()).size(), qint64(0));
        QVERIFY(!manager.MarkFailure());
        QFile::remove(UpdateList::FailMarkerPath());
    }
};

QTEST_MAIN(TestUpdaterSelection)
#include "tst_updaterselection.moc"
