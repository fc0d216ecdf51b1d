#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "UpdateList.h"
#include "tst_updatecommon.h"

class TestUpdateList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;

    QString listPath() const { return m_root.filePath("list.xml"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        IsolateUpdateEnvironment(m_root.filePath("env"));
    }

    void loadReadsEntriesByName()
    {
        QVERIFY(WriteUpdateList(listPath(),
            { { "Version", "1.0.0.312" }, { "UpdateInfo", "修复上传;新增分享;" } },
            { FileNode("b.dll", "1.0.0.2", "\\", "B1"),
                FileNode("KeldoLitUpdater", "1.0.0.9", "\\", "U1", "UpdaterFile"),
                FileNode("a.txt", "", "\\doc\\", "A1"), FileNode("b.dll", "9.9.9.9", "\\other\\", "B2"),
                { "UpdateFileNode", { { "name", "bare" } } },
                { "updatefilenode", { { "name", "wrongcase" } } } }));
        QDomDocument doc;
        QVERIFY(UpdateList::Load(listPath(), doc));
        QCOMPARE(doc.documentElement().attribute("Version"), QString("1.0.0.312"));
        // GBK on disk, decoded text in memory.
        QCOMPARE(doc.documentElement().attribute("UpdateInfo"), QString("修复上传;新增分享;"));

        const UpdateEntryMap files = UpdateList::ReadEntries(doc, "UpdateFileNode");
        QCOMPARE(files.keys(), (QStringList { "a.txt", "b.dll", "bare" }));
        // The first element of a name wins.
        QCOMPARE(files["b.dll"].Version, QString("1.0.0.2"));
        QCOMPARE(files["b.dll"].ProductPath, QString("\\"));
        QCOMPARE(files["b.dll"].MD5, QString("B1"));
        QCOMPARE(files["a.txt"].ProductPath, QString("\\doc\\"));
        // Missing attributes read as empty text.
        QVERIFY(files["bare"].Version.isEmpty());
        QVERIFY(files["bare"].ProductPath.isEmpty());
        QVERIFY(files["bare"].MD5.isEmpty());

        const UpdateEntryMap updater = UpdateList::ReadEntries(doc, "UpdaterFile");
        QCOMPARE(updater.keys(), QStringList { "KeldoLitUpdater" });
        QCOMPARE(updater.first().Version, QString("1.0.0.9"));
    }

    void loadWithoutRootVersion()
    {
        QVERIFY(WriteUpdateList(listPath(), { { "UpdateInfo", "x" } }, { FileNode("a", "", "\\", "M") }));
        QDomDocument doc;
        QVERIFY(UpdateList::Load(listPath(), doc));
        QVERIFY(!doc.documentElement().hasAttribute("Version"));
        QVERIFY(doc.documentElement().attribute("Version").isEmpty());
        QCOMPARE(UpdateList::ReadEntries(doc, "UpdateFileNode").size(), 1);
    }

    void loadRefusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not xml") << QByteArray("<html><body>404</body>") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("truncated") << QByteArray(
            "<?xml version=\"1.0\"?><R Version=\"1\"><UpdateFileNode name=\"a\"")
                                   << true;
    }

    void loadRefusesBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFile::remove(listPath());
        if (exists)
            QVERIFY(WriteBytes(listPath(), content));
        QDomDocument doc;
        QVERIFY(!UpdateList::Load(listPath(), doc));
        QVERIFY(UpdateList::ReadEntries(doc, "UpdateFileNode").isEmpty());
    }

    void entryPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("productPath");
        QTest::addColumn<QString>("installed"); // below the program folder, empty = refused
        QTest::addColumn<QString>("staged"); // below the staging folder, empty = refused

        QTest::newRow("program folder") << "KeldoPCLit"
                                        << "\\"
                                        << "KeldoPCLit"
                                        << "KeldoPCLit";
        QTest::newRow("sub folder") << "FileExt.xml"
                                    << "\\iconXml\\"
                                    << "iconXml/FileExt.xml"
                                    << "iconXml/FileExt.xml";
        QTest::newRow("deep folder") << "a.png"
                                     << "\\res\\img\\"
                                     << "res/img/a.png"
                                     << "res/img/a.png";
        QTest::newRow("chinese name") << "说明.txt"
                                      << "\\"
                                      << "说明.txt"
                                      << "说明.txt";
        // Joined verbatim: no separator after the folder.
        QTest::newRow("folder without trailing") << "x.dll"
                                                 << "\\plugins"
                                                 << "pluginsx.dll"
                                                 << "pluginsx.dll";
        // The staging folder gets no separator of its own.
        QTest::newRow("empty folder") << "a.txt"
                                      << ""
                                      << "a.txt"
                                      << "";
        QTest::newRow("folder without leading") << "a.txt"
                                                << "doc\\"
                                                << "doc/a.txt"
                                                << "";
        QTest::newRow("name with dot dot") << ".."
                                           << "\\"
                                           << ""
                                           << "";
        QTest::newRow("name is dot") << "."
                                     << "\\"
                                     << ""
                                     << "";
        QTest::newRow("name empty") << ""
                                    << "\\"
                                    << ""
                                    << "";
        QTest::newRow("name with slash") << "../evil"
                                         << "\\"
                                         << ""
                                         << "";
        QTest::newRow("name with backslash") << "..\\evil"
                                             << "\\"
                                             << ""
                                             << "";
        QTest::newRow("name absolute") << "/etc/passwd"
                                       << "\\"
                                       << ""
                                       << "";
        QTest::newRow("name with drive") << "C:evil"
                                         << "\\"
                                         << ""
                                         << "";
        QTest::newRow("name with control") << "a\nb"
                                           << "\\"
                                           << ""
                                           << "";
        QTest::newRow("folder up") << "a.txt"
                                   << "\\..\\"
                                   << ""
                                   << "";
        QTest::newRow("folder up inside") << "a.txt"
                                          << "\\x\\..\\..\\"
                                          << ""
                                          << "";
        QTest::newRow("folder up slash") << "a.txt"
                                         << "/../"
                                         << ""
                                         << "";
        QTest::newRow("folder drive") << "a.txt"
                                      << "C:\\Windows\\"
                                      << ""
                                      << "";
        QTest::newRow("folder share") << "a.txt"
                                      << "\\\\server\\share\\"
                                      << ""
                                      << "";
        QTest::newRow("folder dot") << "a.txt"
                                    << "\\.\\"
                                    << ""
                                    << "";
    }

    void entryPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, productPath);
        QFETCH(QString, installed);
        QFETCH(QString, staged);
        const UpdateFileEntry entry { name, QString(), productPath, QString() };
        const QString program = m_root.filePath("program");
        const QString staging = m_root.filePath("UpdateTmp");
        const QString gotInstalled = UpdateList::EntryPath(program, entry, true);
        const QString gotStaged = UpdateList::EntryPath(staging, entry, false);
        QCOMPARE(gotInstalled, installed.isEmpty() ? QString() : QDir(program).filePath(installed));
        QCOMPARE(gotStaged, staged.isEmpty() ? QString() : QDir(staging).filePath(staged));
    }

    void installCopyPermissions_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("existedExecutable"); // replaces an executable file
        QTest::addColumn<bool>("existed");
        QTest::addColumn<bool>("executable");
        QTest::newRow("replaces program") << QByteArray("new program") << true << true << true;
        QTest::newRow("replaces data") << QByteArray("new data") << false << true << false;
        QTest::newRow("new versioned program")
            << QByteArray("bin").append(VersionBlockFor("1.0.0.2")) << false << false << true;
        QTest::newRow("new elf") << QByteArray("\x7f"
                                               "ELF rest",
            8) << false << false << true;
        QTest::newRow("new data") << QByteArray("plain text") << false << false << false;
    }

    void installCopyPermissions()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, existedExecutable);
        QFETCH(bool, existed);
        QFETCH(bool, executable);
        QTemporaryDir dir;
        const QString staged = dir.filePath("staged");
        const QString installed = dir.filePath("installed");
        QVERIFY(WriteBytes(staged, content));
        QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner);
        if (existed) {
            QVERIFY(WriteBytes(installed, "old"));
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
            if (existedExecutable)
                mode |= QFile::ExeOwner;
            QFile::setPermissions(installed, mode);
        }
        QVERIFY(UpdateList::InstallCopy(staged, installed));
        QCOMPARE(ReadBytes(installed), content);
        QCOMPARE(bool(QFile::permissions(installed) & QFile::ExeOwner), executable);
        QVERIFY(!QFile::exists(installed + ".klnew"));
    }

    void installCopyFailureKeepsInstalled()
    {
        QTemporaryDir dir;
        const QString installed = dir.filePath("installed");
        QVERIFY(WriteBytes(installed, "old"));
        QVERIFY(!UpdateList::InstallCopy(dir.filePath("no such staged"), installed));
        QCOMPARE(ReadBytes(installed), QByteArray("old"));
        // A target folder that refuses new files: the installed file stays.
        QDir().mkpath(dir.filePath("locked"));
        const QString lockedInstalled = dir.filePath("locked/file");
        QVERIFY(WriteBytes(lockedInstalled, "old"));
        QVERIFY(WriteBytes(dir.filePath("staged"), "new"));
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
        const bool copied = UpdateList::InstallCopy(dir.filePath("staged"), lockedInstalled);
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(!copied);
        QCOMPARE(ReadBytes(lockedInstalled), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateList)
#include "tst_updatelist.moc"
