/*
 * Exercises RemoteTreeCache's lookups by id, by path and by parent on small hand-built trees, with
 * QtTest data rows where several cases share one check. The helpers rec and add turn a few fields
 * into a FileInfo and hand it to AddItem under its own id and parent id. buildTree lays out a
 * fixed tree whose top items hang under "0", the id these tests use as the root. Each slot builds
 * a fresh cache and changes it through RemoveItem, MoveItem, RenameItem or a second AddItem. It
 * then reads the cache back, often again after RebuildPaths, because a path stored at insertion
 * can go stale until a rebuild.
 */
#include <QtTest>

#include <algorithm>

#include "RemoteTreeCache.h"

// The remote tree cache's indexes on hand-built trees. The listing against
// the local service is in tst_engine.
class TestCache : public QObject {
    Q_OBJECT

    static FileInfo rec(const QString& id, const QString& pid, const QString& name, bool dir)
    {
        // Builds a record from only the fields the indexes use. Files get a length of "1" and
        // folders keep FileInfo's default, so no other field differs between items.
        FileInfo f;
        f.id = id;
        f.parentId = pid;
        f.name = name;
        f.isDir = dir;
        if (!dir)
            f.length = "1";
        return f;
    }
    // Passes the record's own id and parentId, so the child list it lands in matches the parent
    // the record carries.
    static void add(RemoteTreeCache& c, const FileInfo& f) { c.AddItem(f.id, f.parentId, f); }

    // \A (1) \A\x (2) \A\x\y (3) \A\x\y\deep.txt (4) \A\f.txt (5) \AB (6) \AB\g.txt (7) \top.txt (8)
    static void buildTree(RemoteTreeCache& c)
    {
        // A and AB share a prefix, which lets the removal and path checks tell a folder apart from
        // a sibling that only starts like it.
        add(c, rec("1", "0", "A", true));
        add(c, rec("2", "1", "x", true));
        add(c, rec("3", "2", "y", true));
        add(c, rec("4", "3", "deep.txt", false));
        add(c, rec("5", "1", "f.txt", false));
        add(c, rec("6", "0", "AB", true));
        add(c, rec("7", "6", "g.txt", false));
        add(c, rec("8", "0", "top.txt", false));
    }

private slots:
    // Each row pairs an id with the path PathOf is expected to give. Row 99 is an item whose
    // parent, 12345, is never added, and it is expected to read as if it sat at the root.
    void pathOf_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder at root") << "1"
                                        << "\\A";
        QTest::newRow("file at root") << "8"
                                      << "\\top.txt";
        QTest::newRow("nested file") << "4"
                                     << "\\A\\x\\y\\deep.txt";
        QTest::newRow("prefix-sharing sibling") << "7"
                                                << "\\AB\\g.txt";
        QTest::newRow("missing parent reads as root") << "99"
                                                      << "\\orphan.txt";
    }
    void pathOf()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        RemoteTreeCache c;
        buildTree(c);
        add(c, rec("99", "12345", "orphan.txt", false));
        FileInfo f;
        QVERIFY(c.FindById(id, f));
        // A path starts with a backslash and joins the names with backslashes. For example, id 4
        // sits under 3, 2 and 1, which gives \A\x\y\deep.txt.
        QCOMPARE(c.PathOf(f), path);
        FileInfo byPath;
        // The reverse lookup must land on the same id, so PathOf and the path index agree for
        // every row, the orphan included.
        QVERIFY(c.FindByPath(path, byPath));
        QCOMPARE(byPath.id, id);
    }

    void pathOfFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        // The root itself and a folder id the cache has never seen both give an empty path, while
        // a top folder's path is one backslash and its name.
        QTest::newRow("root") << "0"
                              << "";
        QTest::newRow("top folder") << "1"
                                    << "\\A";
        QTest::newRow("nested folder") << "3"
                                       << "\\A\\x\\y";
        QTest::newRow("unknown folder") << "777"
                                        << "";
    }
    void pathOfFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        RemoteTreeCache c;
        buildTree(c);
        QCOMPARE(c.PathOfFolder(id), path);
    }

    // Each row removes one item from buildTree's tree and gives its id and parent, the paths and
    // ids that must vanish with it, and a sample of paths that must stay. The first row checks
    // that \AB, which shares \A's prefix, survives the removal of \A.
    void removeItem_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QStringList>("gonePaths");
        QTest::addColumn<QStringList>("keptPaths");
        QTest::addColumn<QStringList>("goneIds");
        QTest::newRow("folder with subtree")
            << "1"
            << "0" << QStringList { "\\A", "\\A\\x", "\\A\\x\\y", "\\A\\x\\y\\deep.txt", "\\A\\f.txt" }
            << QStringList { "\\AB", "\\AB\\g.txt", "\\top.txt" } << QStringList { "1", "2", "3", "4", "5" };
        QTest::newRow("inner folder")
            << "2"
            << "1" << QStringList { "\\A\\x", "\\A\\x\\y", "\\A\\x\\y\\deep.txt" }
            << QStringList { "\\A", "\\A\\f.txt", "\\AB" } << QStringList { "2", "3", "4" };
        QTest::newRow("file") << "5"
                              << "1" << QStringList { "\\A\\f.txt" }
                              << QStringList { "\\A", "\\A\\x\\y\\deep.txt" } << QStringList { "5" };
    }
    void removeItem()
    {
        QFETCH(QString, id);
        QFETCH(QString, pid);
        QFETCH(QStringList, gonePaths);
        QFETCH(QStringList, keptPaths);
        QFETCH(QStringList, goneIds);
        RemoteTreeCache c;
        buildTree(c);
        QVERIFY(c.RemoveItem(id, pid));
        // A rebuild must not bring anything of the removed subtree back
        // (for instance at the root, with its parent gone).
        for (int round = 0; round < 2; ++round) {
            FileInfo f;
            for (const QString& p : gonePaths)
                QVERIFY2(!c.FindByPath(p, f), qPrintable(p));
            for (const QString& p : keptPaths)
                QVERIFY2(c.FindByPath(p, f), qPrintable(p));
            for (const QString& i : goneIds)
                QVERIFY2(!c.FindById(i, f), qPrintable(i));
            QVERIFY(!c.FindByPath("\\deep.txt", f));
            QVERIFY(!c.FindByPath("\\y", f));
            // The second pass repeats every check on the index that RebuildPaths leaves behind.
            c.RebuildPaths();
        }
        QStringList kids;
        // The parent's child list must no longer name the removed id.
        c.ChildrenOf(pid, kids);
        QVERIFY(!kids.contains(id));
    }

    // What goes with a removed folder is found through the child lists, not
    // through the paths, so it goes even where the paths cannot lead to it.
    void removeItemTakesListedSubtree_data()
    {
        // Each shape is a tree the path index cannot lead through: a folder that was never added,
        // a chain 400 levels deep, and a folder whose name holds the separator.
        QTest::addColumn<QString>("shape");
        QTest::newRow("folder itself unknown") << "unknown";
        QTest::newRow("deep chain") << "chain";
        QTest::newRow("child named like a path") << "separator";
    }
    void removeItemTakesListedSubtree()
    {
        QFETCH(QString, shape);
        RemoteTreeCache c;
        // Added in every shape, to show that a removal stays inside the removed subtree.
        add(c, rec("500", "0", "keep", true));
        add(c, rec("501", "500", "kept.txt", false));
        QStringList gone;
        QString id = "1";
        // Folder 77 is never added; only its children point at it, so RemoveItem can reach them
        // only through 77's child list.
        if (shape == "unknown") {
            id = "77";
            add(c, rec("2", "77", "orphan", true));
            add(c, rec("3", "2", "inner.txt", false));
            gone << "2"
                 << "3";
        } else if (shape == "chain") {
            add(c, rec("1", "0", "top", true));
            // Ids 1 to 400 form one chain, each folder under the one before.
            for (int i = 2; i <= 400; ++i) {
                add(c, rec(QString::number(i), QString::number(i - 1), "d", true));
                gone << QString::number(i);
            }
        } else {
            add(c, rec("1", "0", "a", true));
            // The name b\c makes this child's path read \a\b\c, which looks like one more level
            // than the tree has.
            add(c, rec("2", "1", "b\\c", true));
            add(c, rec("3", "2", "x.txt", false));
            gone << "2"
                 << "3";
        }
        c.RebuildPaths();
        const int before = c.ItemCount();
        QVERIFY(c.RemoveItem(id, "0"));
        for (const QString& i : qAsConst(gone)) {
            FileInfo f;
            QVERIFY2(!c.FindById(i, f), qPrintable(i));
        }
        // The removed folder counts once more unless it was never added. For the chain, before is
        // 2 + 400 = 402, and 402 - 399 - 1 = 2 leaves just keep and kept.txt.
        QCOMPARE(c.ItemCount(), before - gone.size() - (shape == "unknown" ? 0 : 1));
        c.RebuildPaths();
        FileInfo f;
        QVERIFY(c.FindByPath("\\keep\\kept.txt", f));
        // After the rebuild, none of the unknown folder's former children may come back at the
        // root.
        QVERIFY(!c.FindByPath("\\orphan", f));
        QVERIFY(!c.FindByPath("\\inner.txt", f));
        QStringList kids;
        // The removed folder must have no child list left, so ChildrenOf reports false.
        QVERIFY(!c.ChildrenOf(id, kids));
    }

    // MoveItem takes the id, the old parent, the new parent and the updated record, whose parentId
    // is set to the new parent first. Folder paths under the new place answer at once, while the
    // file's new path is checked only after RebuildPaths.
    void moveFolderCarriesSubtree()
    {
        RemoteTreeCache c;
        buildTree(c);
        FileInfo x;
        QVERIFY(c.FindById("2", x));
        x.parentId = "6";
        QVERIFY(c.MoveItem("2", "1", "6", x));
        FileInfo f;
        QVERIFY(c.FindById("2", f));
        QCOMPARE(f.parentId, QString("6"));
        QVERIFY(!c.FindByPath("\\A\\x", f));
        QVERIFY(!c.FindByPath("\\A\\x\\y\\deep.txt", f));
        QString id;
        QVERIFY(c.FolderIdByPath("\\AB\\x", id));
        QCOMPARE(id, QString("2"));
        QVERIFY(c.FolderIdByPath("\\AB\\x\\y", id));
        QCOMPARE(id, QString("3"));
        QStringList kids;
        QVERIFY(c.ChildrenOf("1", kids));
        QVERIFY(!kids.contains("2"));
        QVERIFY(c.ChildrenOf("6", kids));
        // The moved folder goes after 6's existing child 7, so child lists keep the order of
        // arrival.
        QCOMPARE(kids, (QStringList { "7", "2" }));
        c.RebuildPaths();
        QVERIFY(c.FindByPath("\\AB\\x\\y\\deep.txt", f));
    }

    // AddItem builds a path from what the cache holds at that moment. RebuildPaths then gives the
    // child its real path and drops the root-level one.
    void folderIdByPathNeedsParentsFirst()
    {
        RemoteTreeCache c;
        // The child arrives before its parent: its path is built as if at the root.
        add(c, rec("2", "1", "inner", true));
        add(c, rec("1", "0", "outer", true));
        QString id;
        QVERIFY(!c.FolderIdByPath("\\outer\\inner", id));
        QVERIFY(c.FolderIdByPath("\\inner", id));
        c.RebuildPaths();
        QVERIFY(c.FolderIdByPath("\\outer\\inner", id));
        QCOMPARE(id, QString("2"));
        QVERIFY(!c.FolderIdByPath("\\inner", id));
    }

    // "0" owns a child list but is never an item itself, and AllFolders returns only the items
    // that were added as folders.
    void rootIsNeverAnEntry()
    {
        RemoteTreeCache c;
        buildTree(c);
        FileInfo f;
        QVERIFY(!c.FindById("0", f));
        FileInfoMap folders;
        c.AllFolders(folders);
        QCOMPARE(folders.keys(), (QStringList { "1", "2", "3", "6" }));
        QStringList kids;
        QVERIFY(c.ChildrenOf("0", kids));
        QCOMPARE(kids, (QStringList { "1", "6", "8" }));
    }

    // Adding an id the cache already holds replaces its record. The parent's child list must still
    // name it only once, and the path must give the new sha1.
    void overwriteListsOnce()
    {
        RemoteTreeCache c;
        buildTree(c);
        FileInfo f = rec("5", "1", "f.txt", false);
        f.sha1 = "abc";
        add(c, f);
        QStringList kids;
        c.ChildrenOf("1", kids);
        QCOMPARE(kids.count("5"), 1);
        FileInfo got;
        QVERIFY(c.FindByPath("\\A\\f.txt", got));
        QCOMPARE(got.sha1, QString("abc"));
    }

    // A rebuild keeps the paths that still hold, replaces the others and
    // drops those nothing is at any more.
    void rebuildUpdatesThePathIndex()
    {
        RemoteTreeCache c;
        buildTree(c);
        // Two files on one path; before any rebuild, the one added last holds the path.
        add(c, rec("20", "0", "dup", false));
        add(c, rec("100", "0", "dup", false));
        FileInfo f;
        QVERIFY(c.FindByPath("\\dup", f));
        QCOMPARE(f.id, QString("100"));
        c.RebuildPaths();
        // Of two items on one path the larger id, as text, wins.
        QVERIFY(c.FindByPath("\\dup", f));
        QCOMPARE(f.id, QString("20"));
        // RenameItem updates the paths below the renamed folder without the test calling
        // RebuildPaths. The entries the earlier rebuild settled, \dup among them, keep their ids.
        QVERIFY(c.RenameItem("2", "w"));
        for (const char* gone : { "\\A\\x", "\\A\\x\\y", "\\A\\x\\y\\deep.txt" })
            QVERIFY2(!c.FindByPath(QString::fromUtf8(gone), f), gone);
        const QList<QPair<QString, QString>> kept { { "\\A\\w", "2" }, { "\\A\\w\\y\\deep.txt", "4" },
            { "\\A\\f.txt", "5" }, { "\\AB\\g.txt", "7" }, { "\\top.txt", "8" }, { "\\dup", "20" } };
        for (const auto& k : kept) {
            QVERIFY2(c.FindByPath(k.first, f), qPrintable(k.first));
            QCOMPARE(f.id, k.second);
        }
    }

    void renameRebuildsPaths()
    {
        RemoteTreeCache c;
        buildTree(c);
        // Renaming the top folder must carry every path below it; an id the cache lacks makes
        // RenameItem return false.
        QVERIFY(c.RenameItem("1", "Z"));
        QVERIFY(!c.RenameItem("424242", "nope"));
        FileInfo f;
        QVERIFY(c.FindByPath("\\Z\\x\\y\\deep.txt", f));
        QVERIFY(!c.FindByPath("\\A\\x", f));
    }

    // Names that sort awkwardly around the path separator: the path index must
    // match PathOf for every item, and erasing one folder's range must not
    // reach a sibling that merely shares its prefix.
    void awkwardNamesKeepPathsExact_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("parents first") << 0;
        QTest::newRow("children first") << 1;
        QTest::newRow("interleaved") << 2;
    }
    // Order 1 reverses the list so that children arrive before their parents. Order 2 rotates it
    // to start at item 8, ahead of its parent 7, with items 1 to 7 last. Space, '!' and '.' sort
    // below the backslash, so \a b, \a! and \a. fall between \a and \a\x in plain string order.
    void awkwardNamesKeepPathsExact()
    {
        QFETCH(int, order);
        QList<FileInfo> items {
            rec("1", "0", "a", true),
            rec("2", "0", "a!", true),
            rec("3", "0", "a b", true),
            rec("4", "1", "x", false),
            rec("5", "2", "x", false),
            rec("6", "3", "x", false),
            rec("7", "0", "", true),
            rec("8", "7", "y", false),
            rec("9", "0", "b\\c", true),
            rec("10", "9", "z", false),
            rec("11", "0", "dup", true),
            rec("12", "0", "dupe", true),
            rec("13", "11", "k", false),
            rec("14", "12", "m", false),
            rec("15", "1", "a", false),
            rec("16", "0", "A", false),
            rec("17", "0", "a.", true),
            rec("18", "17", "q", false),
        };
        if (order == 1)
            std::reverse(items.begin(), items.end());
        else if (order == 2)
            std::rotate(items.begin(), items.begin() + 7, items.end());
        RemoteTreeCache c;
        for (const FileInfo& f : items)
            add(c, f);
        // The rebuild brings every arrival order to one index, which the loop then checks item by
        // item.
        c.RebuildPaths();
        for (const FileInfo& f : items) {
            FileInfo stored, found;
            QVERIFY(c.FindById(f.id, stored));
            const QString path = c.PathOf(stored);
            QVERIFY2(c.FindByPath(path, found), qPrintable(path));
            QCOMPARE(found.id, f.id);
        }
        // Removing folder a must take only its own children, \a\x and the file \a\a, and no folder
        // whose name merely begins with a.
        QVERIFY(c.RemoveItem("1", "0"));
        FileInfo f;
        QVERIFY(!c.FindByPath("\\a\\x", f));
        QVERIFY(!c.FindByPath("\\a\\a", f));
        for (const char* kept : { "\\a!\\x", "\\a b\\x", "\\a.\\q", "\\A", "\\dupe\\m", "\\b\\c\\z" })
            QVERIFY2(c.FindByPath(QString::fromUtf8(kept), f), kept);
    }

    // 1 and 2 are each other's parent and 3 is its own parent; PathOf, RebuildPaths and RemoveItem
    // must all return. Removing 1 must also take its child 2.
    void parentCycleDoesNotHang()
    {
        RemoteTreeCache c;
        add(c, rec("1", "2", "p", true));
        add(c, rec("2", "1", "q", true));
        add(c, rec("3", "3", "self", true));
        FileInfo f;
        QVERIFY(c.FindById("1", f));
        QVERIFY(c.PathOf(f).endsWith("\\p"));
        c.RebuildPaths();
        QVERIFY(c.RemoveItem("1", "2"));
        QVERIFY(!c.FindById("2", f));
    }

    void historyKeepsOneCopy()
    {
        RemoteTreeCache c;
        // ResetHistory seeds the list. Adding 5 again moves it to the end instead of keeping a
        // second copy, which gives 0, 7, 5.
        c.ResetHistory({ "0", "5" });
        c.AddHistory("7");
        c.AddHistory("5");
        QCOMPARE(c.History(), (QStringList { "0", "7", "5" }));
    }
};

// Runs the slots under a QCoreApplication; the moc file supplies the meta-object code for the
// Q_OBJECT class declared in this source.
QTEST_GUILESS_MAIN(TestCache)
#include "tst_cache.moc"
