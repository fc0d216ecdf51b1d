// The folder tree in-process against the local service: its rebuild from the
// cache (also from hostile shapes), clicks and the fixed nodes, the context
// menu's entries, the slots the file view and the engine drive, and the
// reload that must not freeze the window.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "ActionInfo.h"
#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLFolderTree.h"
#include "KLMyMainWindow.h"
#include "LocalServiceFixture.h"
#include "QKLWorkingThreadMgr.h"
#include "QWaitMessageWidget.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"
#include "tst_ui_support.h"

namespace {

// The text the wait notice must show after a click on the recycle bin or the hot files node. It is
// compared verbatim against QWaitMessageWidget::Message(), leading spaces included.
const QString kWait = QStringLiteral("     请稍等...");

// A main window and a tree told of it, both shown, with the model checked
// for the whole test.
struct ShownTree {
    // Members are destroyed in reverse order: tester first, then tree, then window. So the tester
    // never checks a model whose tree is gone, and the tree goes before the window it was given
    // through set().
    KLMyMainWindow window;
    KLFolderTree tree;
    std::unique_ptr<QAbstractItemModelTester> tester;

    ShownTree()
    {
        // QtTest reporting mode turns any break of the item-model rules, during construction or
        // any later change to the model, into a failure of the running test function.
        tester = std::make_unique<QAbstractItemModelTester>(
            tree.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The tree learns of the window before either is shown. clickEmitsFolderClick relies on
        // this when it expects the wait notice to be parented to this window.
        tree.set(&window);
        window.resize(600, 400);
        window.show();
        tree.resize(320, 700);
        tree.show();
    }
};

// Resolves a remote path such as "\\图片\\2012" through the shared cache. The lookup's success flag
// is ignored, so callers check the id for emptiness or check what ItemOf returns for it.
QString IdOfPath(const QString& qsPath)
{
    QString id;
    RemoteTreeCache::instance().FolderIdByPath(qsPath, id);
    return id;
}

// The kind of node a table row names: "root", "recycle", "hot", or a
// folder's remote path.
QTreeWidgetItem* Node(KLFolderTree& tree, const QString& qsWhich)
{
    // The three fixed nodes come first. Any other text is taken as a path, and ItemOf on its id
    // decides the result, which callers check with QVERIFY.
    if (qsWhich == "root")
        return tree.RootItem();
    if (qsWhich == "recycle")
        return tree.RecycleItem();
    if (qsWhich == "hot")
        return tree.HotFilesItem();
    return tree.ItemOf(IdOfPath(qsWhich));
}

QPoint CentreOf(KLFolderTree& tree, QTreeWidgetItem* item)
{
    // Scrolling first puts the returned centre inside the viewport, where a synthesised mouse
    // event can land on the item.
    tree.scrollToItem(item);
    return tree.visualItemRect(item).center();
}

// Counts the item plus all its descendants. For example, a folder with two children, one of which
// has one child, gives 1 + 1 + (1 + 1) = 4. The tests use this to predict how far FolderCount
// drops when a subtree leaves the tree.
int SubtreeSize(const QTreeWidgetItem* item)
{
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i)
        n += SubtreeSize(item->child(i));
    return n;
}

// The menu as text: "-" for a separator, else "text|1" or "text|0".
QStringList MenuShape(const QMenu* menu)
{
    QStringList out;
    // Labels keep their padding, so a shape comparison checks the exact entry text as well as its
    // enabled state. For example, an enabled "   新建         " becomes "   新建         |1".
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "|1" : "|0"));
    return out;
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around every test function and around
// every data row of it.
class TestUiFolderTree : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rebuildShowsReachableFoldersOnly_data();
    void rebuildShowsReachableFoldersOnly();
    void rebuildHoldsEveryServiceFolder();
    void contextMenu_data();
    void contextMenu();
    void clickEmitsFolderClick_data();
    void clickEmitsFolderClick();
    void branchArrowPress_data();
    void branchArrowPress();
    void folderMove_data();
    void folderMove();
    void engineMoveReachesTree();
    void foldersDel();
    void folderReName();
    void folderAdd();
    void freshAllSelectsCurrentFolder();
    void freshAllOnlyReloadsWithoutFreezing_data();
    void freshAllOnlyReloadsWithoutFreezing();

private:
    QString AddServiceFolder(const QString& qsParentId, const QString& qsName);
    bool ReloadCache();

    // Started once in initTestCase and shared by all tests. Folders added to it persist across
    // tests and rows, and only injected faults are reset, in cleanup.
    LocalServiceFixture m_svc;
    // Holds the deploy ini written in initTestCase; it must outlive every test that reads
    // DeployConfig.
    QTemporaryDir m_tmp;
    // The process-wide cache, shared with the tree and the task engine; the test only refers to it
    // and does not own it.
    RemoteTreeCache& m_cache = RemoteTreeCache::instance();
};

// The order is required: the service must run before its ini can be written, the ini must load
// before the settings and token request use it, and GetToken returning 0 is taken as a successful
// login.
void TestUiFolderTree::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    const QString ini = m_tmp.filePath("KeldoDeploy.ini");
    QVERIFY(m_svc.writeDeployIni(ini));
    QVERIFY(DeployConfig::instance().loadFile(ini));
    // Test windows are created and destroyed in every test; without this, closing the last one
    // would let the application quit mid-run.
    qApp->setQuitOnLastWindowClosed(false);
    AppSettings::instance().SetAccountType(0);
    AppSettings::instance().SetAccountName(LocalServiceFixture::demoUser());
    AppSettings::instance().SetPassword(LocalServiceFixture::demoPassword());
    QCOMPARE(KLApiClient::instance().GetToken(LocalServiceFixture::demoUser().toLocal8Bit(),
                 LocalServiceFixture::demoPassword().toLocal8Bit()),
        0);
    QKLWorkingThreadMgr::instance()->SetDueInterval(50);
}

void TestUiFolderTree::init()
{
    // Every test and row starts from a cache freshly loaded from the service, so hand-made records
    // or folders from earlier tests never leak in, and the root "0" is the current folder.
    QVERIFY(ReloadCache());
    m_cache.SetCurrentFolderId(QStringLiteral("0"));
}

void TestUiFolderTree::cleanup()
{
    m_svc.clearFaults();
    // instance() can return null, hence the check. The notice is hidden and made parentless so the
    // next test starts with it not shown and tied to no window.
    if (QWaitMessageWidget* notice = QWaitMessageWidget::instance()) {
        notice->close();
        notice->setParent(nullptr);
    }
}

bool TestUiFolderTree::ReloadCache()
{
    // Clearing first makes ReloadAll build from empty, which drops records added by hand with
    // AddItem; the result is ReloadAll's success.
    m_cache.Clear();
    return m_cache.ReloadAll();
}

QString TestUiFolderTree::AddServiceFolder(const QString& qsParentId, const QString& qsName)
{
    // Creates the folder on the service only; the cache and tree learn of it just through
    // ReloadCache, AddItem or the engine. An empty id means the reply had none, which callers
    // check.
    const QJsonObject r = m_svc.admin("add_folder",
        { { "user", LocalServiceFixture::demoUser() }, { "pid", qsParentId }, { "name", qsName } });
    return r.value("id").toString();
}

void TestUiFolderTree::rebuildShowsReachableFoldersOnly_data()
{
    // Records as "id:parent" (a folder) or "id:parent:file"; expected as
    // "id:parent" for every folder the tree shows.
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("shown");
    // Folder 102 names the missing parent 999, so neither it nor its child 103 reaches "0"; only
    // 101 is shown.
    QTest::newRow("parent missing") << QStringList { "101:0", "102:999", "103:102" }
                                    << QStringList { "101:0" };
    // Folders 102 and 103 are each other's parents and 104 hangs off that cycle, so none of them
    // reaches the root and the rebuild must still end.
    QTest::newRow("parent cycle") << QStringList { "101:0", "102:103", "103:102", "104:102" }
                                  << QStringList { "101:0" };
    // A folder that is its own parent never reaches "0" and is left out.
    QTest::newRow("own parent") << QStringList { "101:0", "105:105" } << QStringList { "101:0" };
    // Children ordered before their parents, as ids in text order can be.
    QTest::newRow("children listed first") << QStringList { "10:0", "05:10", "01:05", "009:01" }
                                           << QStringList { "10:0", "05:10", "01:05", "009:01" };
    // Record 102 is a file, so it gets no node even though its parent is shown.
    QTest::newRow("files are not shown")
        << QStringList { "101:0", "102:101:file", "103:101" } << QStringList { "101:0", "103:101" };
    QTest::newRow("empty") << QStringList {} << QStringList {};
}

void TestUiFolderTree::rebuildShowsReachableFoldersOnly()
{
    QFETCH(QStringList, records);
    QFETCH(QStringList, shown);
    m_cache.Clear();
    // A third field marks the record as a file. Each name is "name <id>" so the loop below can
    // check the text of each node.
    for (const QString& r : records) {
        const QStringList f = r.split(':');
        FileInfo info;
        info.id = f.at(0);
        info.parentId = f.at(1);
        info.name = "name " + info.id;
        info.isDir = f.size() < 3;
        // AddItem accepts parent ids that do not exist, which is what lets these hostile shapes
        // reach the rebuild.
        QVERIFY(m_cache.AddItem(info.id, info.parentId, info));
    }
    ShownTree t;
    t.tree.RebuildTree();

    // The three fixed nodes are present whatever the records, the "empty" row included.
    QCOMPARE(t.tree.topLevelItemCount(), 3);
    const QStringList fixed { t.tree.topLevelItem(0)->text(0), t.tree.topLevelItem(1)->text(0),
        t.tree.topLevelItem(2)->text(0) };
    QCOMPARE(fixed, (QStringList { "我的柯朵", "回收站", "热门文件" }));
    QCOMPARE(KLFolderTree::IdOf(t.tree.RootItem()), QStringLiteral("0"));
    QVERIFY(t.tree.RootItem()->isExpanded());
    // FolderCount leaves out the fixed nodes, as the "empty" row expects 0.
    QCOMPARE(t.tree.FolderCount(), shown.size());
    // Each shown folder has exactly one parent, the root or another shown folder, so the root's
    // children plus the children of shown folders add up to the shown count. Any stray node would
    // push the sum higher: for "files are not shown", the root holds 101 and 101 holds 103, giving
    // 1 + 1 = 2.
    int below = 0;
    for (const QString& s : shown) {
        const QStringList f = s.split(':');
        QTreeWidgetItem* item = t.tree.ItemOf(f.at(0));
        QVERIFY2(item, qPrintable(s));
        QCOMPARE(item->text(0), "name " + f.at(0));
        QCOMPARE(KLFolderTree::IdOf(item->parent()), f.at(1));
        below += item->childCount();
    }
    // Nothing hangs below the shown folders but shown folders.
    QCOMPARE(t.tree.RootItem()->childCount() + below, shown.size());
}

void TestUiFolderTree::rebuildHoldsEveryServiceFolder()
{
    // Depth and width beyond the demo tree.
    QString parent = IdOfPath("\\文档\\工作");
    // Builds a chain five levels deep under \文档\工作; each new id becomes the parent of the next, so
    // an empty id stops the chain at once.
    for (int i = 0; i < 5; ++i) {
        parent = AddServiceFolder(parent, QString("层%1").arg(i));
        QVERIFY(!parent.isEmpty());
    }
    // Twelve siblings under \视频 widen one level.
    for (int i = 0; i < 12; ++i)
        QVERIFY(!AddServiceFolder(IdOfPath("\\视频"), QString("宽%1").arg(i)).isEmpty());
    // The new folders exist only on the service until the cache reloads.
    QVERIFY(ReloadCache());

    ShownTree t;
    t.tree.RebuildTree();
    int folders = 0;
    // Checks against the service's own listing rather than the cache: id, name and parent id, with
    // files skipped.
    for (const QJsonValue& v : m_svc.listTree(LocalServiceFixture::demoUser())) {
        const QJsonObject o = v.toObject();
        if (!o.value("is_dir").toBool())
            continue;
        ++folders;
        QTreeWidgetItem* item = t.tree.ItemOf(o.value("id").toString());
        QVERIFY2(item, qPrintable(o.value("path").toString()));
        QCOMPARE(item->text(0), o.value("name").toString());
        QCOMPARE(KLFolderTree::IdOf(item->parent()), o.value("pid").toString());
        FileInfo record;
        QVERIFY(t.tree.RecordOf(item, record));
        QCOMPARE(record.id, o.value("id").toString());
    }
    // Guards against a short listing that would make the loop above pass while checking almost
    // nothing.
    QVERIFY(folders > 20);
    // Equal counts show the tree holds no folder beyond those the service lists.
    QCOMPARE(t.tree.FolderCount(), folders);
}

void TestUiFolderTree::contextMenu_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("shape"); // empty: no menu
    // The root allows only creating a folder under it; every other entry is disabled.
    const QStringList root { "   新建         |1", "-", "   删除         |0", "   改名        |0",
        "   移动        |0", "-", "   下载        |0" };
    const QStringList folder { "   新建         |1", "-", "   删除         |1", "   改名        |1",
        "   移动        |1", "-", "   下载        |1" };
    QTest::newRow("root") << "root" << root;
    QTest::newRow("top-level folder") << "\\文档" << folder;
    QTest::newRow("nested folder") << "\\文档\\工作" << folder;
    QTest::newRow("recycle bin") << "recycle" << QStringList();
    QTest::newRow("hot files") << "hot" << QStringList();
    // An empty node means a right click on blank viewport space below the last item.
    QTest::newRow("below the items") << "" << QStringList();
}

void TestUiFolderTree::contextMenu()
{
    QFETCH(QString, node);
    QFETCH(QStringList, shape);
    ShownTree t;
    t.tree.RebuildTree();
    // A menu left from an earlier right click must not stand in for this one.
    QTest::mouseClick(t.tree.viewport(), Qt::RightButton, {}, CentreOf(t.tree, t.tree.RootItem()));
    // QPointer goes null if the tree deletes the old menu rather than hiding it; the check after
    // the second click accepts either.
    QPointer<QMenu> earlier = t.tree.ContextMenu();
    QVERIFY(earlier && earlier->isVisible());

    QTreeWidgetItem* item = node.isEmpty() ? nullptr : Node(t.tree, node);
    QVERIFY(node.isEmpty() || item);
    // For blank space it aims 40 pixels in and 5 above the bottom of the 700-pixel-tall tree. The
    // next line confirms no item is there.
    const QPoint at = item ? CentreOf(t.tree, item) : QPoint(40, t.tree.viewport()->height() - 5);
    // Passes only when itemAt finds an item exactly when one was expected.
    QVERIFY(!t.tree.itemAt(at) == !item);
    // A right click must select the node without emitting FolderClick.
    QSignalSpy clicks(&t.tree, &KLFolderTree::FolderClick);
    QTest::mouseClick(t.tree.viewport(), Qt::RightButton, {}, at);

    QVERIFY(!earlier || !earlier->isVisible());
    QCOMPARE(clicks.count(), 0);
    QMenu* menu = t.tree.ContextMenu();
    if (shape.isEmpty()) {
        QVERIFY(!menu);
        return;
    }
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    QCOMPARE(MenuShape(menu), shape);
    // The entries act on the node clicked.
    QCOMPARE(t.tree.CurrentId(), KLFolderTree::IdOf(item));
    QCOMPARE(t.tree.currentItem(), item);
    // Hidden so the menu does not stay on screen after the test's window and tree are destroyed.
    menu->hide();
}

void TestUiFolderTree::clickEmitsFolderClick_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("doubleClick");
    // Folders emit their id and the root emits "0"; the two fixed nodes emit their label text
    // instead. Only those two should bring up the wait notice.
    QTest::addColumn<QString>("emitted"); // a path: that folder's id
    QTest::addColumn<bool>("waitNotice");
    QTest::newRow("root") << "root" << false << "0" << false;
    QTest::newRow("folder") << "\\图片" << false << "\\图片" << false;
    QTest::newRow("nested folder") << "\\图片\\2012" << false << "\\图片\\2012" << false;
    QTest::newRow("recycle bin") << "recycle" << false << "回收站" << true;
    QTest::newRow("hot files") << "hot" << false << "热门文件" << true;
    QTest::newRow("root, double") << "root" << true << "0" << false;
    QTest::newRow("folder, double") << "\\文档\\工作" << true << "\\文档\\工作" << false;
}

void TestUiFolderTree::clickEmitsFolderClick()
{
    QFETCH(QString, node);
    QFETCH(bool, doubleClick);
    QFETCH(QString, emitted);
    QFETCH(bool, waitNotice);
    // Only paths are turned into ids; "0" and the fixed labels are compared as they stand.
    if (emitted.startsWith('\\'))
        emitted = IdOfPath(emitted);
    ShownTree t;
    t.tree.RebuildTree();
    QTreeWidgetItem* item = Node(t.tree, node);
    QVERIFY(item);
    const QPoint at = CentreOf(t.tree, item);
    QSignalSpy clicks(&t.tree, &KLFolderTree::FolderClick);
    if (doubleClick)
        QTest::mouseDClick(t.tree.viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {}, at);

    // A double click follows its first press: one signal each.
    QCOMPARE(clicks.count(), doubleClick ? 2 : 1);
    for (const QList<QVariant>& args : clicks)
        QCOMPARE(args.at(0).toString(), emitted);
    QCOMPARE(t.tree.CurrentId(), KLFolderTree::IdOf(item));
    QCOMPARE(t.tree.currentItem(), item);
    QWaitMessageWidget* notice = QWaitMessageWidget::instance();
    QCOMPARE(notice->isVisible(), waitNotice);
    if (waitNotice) {
        QCOMPARE(notice->Message(), kWait);
        // The notice sits on the window the tree was given in ShownTree.
        QCOMPARE(notice->parentWidget(), &t.window);
    }
}

void TestUiFolderTree::branchArrowPress_data()
{
    QTest::addColumn<bool>("onArrow");
    QTest::addColumn<bool>("expandedBefore");
    QTest::addColumn<bool>("expandedAfter");
    // A press on the arrow toggles the branch either way; a press on the name only ever opens it.
    QTest::newRow("arrow opens") << true << false << true;
    QTest::newRow("arrow closes") << true << true << false;
    QTest::newRow("name opens") << false << false << true;
    QTest::newRow("name keeps open") << false << true << true;
}

void TestUiFolderTree::branchArrowPress()
{
    QFETCH(bool, onArrow);
    QFETCH(bool, expandedBefore);
    QFETCH(bool, expandedAfter);
    ShownTree t;
    t.tree.RebuildTree();
    QTreeWidgetItem* item = t.tree.ItemOf(IdOfPath("\\文档"));
    // The folder needs children so it has a branch arrow to press.
    QVERIFY(item && item->childCount() > 0);
    item->setExpanded(expandedBefore);
    const QRect rect = t.tree.visualItemRect(item);
    // The arrow lies in the 13 pixels left of the item's rectangle.
    const QPoint at = onArrow ? QPoint(rect.x() - 8, rect.center().y()) : rect.center();
    QSignalSpy clicks(&t.tree, &KLFolderTree::FolderClick);
    QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(item->isExpanded(), expandedAfter);
    // Both kinds of press also select the folder and emit one FolderClick with its id.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toString(), KLFolderTree::IdOf(item));
}

void TestUiFolderTree::folderMove_data()
{
    // Paths, "0" for the root; expected: the new parent's path, or "gone"
    // when the folder leaves the tree.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("newParent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder to folder") << "\\文档\\工作"
                                      << "\\图片"
                                      << "\\图片";
    QTest::newRow("folder to root") << "\\文档\\工作"
                                    << "0"
                                    << "0";
    QTest::newRow("root to folder") << "\\音乐"
                                    << "\\图片\\2012"
                                    << "\\图片\\2012";
    // Moving a folder to the parent it already has leaves it where it is.
    QTest::newRow("same parent") << "\\视频"
                                 << "0"
                                 << "0";
    // A folder cannot go below its own descendant or onto itself; it stays under the root.
    QTest::newRow("below itself") << "\\图片"
                                  << "\\图片\\2012"
                                  << "0";
    QTest::newRow("onto itself") << "\\图片"
                                 << "\\图片"
                                 << "0";
    // An unknown new parent makes the folder and its whole subtree leave the tree.
    QTest::newRow("parent not shown") << "\\图片"
                                      << "88888888"
                                      << "gone";
}

void TestUiFolderTree::folderMove()
{
    QFETCH(QString, folder);
    QFETCH(QString, newParent);
    QFETCH(QString, expected);
    // Only paths are converted; "0" and the unknown id are used as they stand.
    auto idOf = [](const QString& s) { return s.startsWith('\\') ? IdOfPath(s) : s; };
    ShownTree t;
    t.tree.RebuildTree();
    const QString id = idOf(folder);
    QTreeWidgetItem* item = t.tree.ItemOf(id);
    QVERIFY(item);
    // The children are captured before the move, so the test can check they either follow the
    // folder or vanish with it.
    const QStringList childIds = [item] {
        QStringList ids;
        for (int i = 0; i < item->childCount(); ++i)
            ids << KLFolderTree::IdOf(item->child(i));
        return ids;
    }();
    const int count = t.tree.FolderCount();
    const int subtree = SubtreeSize(item);
    FileInfo before;
    QVERIFY(t.tree.RecordOf(item, before));

    // The old parent passed in is the one in the tree's own record of the folder.
    t.tree.SlotFolderMove(id, before.parentId, idOf(newParent));

    if (expected == "gone") {
        QVERIFY(!t.tree.ItemOf(id));
        for (const QString& child : childIds)
            QVERIFY(!t.tree.ItemOf(child));
        QCOMPARE(t.tree.FolderCount(), count - subtree);
        return;
    }
    // The same item object is kept, so the node was moved in place rather than recreated.
    QCOMPARE(t.tree.ItemOf(id), item);
    QCOMPARE(KLFolderTree::IdOf(item->parent()), idOf(expected));
    FileInfo after;
    QVERIFY(t.tree.RecordOf(item, after));
    QCOMPARE(after.parentId, idOf(expected));
    QCOMPARE(t.tree.FolderCount(), count);
    // The subtree travels with it.
    for (const QString& child : childIds)
        QCOMPARE(t.tree.ItemOf(child)->parent(), item);
}

void TestUiFolderTree::engineMoveReachesTree()
{
    // A fresh parent, child and target, so the move does not disturb the demo folders other tests
    // use.
    const QString from = AddServiceFolder("0", "搬出");
    const QString moving = AddServiceFolder(from, "要搬的");
    const QString to = AddServiceFolder("0", "搬入");
    QVERIFY(!to.isEmpty() && !moving.isEmpty());
    QVERIFY(ReloadCache());
    ShownTree t;
    t.tree.RebuildTree();
    QCOMPARE(KLFolderTree::IdOf(t.tree.ItemOf(moving)->parent()), from);
    FileInfo record;
    QVERIFY(m_cache.FindById(moving, record));

    // The tree registered itself with the engine when it was made.
    ActionInfo action;
    action.kind = ActionInfo::Move;
    action.isFolder = true;
    action.file = record;
    action.targetFolderId = to;
    // The engine carries out the move on the service and tells the tree. QTRY keeps processing
    // events and polls for up to 15 seconds until the tree shows the new parent.
    TaskQueue::instance().Add(action);
    auto parentOf = [&t](const QString& id) {
        QTreeWidgetItem* item = t.tree.ItemOf(id);
        return item ? KLFolderTree::IdOf(item->parent()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(parentOf(moving), to, 15000);

    // Confirms that the service itself, not just the tree, records the new parent.
    for (const QJsonValue& v : m_svc.listTree(LocalServiceFixture::demoUser())) {
        if (v.toObject().value("id").toString() == moving)
            QCOMPARE(v.toObject().value("pid").toString(), to);
    }
}

void TestUiFolderTree::foldersDel()
{
    ShownTree t;
    t.tree.RebuildTree();
    const QString docs = IdOfPath("\\文档");
    const QString work = IdOfPath("\\文档\\工作");
    const QString music = IdOfPath("\\音乐");
    const QString pictures = IdOfPath("\\图片");
    const int count = t.tree.FolderCount();
    const int removed = SubtreeSize(t.tree.ItemOf(docs)) + SubtreeSize(t.tree.ItemOf(music));
    QVERIFY(removed >= 3);
    // Making a folder below \文档 current means its deletion must clear CurrentId.
    QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {}, CentreOf(t.tree, t.tree.ItemOf(work)));
    QCOMPARE(t.tree.CurrentId(), work);

    // Besides two real folders, the list holds an unknown id, which is skipped, and the root "0",
    // which stays.
    t.tree.SlotFoldersDel({ docs, music, QStringLiteral("77777777"), QStringLiteral("0") });

    QVERIFY(!t.tree.ItemOf(docs));
    QVERIFY(!t.tree.ItemOf(work)); // gone with its parent, not left dangling
    QVERIFY(!t.tree.ItemOf(music));
    QVERIFY(t.tree.ItemOf(pictures));
    QCOMPARE(t.tree.RootItem(), t.tree.ItemOf("0"));
    // The count drops by exactly the two subtrees, so nothing from them is left dangling.
    QCOMPARE(t.tree.FolderCount(), count - removed);
    QVERIFY(t.tree.CurrentId().isEmpty());
    for (int i = 0; i < t.tree.RootItem()->childCount(); ++i)
        QVERIFY(KLFolderTree::IdOf(t.tree.RootItem()->child(i)) != docs);
    // The tree still answers clicks afterwards.
    QSignalSpy clicks(&t.tree, &KLFolderTree::FolderClick);
    QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {}, CentreOf(t.tree, t.tree.ItemOf(pictures)));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toString(), pictures);
}

void TestUiFolderTree::folderReName()
{
    ShownTree t;
    t.tree.RebuildTree();
    const QString pictures = IdOfPath("\\图片");
    const int count = t.tree.FolderCount();
    // The unknown id on the next line must change nothing, so the folder count stays the same.
    t.tree.SlotFolderReName(pictures, QStringLiteral("相册"));
    t.tree.SlotFolderReName(QStringLiteral("77777777"), QStringLiteral("不存在"));
    QTreeWidgetItem* item = t.tree.ItemOf(pictures);
    QCOMPARE(item->text(0), QStringLiteral("相册"));
    FileInfo record;
    QVERIFY(t.tree.RecordOf(item, record));
    QCOMPARE(record.name, QStringLiteral("相册"));
    // The tree's record takes the new name and keeps the folder's id.
    QCOMPARE(record.id, pictures);
    QCOMPARE(t.tree.FolderCount(), count);
}

void TestUiFolderTree::folderAdd()
{
    ShownTree t;
    t.tree.RebuildTree();
    const QString pictures = IdOfPath("\\图片");
    const QString id = AddServiceFolder(pictures, "新来的");
    QVERIFY(!id.isEmpty());
    FileInfo info;
    info.id = id;
    info.parentId = pictures;
    info.name = QStringLiteral("新来的");
    info.isDir = true;
    // SlotFolderAdd reads the folder from the cache, so the record goes there first; the id below
    // that is not in the cache adds nothing.
    QVERIFY(m_cache.AddItem(id, pictures, info));
    const int count = t.tree.FolderCount();

    t.tree.SlotFolderAdd(id, pictures);
    t.tree.SlotFolderAdd(id, pictures); // once only
    t.tree.SlotFolderAdd(QStringLiteral("77777777"), pictures); // not in the cache
    t.tree.SlotFolderAdd(IdOfPath("\\文档\\readme.txt"), pictures); // not a folder

    QTreeWidgetItem* item = t.tree.ItemOf(id);
    QVERIFY(item);
    QCOMPARE(item->parent(), t.tree.ItemOf(pictures));
    QCOMPARE(item->text(0), QStringLiteral("新来的"));
    QCOMPARE(t.tree.FolderCount(), count + 1);
    // Counts nodes with this id among the parent's children; the repeated call must not have added
    // a second one.
    int copies = 0;
    for (int i = 0; i < item->parent()->childCount(); ++i)
        copies += KLFolderTree::IdOf(item->parent()->child(i)) == id;
    QCOMPARE(copies, 1);
}

void TestUiFolderTree::freshAllSelectsCurrentFolder()
{
    // No RebuildTree here: FreshAll builds the tree itself.
    ShownTree t;
    const QString year = IdOfPath("\\图片\\2012");
    m_cache.SetCurrentFolderId(year);
    QWaitMessageWidget* notice = QWaitMessageWidget::instance();
    // The notice is shown on the window so the test can check that FreshAll hides it.
    notice->setParent(&t.window);
    notice->show();
    QSignalSpy clicks(&t.tree, &KLFolderTree::FolderClick);

    t.tree.FreshAll();

    // FreshAll selects the current folder, expands its parent and emits one click with its id.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toString(), year);
    QTreeWidgetItem* item = t.tree.ItemOf(year);
    QVERIFY(item);
    QCOMPARE(t.tree.currentItem(), item);
    QVERIFY(item->isSelected());
    QVERIFY(item->parent()->isExpanded());
    QCOMPARE(t.tree.CurrentId(), year);
    QVERIFY(!notice->isVisible());
}

void TestUiFolderTree::freshAllOnlyReloadsWithoutFreezing_data()
{
    // The current folder before (a path, a bogus id or a fixed node) and
    // after; whether a FreshAll arrives while the reload runs.
    QTest::addColumn<QString>("currentBefore");
    QTest::addColumn<QString>("currentAfter");
    QTest::addColumn<bool>("freshAllDuring");
    // A current id the service does not know falls back to the root "0".
    QTest::newRow("current folder gone") << "66666666"
                                         << "0" << false;
    QTest::newRow("current folder kept") << "\\图片\\2012"
                                         << "\\图片\\2012" << false;
    // A fixed node's label kept as the current id survives the reload unchanged.
    QTest::newRow("fixed node kept") << "回收站"
                                     << "回收站" << false;
    QTest::newRow("FreshAll meanwhile") << "\\图片"
                                        << "\\图片" << true;
}

void TestUiFolderTree::freshAllOnlyReloadsWithoutFreezing()
{
    QFETCH(QString, currentBefore);
    QFETCH(QString, currentAfter);
    QFETCH(bool, freshAllDuring);
    auto idOf = [](const QString& s) { return s.startsWith('\\') ? IdOfPath(s) : s; };
    currentBefore = idOf(currentBefore);
    currentAfter = idOf(currentAfter);
    ShownTree t;
    t.tree.RebuildTree();
    const int before = t.tree.FolderCount();
    // Known to the service only; the reload must bring it.
    const QString fresh = AddServiceFolder(IdOfPath("\\音乐"), QString("刚建的 ") + QTest::currentDataTag());
    QVERIFY(!fresh.isEmpty());
    m_cache.SetCurrentFolderId(currentBefore);
    // The first listing is slow, so the reload is surely still running when
    // the GUI thread's event loop gets its turn.
    QVERIFY(m_svc.injectFault("dir.getlist", { { "count", 1 }, { "delay_ms", 300 } }));
    bool bReturned = false;
    bool bTickedDuringReload = false;
    bool bInTimer = false;
    // A zero-delay timer fires only when an event loop runs. It counts as firing during the reload
    // only if FreshAllOnly has not yet returned, which proves the GUI thread kept processing
    // events.
    QTimer::singleShot(0, [&] {
        bTickedDuringReload = !bReturned;
        // Marks any click emitted synchronously inside the FreshAll called from the timer.
        bInTimer = true;
        if (freshAllDuring)
            t.tree.FreshAll();
        bInTimer = false;
    });
    QStringList clicked;
    connect(&t.tree, &KLFolderTree::FolderClick, this, [&](const QString& id) {
        // A rebuild from a half-loaded cache would not know the new folder.
        clicked << (bInTimer ? "in the timer" : t.tree.ItemOf(fresh) ? id : "before the reload ended");
    });

    t.tree.FreshAllOnly();
    bReturned = true;

    QVERIFY(bTickedDuringReload);
    // FreshAllOnly alone emits no click. A FreshAll made during the reload gives exactly one
    // click, after the reload has finished, with the kept folder's id; it is neither run inside
    // the timer nor emitted from a half-loaded cache.
    QCOMPARE(clicked, freshAllDuring ? QStringList { currentAfter } : QStringList());
    QCOMPARE(m_cache.CurrentFolderId(), currentAfter);
    QTreeWidgetItem* item = t.tree.ItemOf(fresh);
    QVERIFY(item);
    QCOMPARE(KLFolderTree::IdOf(item->parent()), IdOfPath("\\音乐"));
    // Only the folder created in this row was added; the rest of the tree is unchanged.
    QCOMPARE(t.tree.FolderCount(), before + 1);
    FileInfo info;
    QVERIFY(m_cache.FindById(fresh, info));
}

KL_GUI_TEST_MAIN(TestUiFolderTree)
#include "tst_ui_foldertree.moc"
