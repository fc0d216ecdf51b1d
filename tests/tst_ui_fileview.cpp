// The file view in-process against the local service: showing folders in
// both views, the status line and the toolbar after each kind of selection,
// navigation history, view switching, the recycle bin, the engine's reports
// (uploads, moves, refreshes), double clicks, context menus and the bars.

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "AppSettings.h"
#include "AppUtils.h"
#include "DeployConfig.h"
#include "DragLabel.h"
#include "KLApiClient.h"
#include "KLFileItemModel.h"
#include "KLFileView.h"
#include "KLGuiSupport.h"
#include "KLListView.h"
#include "KLMyMainWindow.h"
#include "KLShareFileDlg.h"
#include "KLTaskViewWidget.h"
#include "KLTreeView.h"
#include "LocalServiceFixture.h"
#include "QKLToolBarWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QToolBarWidgetTop.h"
#include "QViewChangeLabel.h"
#include "QWaitMessageWidget.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TransferListStore.h"
#include "tst_ui_session.h"
#include "tst_ui_support.h"

// Stands in for the desktop when the view opens a local file.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this by name once initTestCase registers it as the handler for the
    // "file" scheme, so it must stay a slot. Each opened URL is appended in order, so tests can
    // compare the whole list, including how many times a file was opened.
    void Open(const QUrl& url) { urls << url; }

public:
    // Cleared in init, so each test sees only the URLs its own actions opened.
    QList<QUrl> urls;
};

namespace {
// The toolbar buttons whose enabled state follows the selection. EnabledButtons keeps this order,
// so the expected lists in the tests must use the same order.
const QStringList kSelectionButtons { "下载", "删除", "移动", "分享" };

// Returns one entry per menu action, with separators as "-". When bEnabledOnly is set, disabled
// actions and separators are both dropped, so the enabled list never contains "-". Texts keep
// their padding spaces, so comparisons must match them exactly.
QStringList MenuTexts(QMenu* menu, bool bEnabledOnly = false)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (bEnabledOnly && (!action->isEnabled() || action->isSeparator()))
            continue;
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// The full folder context menu as MenuTexts reports it, padding included. The icon-view and
// detail-view menu tests both compare against it.
QStringList FolderMenu()
{
    return { "   新建文件夹         ", "-", "   上传         ", "   下载        ", "-", "   删除         ",
        "   改名        ", "   移动        ", "   分享        " };
}
} // namespace

// Each test gets a new main window and file view from init, and cleanup destroys them. The service
// fixture, the temporary directory, the URL catcher and the nested folders last for the whole run.
class TestUiFileView : public QObject {
    Q_OBJECT

    LocalServiceFixture m_svc;
    // Holds the local files made for uploads and the download targets, and is also passed to
    // UiSession::Start.
    QTemporaryDir m_tmp;
    UrlCatcher m_urls;
    // The cache singleton the view reads from. Tests check its current folder and history, and
    // some add or remove items in it directly to steer what the view shows.
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Set in initTestCase. cleanup uses it to stop transfers and wait for the worker threads.
    QKLWorkingThreadMgr* m_mgr = nullptr;
    std::unique_ptr<KLMyMainWindow> m_main;
    std::unique_ptr<KLFileView> m_view;
    // With QtTest reporting, either tester fails the running test as soon as a change to its model
    // breaks the item-model rules. Both are created before anything is shown, so every change is
    // checked.
    std::unique_ptr<QAbstractItemModelTester> m_detailTester;
    std::unique_ptr<QAbstractItemModelTester> m_iconTester;
    QStringList m_nest; // three folders, each inside the one before
    // A single counter shared by MakeFolder and LocalFile, so folder names and upload
    // subdirectories never repeat within a run.
    int m_serial = 0;

    // Returns an empty id when the cache has no entry for the path, so callers verify the result
    // before using it.
    QString IdOf(const QString& qsPath)
    {
        FileInfo info;
        return cache.FindByPath(qsPath, info) ? info.id : QString();
    }

    // The name joins the next serial number with the running test function. For example, with
    // m_serial at 4 a call from freshDir names the folder "fv5-freshDir". A nonzero result from
    // CreateFolder only logs a warning; callers find out by checking the returned id.
    FileInfo MakeFolder(const QString& qsParentId = "0")
    {
        FileInfo made;
        const QString name = QString("fv%1-%2").arg(++m_serial).arg(QTest::currentTestFunction());
        const int result = RemoteOps::CreateFolder(name, qsParentId, made);
        if (result != 0)
            qWarning("cannot create %s: %d", qPrintable(name), result);
        return made;
    }

    // Each file gets its own "upN" directory, so two uploads with the same name never overwrite
    // each other. The result is empty when the file cannot be opened or is written short.
    QString LocalFile(const QString& qsName, const QByteArray& content)
    {
        const QString path = m_tmp.filePath(QString("up%1/%2").arg(++m_serial).arg(qsName));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // Picks the model for the current view type. The other model may be empty: after switching to
    // icons and moving to another folder, the detail model has no rows.
    QStandardItemModel* Model() const
    {
        return m_view->GetViewType() == ViewFolderIcons ? m_view->IconModel() : m_view->DetailModel();
    }
    QAbstractItemView* ShownView() const
    {
        if (m_view->GetViewType() == ViewFolderIcons)
            return m_view->IconView();
        return m_view->DetailView();
    }
    // Reads column 0 in row order through Model() on every pass, so the result follows whichever
    // view is shown.
    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < Model()->rowCount(); ++row)
            names << Model()->item(row, 0)->text();
        return names;
    }
    // Returns the first row whose name matches exactly, or an invalid index when none does.
    QModelIndex IndexOf(const QString& qsName) const
    {
        for (int row = 0; row < Model()->rowCount(); ++row) {
            if (Model()->item(row, 0)->text() == qsName)
                return Model()->index(row, 0);
        }
        return QModelIndex();
    }
    QPoint PointOf(const QString& qsName) const
    {
        const QModelIndex index = IndexOf(qsName);
        // Scrolls first so that visualRect gives a point inside the viewport; a row below the
        // visible area would otherwise be clicked somewhere off the list.
        ShownView()->scrollTo(index);
        return ShownView()->visualRect(index).center();
    }
    void Click(const QString& qsName, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // With Qt::ControlModifier each click adds a row to the selection instead of replacing it.
        // selectionFeedback and iconViewMenu use this to build multi-row selections.
        QTest::mouseClick(ShownView()->viewport(), Qt::LeftButton, modifiers, PointOf(qsName));
    }
    // As a platform delivers it: press, release, double click, release.
    void DoubleClick(const QString& qsName)
    {
        QWidget* viewport = ShownView()->viewport();
        const QPoint at = PointOf(qsName);
        // The leading click selects the row, so the double click acts on a selected item, as it
        // would with a real mouse.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    }
    QMenu* RightClick(QAbstractItemView* view, const QPoint& pt)
    {
        // The event is sent synchronously with the Mouse reason at the given viewport point. The
        // views keep their last menu available through ContextMenu(), which is how the helper
        // reads its entries.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pt, view->viewport()->mapToGlobal(pt));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = nullptr;
        if (auto* icons = qobject_cast<KLListView*>(view))
            menu = icons->ContextMenu();
        else if (auto* details = qobject_cast<KLTreeView*>(view))
            menu = details->ContextMenu();
        // Closing the popup stops it from catching the mouse events of later steps. The result is
        // null when the view is neither view type or has no menu.
        if (menu)
            menu->close();
        return menu;
    }
    // Keeps the order of the names given. Names with no button in the current toolbar, for example
    // in the recycle bin, are skipped rather than reported as disabled.
    QStringList EnabledButtons(const QStringList& names) const
    {
        QStringList on;
        for (const QString& name : names) {
            DragLabel* button = m_view->ToolBar()->Button(name);
            if (button && button->IsButtonEnabled())
                on << name;
        }
        return on;
    }
    // Model changes seen by spies on both models.
    struct ModelWatch {
        QSignalSpy detailReset, detailInserted, detailRemoved, iconReset, iconInserted, iconRemoved;
        explicit ModelWatch(KLFileView* view)
            : detailReset(view->DetailModel(), &QAbstractItemModel::modelReset)
            , detailInserted(view->DetailModel(), &QAbstractItemModel::rowsInserted)
            , detailRemoved(view->DetailModel(), &QAbstractItemModel::rowsRemoved)
            , iconReset(view->IconModel(), &QAbstractItemModel::modelReset)
            , iconInserted(view->IconModel(), &QAbstractItemModel::rowsInserted)
            , iconRemoved(view->IconModel(), &QAbstractItemModel::rowsRemoved)
        {
        }
        int Changes() const
        {
            return detailReset.count() + detailInserted.count() + detailRemoved.count() + iconReset.count()
                + iconInserted.count() + iconRemoved.count();
        }
    };
    // Counts duplicates too, which is how the upload tests prove a row is shown once and not
    // twice.
    int CountNamed(const QString& qsName) const { return Names().count(qsName); }
    void WaitIdle() { UiSession::WaitIdle(); }

private slots:
    void initTestCase()
    {
        // Start returns an error text, and an empty text means the session is ready.
        const QString failure = UiSession::Start(m_svc, m_tmp, KELDO_FILEEXT);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_mgr = QKLWorkingThreadMgr::instance();
        // From here on, file URLs the view opens are sent to m_urls instead of the desktop.
        QDesktopServices::setUrlHandler("file", &m_urls, "Open");
        QString parent = "0";
        // Builds a chain: root "0", then a folder inside it, then one inside that, and so on. The
        // history tests navigate down and back up this chain.
        for (int i = 0; i < 3; ++i) {
            const FileInfo folder = MakeFolder(parent);
            QVERIFY(!folder.id.isEmpty());
            m_nest << folder.id;
            parent = folder.id;
        }
    }

    // Unregisters the handler so nothing calls m_urls after the test object is gone.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void init()
    {
        // Both download folders are cleared, so each double-click test starts without a default or
        // remembered target.
        AppSettings::instance().SetDefaultDownloadDir(QString());
        cache.SetLastDownloadFolder(QString());
        m_urls.urls.clear();
        m_main = std::make_unique<KLMyMainWindow>();
        m_main->show();
        // The view is given the main window so that selection status and notices land there, where
        // the tests read them through FileSelInfo and NoticeText.
        m_view = std::make_unique<KLFileView>();
        m_view->SetMainWidget(m_main.get());
        m_detailTester = std::make_unique<QAbstractItemModelTester>(
            m_view->DetailModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_iconTester = std::make_unique<QAbstractItemModelTester>(
            m_view->IconModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_view->resize(900, 560);
        m_view->show();
        // Waits until the window is mapped, so synthetic clicks reach a widget that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        // The testers are reset before the view that owns their models, and the view before the
        // main window it points at.
        m_detailTester.reset();
        m_iconTester.reset();
        m_view.reset();
        m_main.reset();
        // Drops the directory handler, since a test's handler may capture locals of a function
        // that has already returned.
        KLGui::SetDirectoryHandler({});
        m_svc.clearFaults();
        m_mgr->StopAllUploads();
        m_mgr->StopAllDownloads();
        TaskQueue::instance().RemoveAllUploads();
        TaskQueue::instance().RemoveAllDownloads();
        // Stops and dequeues every transfer, then waits up to 30 s for the workers, so the next
        // test starts with empty queues and an empty transfer list.
        m_mgr->waitForDone(30000);
        TransferListStore::instance().ClearAll();
    }

    void showsFolderRows()
    {
        // The demo account's folder, as the service fixture seeds it.
        const QString docs = IdOf("\\文档");
        QVERIFY(!docs.isEmpty());
        m_view->SlotFolderClick(docs);
        QCOMPARE(m_view->GetViewType(), ViewFolderList);
        QCOMPARE(cache.CurrentFolderId(), docs);
        QCOMPARE(m_view->ViewBar()->PathText(), QString("    我的柯朵\\文档"));

        // Children as the cache lists them, newest (last) first.
        QStringList children;
        QVERIFY(cache.ChildrenOf(docs, children));
        QStringList expected;
        for (const QString& id : children) {
            FileInfo info;
            QVERIFY(cache.FindById(id, info));
            // prepend reverses the cache order. For example, children [x, y, z] give the expected
            // names [z, y, x].
            expected.prepend(info.name);
        }
        QCOMPARE(Names(), expected);

        QStandardItemModel* model = m_view->DetailModel();
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->horizontalHeaderItem(3)->text(), QString("时间"));
        QCOMPARE(m_view->DetailView()->columnWidth(0), 300);
        // One line per demo row: name, size text, type text and icon resource. A folder has a
        // blank size, a zero-byte file shows "0", and 1024 bytes show "1.00K".
        const struct {
            const char* name;
            const char* size;
            const char* type;
            const char* icon;
        } rows[] = {
            { "工作", "", "文件夹", "folder_yellow.png" },
            { "说明.pdf", "100.00K", "pdf", "fileicon/page_white_acrobat.png" },
            { "空文件.txt", "0", "txt", "fileicon/page_white_text.png" },
            { "readme.txt", "1.00K", "txt", "fileicon/page_white_text.png" },
        };
        for (const auto& r : rows) {
            const QModelIndex index = IndexOf(QString::fromUtf8(r.name));
            QVERIFY2(index.isValid(), r.name);
            const int row = index.row();
            // Qt::UserRole + 1 on column 0 holds the item's id, which must match the id the cache
            // gives for the same path.
            QCOMPARE(model->item(row, 0)->data(Qt::UserRole + 1).toString(),
                IdOf("\\文档\\" + index.data().toString()));
            QCOMPARE(model->index(row, 1).data().toString(), QString::fromUtf8(r.size));
            QCOMPARE(model->index(row, 2).data().toString(), QString::fromUtf8(r.type));
            QVERIFY(!model->index(row, 3).data().toString().isEmpty());
            QVERIFY(
                model->item(row, 0)->toolTip().startsWith("文件名: " + index.data().toString() + "\n类型: "));
            QVERIFY(model->item(row, 0)->flags() & Qt::ItemIsDragEnabled);
            QVERIFY(!(model->item(row, 0)->flags() & Qt::ItemIsEditable));
            const QString icon = QString::fromUtf8(r.icon);
            // Only file icons are checked by resource path; for the folder row the test only
            // requires a non-null icon.
            if (icon.startsWith("fileicon/"))
                QCOMPARE(m_view->GetFileIconName(index.data().toString()), ":/KeldoPCLit/image/" + icon);
            QVERIFY(!model->item(row, 0)->icon().isNull());
        }

        // The same folder as icons, remembered for the next folder.
        m_view->ChangeShowType(ViewFolderIcons);
        // The chosen type is remembered, so the following click on root still shows icons rather
        // than falling back to the list.
        QCOMPARE(m_view->GetSynFileViewType(), ViewFolderIcons);
        QVERIFY(m_view->IconView()->isVisible());
        QVERIFY(!m_view->DetailView()->isVisible());
        QCOMPARE(Names(), expected);
        QCOMPARE(m_view->IconModel()->item(0)->data(Qt::UserRole + 1).toString(), children.last());
        m_view->SlotFolderClick("0");
        QCOMPARE(m_view->GetViewType(), ViewFolderIcons);
        QCOMPARE(m_view->ViewBar()->PathText(), QString("    我的柯朵"));
        QVERIFY(Names().contains("文档"));
        // When icons are shown, the detail model is left empty.
        QCOMPARE(m_view->DetailModel()->rowCount(), 0);
    }

    // Checks that KLFileItemModel's lookups by id and by name keep pointing at the right row after
    // a batch fill, single appends, removals, a rename, a re-record and a clear.
    void itemModelFindsRowsAfterEveryChange()
    {
        KLFileItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setHorizontalHeaderLabels({ "文件名", "大小", "格式", "时间" });
        // Row i gets the id 1000+i, the name "f<i>.txt" and i KiB. For i = 150 that is id "1150"
        // and 153600 bytes, shown later as "150.00K".
        auto make = [](int i) {
            FileInfo info;
            info.id = QString::number(1000 + i);
            info.name = QString("f%1.txt").arg(i);
            info.length = QString::number(i * 1024);
            info.ltime = "1357041600";
            return new KLFileItem(info, QIcon());
        };
        // A fill larger than what is indexed at once, then single rows.
        QList<QStandardItem*> batch;
        for (int i = 0; i < 200; ++i)
            batch << make(i);
        model.AppendFileItems(batch);
        model.appendRow(make(200));
        QCOMPARE(model.rowCount(), 201);
        // The rows were appended in order, so each row number equals i.
        QCOMPARE(model.ItemById("1150")->row(), 150);
        QCOMPARE(model.ItemByName("f200.txt")->row(), 200);
        model.appendRow(make(201));
        QCOMPARE(model.ItemById("1201")->row(), 201);

        // The first removal succeeds and the second reports false, because the id is no longer
        // there.
        QVERIFY(model.RemoveById("1010"));
        QVERIFY(!model.RemoveById("1010"));
        QVERIFY(!model.ItemById("1010"));
        QVERIFY(!model.ItemByName("f10.txt"));
        // Removing the row for i = 10 moves 1150 up from row 150 to 149. Removing the first five
        // rows next moves it to 144.
        QCOMPARE(model.ItemById("1150")->row(), 149);
        model.removeRows(0, 5);
        QVERIFY(!model.ItemByName("f0.txt"));
        QCOMPARE(model.ItemById("1150")->row(), 144);

        // A renamed or re-recorded row is found by its new keys only.
        KLFileItem* item = model.ItemById("1150");
        // Changing only the text updates the name lookup; the old name no longer finds the row.
        item->setText("新名字.txt");
        QVERIFY(!model.ItemByName("f150.txt"));
        QCOMPARE(model.ItemByName("新名字.txt"), item);
        FileInfo again = item->Record();
        again.id = "9150";
        again.name = "again.txt";
        // A new record replaces both keys: the old id is forgotten and the new id and name both
        // find the same item.
        item->SetRecord(again, QIcon());
        QVERIFY(!model.ItemById("1150"));
        QCOMPARE(model.ItemById("9150"), item);
        QCOMPARE(model.ItemByName("again.txt"), item);

        // The other columns come from the row's record.
        const int row = item->row();
        QCOMPARE(model.index(row, 0).data(Qt::UserRole + 1).toString(), QString("9150"));
        QCOMPARE(model.index(row, 1).data().toString(), QString("150.00K"));
        QCOMPARE(model.index(row, 2).data().toString(), QString("txt"));
        QCOMPARE(model.index(row, 3).data().toString(), FileViewTexts::TimeText("1357041600"));
        QVERIFY(
            model.index(row, 0).data(Qt::ToolTipRole).toString().startsWith("文件名: again.txt\n类型: txt"));
        // Column 0 can be dragged but not edited, while the other columns are only selectable and
        // enabled.
        QCOMPARE(model.flags(model.index(row, 0)),
            Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        QCOMPARE(model.flags(model.index(row, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

        model.clear();
        QVERIFY(!model.ItemById("9150"));
        QVERIFY(!model.ItemByName("f199.txt"));
    }

    // viewType 1 is the list and 2 the icons, as passed to ChangeShowType. In these rows, one
    // folder gives its name in the status, one file gives name and size, and several rows give a
    // count. 分享 is enabled only when a single file is selected.
    void selectionFeedback_data()
    {
        QTest::addColumn<int>("viewType");
        QTest::addColumn<QStringList>("select");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("list, none") << 1 << QStringList() << "" << QStringList();
        QTest::newRow("list, one folder")
            << 1 << QStringList { "工作" } << "文件夹名:工作 " << QStringList { "下载", "删除", "移动" };
        QTest::newRow("list, one file")
            << 1 << QStringList { "说明.pdf" } << "文件名:说明.pdf 文件大小:100.00K " << kSelectionButtons;
        QTest::newRow("list, several") << 1 << QStringList { "工作", "说明.pdf" } << "您共选择了2个文件"
                                       << QStringList { "下载", "删除", "移动" };
        QTest::newRow("icons, one folder")
            << 2 << QStringList { "工作" } << "文件夹名:工作 " << QStringList { "下载", "删除", "移动" };
        QTest::newRow("icons, one file")
            << 2 << QStringList { "readme.txt" } << "文件名:readme.txt 文件大小:1.00K " << kSelectionButtons;
        QTest::newRow("icons, several") << 2 << QStringList { "readme.txt", "空文件.txt", "工作" }
                                        << "您共选择了3个文件" << QStringList { "下载", "删除", "移动" };
    }
    void selectionFeedback()
    {
        QFETCH(int, viewType);
        QFETCH(QStringList, select);
        QFETCH(QString, status);
        QFETCH(QStringList, enabled);
        m_view->ChangeShowType(viewType);
        m_view->SlotFolderClick(IdOf("\\文档"));
        // Something else first, so every row starts from another state.
        Click("readme.txt");
        QVERIFY(!m_main->FileSelInfo().isEmpty());
        ShownView()->clearSelection();
        for (const QString& name : select)
            Click(name, Qt::ControlModifier);
        QCOMPARE(m_main->FileSelInfo(), status);
        QCOMPARE(EnabledButtons(kSelectionButtons), enabled);
        std::vector<QString> ids;
        // One id per selected row is required, and the ids must come back sorted.
        m_view->GetSelFileIDs(ids);
        QCOMPARE(int(ids.size()), select.size());
        QVERIFY(std::is_sorted(ids.begin(), ids.end()));
    }

    void selectAll()
    {
        m_view->SlotFolderClick("0");
        const int rows = m_view->DetailModel()->rowCount();
        QVERIFY(rows > 3);
        // Selects every row of the detail model, so the status gives the root's full row count.
        m_view->SelectAllItems();
        QCOMPARE(m_main->FileSelInfo(), QString("您共选择了%1个文件").arg(rows));
        m_view->ChangeShowType(ViewFolderIcons);
        // Switching to icons clears the status text, yet the icon view selects the same number of
        // rows afterwards.
        QCOMPARE(m_main->FileSelInfo(), QString());
        m_view->SelectAllItems();
        QCOMPARE(m_view->IconView()->SelectedIds().size(), rows);
    }

    void recycleBinListsTheService()
    {
        QSet<QString> expected;
        // Only entries marked "top" count, keyed as "id/name" so that two items with the same name
        // stay distinct. At least three are required so the comparison means something.
        for (const QJsonValue& v : m_svc.recycleEntries(LocalServiceFixture::demoUser())) {
            const QJsonObject o = v.toObject();
            if (o.value("top").toBool())
                expected << o.value("id").toString() + "/" + o.value("name").toString();
        }
        QVERIFY(expected.size() >= 3);

        m_view->SlotFolderClick(IdOf("\\文档"));
        // A row is selected before entering the bin, to check that the bin clears the status text.
        Click("readme.txt");
        m_view->SlotFolderClick("回收站");
        QCOMPARE(m_view->GetViewType(), ViewRecycle);
        QVERIFY(m_view->DetailView()->isVisible());
        QVERIFY(!m_view->IconView()->isVisible());
        QCOMPARE(m_view->ViewBar()->PathText(), QString("    回收站"));
        // The switch between list and icons is hidden while the bin is shown.
        QVERIFY(!m_view->ViewBar()->findChild<QViewChangeLabel*>("label_List")->isVisible());
        QCOMPARE(m_view->ToolBar()->ButtonNames(), QStringList({ "还原", "清空回收站" }));
        QCOMPARE(m_main->FileSelInfo(), QString());

        QSet<QString> shown;
        QStandardItemModel* model = m_view->DetailModel();
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->item(row, 0)->data(Qt::UserRole + 1).toString() + "/"
                    + model->item(row, 0)->text();
        QCOMPARE(shown, expected);
        const QModelIndex old = IndexOf("旧资料");
        QVERIFY(old.isValid());
        QCOMPARE(model->index(old.row(), 2).data().toString(), QString("文件夹"));
        QCOMPARE(model->index(IndexOf("旧版.doc").row(), 1).data().toString(), QString("9.00K"));
        QVERIFY(!model->index(old.row(), 3).data().toString().isEmpty());

        // With nothing selected only 清空回收站 is enabled; selecting a row enables 还原 as well.
        QCOMPARE(EnabledButtons({ "还原", "清空回收站" }), QStringList { "清空回收站" });
        Click("草稿.txt");
        QCOMPARE(EnabledButtons({ "还原", "清空回收站" }), QStringList({ "还原", "清空回收站" }));
        QCOMPARE(m_main->FileSelInfo(), QString());
        // A double click in the bin opens nothing.
        DoubleClick("草稿.txt");
        QCOMPARE(m_view->GetViewType(), ViewRecycle);
        QVERIFY(TaskQueue::instance().Downloads().isEmpty());
    }

    void emptyRecycleBin()
    {
        // The plain account's bin is empty.
        KLApiClient& api = KLApiClient::instance();
        // Logs in as the plain account, and opens its bin only if the login worked. The demo login
        // is restored before any check, so a failure here cannot leave later tests signed in as
        // the plain user.
        AppSettings::instance().SetAccountType(1);
        const int plain = api.GetToken(LocalServiceFixture::plainUser().toLocal8Bit(),
            LocalServiceFixture::plainPassword().toLocal8Bit());
        if (plain == 0)
            m_view->SlotFolderClick("回收站");
        AppSettings::instance().SetAccountType(0);
        QCOMPARE(api.GetToken(LocalServiceFixture::demoUser().toLocal8Bit(),
                     LocalServiceFixture::demoPassword().toLocal8Bit()),
            0);
        QCOMPARE(plain, 0);
        QCOMPARE(m_view->GetViewType(), ViewRecycle);
        QCOMPARE(m_view->DetailModel()->rowCount(), 0);
        QCOMPARE(EnabledButtons({ "还原", "清空回收站" }), QStringList());
    }

    void toolBarSetsSwitch()
    {
        m_view->SlotFolderClick(IdOf("\\文档"));
        // The eight buttons shown for a folder, in order.
        const QStringList folderSet { "向前", "向后", "刷新", "上传", "下载", "删除", "移动", "分享" };
        QCOMPARE(m_view->ToolBar()->ButtonNames(), folderSet);
        Click("说明.pdf");
        QCOMPARE(EnabledButtons(kSelectionButtons), kSelectionButtons);

        // The bin swaps in its own two buttons, and the folder buttons are gone, not merely
        // disabled.
        m_view->SlotFolderClick("回收站");
        QCOMPARE(m_view->ToolBar()->ButtonNames(), QStringList({ "还原", "清空回收站" }));
        QVERIFY(!m_view->ToolBar()->Button("下载"));

        m_view->SlotFolderClick(IdOf("\\文档"));
        QCOMPARE(m_view->ToolBar()->ButtonNames(), folderSet);
        QVERIFY(m_view->ViewBar()->findChild<QViewChangeLabel*>("label_List")->isVisible());
        // Rebuilt with every selection-dependent button off until something is selected.
        QCOMPARE(EnabledButtons(kSelectionButtons), QStringList());
        // The navigation and upload buttons stay enabled without a selection.
        QCOMPARE(EnabledButtons({ "向前", "向后", "刷新", "上传" }),
            QStringList({ "向前", "向后", "刷新", "上传" }));
        Click("工作");
        QCOMPARE(EnabledButtons(kSelectionButtons), QStringList({ "下载", "删除", "移动" }));

        // The hot-files list has no toolbar buttons and uses a five-column detail model.
        m_view->SlotFolderClick("热门文件");
        QCOMPARE(m_view->GetViewType(), ViewHotFiles);
        QCOMPARE(m_view->ToolBar()->ButtonNames(), QStringList());
        QCOMPARE(m_view->DetailModel()->columnCount(), 5);
        QCOMPARE(m_view->DetailView()->columnWidth(3), 170);
        QCOMPARE(m_view->ViewBar()->PathText(), QString("    热门文件"));
    }

    void buttonSignals_data()
    {
        QTest::addColumn<QString>("name");
        // Each button is paired with its signal as a SIGNAL() string, because QSignalSpy is built
        // from the string at run time.
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("向前") << "向前" << QByteArray(SIGNAL(SignalPre()));
        QTest::newRow("向后") << "向后" << QByteArray(SIGNAL(SignalBack()));
        QTest::newRow("刷新") << "刷新" << QByteArray(SIGNAL(SignalFreshAll()));
        QTest::newRow("上传") << "上传" << QByteArray(SIGNAL(SignalUpLoadFiles()));
        QTest::newRow("下载") << "下载" << QByteArray(SIGNAL(SignalDownLoadSelFiles()));
        QTest::newRow("删除") << "删除" << QByteArray(SIGNAL(DeleteCurlSelFile()));
        QTest::newRow("移动") << "移动" << QByteArray(SIGNAL(SignalMoveFiles()));
        QTest::newRow("分享") << "分享" << QByteArray(SIGNAL(SignalShare()));
        QTest::newRow("还原") << "还原" << QByteArray(SIGNAL(SignalReStoreRaclFiles()));
        QTest::newRow("清空回收站") << "清空回收站" << QByteArray(SIGNAL(SignalClearAllRacycleFiles()));
    }
    void buttonSignals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, signal);
        // A standalone toolbar, so the buttons are tested without a view reacting to them.
        QKLToolBarWidget bar;
        if (name == "还原" || name == "清空回收站")
            bar.ShowRecycleButtons();
        else
            bar.ShowFolderButtons();
        bar.show();
        DragLabel* button = bar.Button(name);
        QVERIFY(button);
        QSignalSpy spy(&bar, signal.constData());
        QSignalSpy any(button, &DragLabel::SigPressed);

        // While disabled, the button shows a picture whose name contains "Unable" and ignores both
        // click and hover. Neither the toolbar signal nor SigPressed fires.
        bar.SetButtonEnabled(name, false);
        QVERIFY(button->CurrentPicture().contains("Unable"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseMove(button);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(any.count(), 0);
        QVERIFY(button->CurrentPicture().contains("Unable"));

        bar.SetButtonEnabled(name, true);
        QVERIFY(!button->CurrentPicture().contains("Unable"));
        // A right click emits nothing. The signal fires on the left press, and the release adds
        // nothing.
        QTest::mouseClick(button, Qt::RightButton);
        QCOMPARE(spy.count(), 0);
        QTest::mousePress(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // A name without a button is ignored.
        bar.SetButtonEnabled("保存到柯朵", false);
    }

    void disabledShareInTheViewEmitsNothing()
    {
        m_view->SlotFolderClick(IdOf("\\文档"));
        QSignalSpy share(m_view->ToolBar(), &QKLToolBarWidget::SignalShare);
        // The enabled button opens the share dialog, modally.
        ModalCloser<KLShareFileDlg> shareDialogs;
        Click("工作");
        // With a folder selected, 分享 is disabled, so the press emits nothing.
        QTest::mousePress(m_view->ToolBar()->Button("分享"), Qt::LeftButton);
        QCOMPARE(share.count(), 0);
        Click("说明.pdf");
        // With a file selected, the press emits once and opens one modal KLShareFileDlg, which
        // shareDialogs reports as seen.
        QTest::mousePress(m_view->ToolBar()->Button("分享"), Qt::LeftButton);
        QCOMPARE(share.count(), 1);
        QCOMPARE(shareDialogs.Seen(), 1);
    }

    void preDirAtTheRoot()
    {
        m_view->SlotFolderClick("0");
        const QStringList before = Names();
        // At the root, PreDir stays on "0" and leaves the rows and the path text as they were.
        m_view->PreDir();
        QCOMPARE(cache.CurrentFolderId(), QString("0"));
        QCOMPARE(Names(), before);
        QCOMPARE(m_view->ViewBar()->PathText(), QString("    我的柯朵"));
    }

    void backDirAfterTreeClickDoesNothing()
    {
        m_view->SlotFolderClick(m_nest.at(1));
        // A click from the tree records only the root and the clicked folder, so there is no later
        // history entry for BackDir to move to.
        QCOMPARE(cache.History(), QStringList({ "0", m_nest.at(1) }));
        ModelWatch watch(m_view.get());
        // With no later entry, BackDir changes nothing, not even a model signal.
        m_view->BackDir();
        QCOMPARE(cache.CurrentFolderId(), m_nest.at(1));
        QCOMPARE(watch.Changes(), 0);
    }

    void historyAcrossThreeFolders()
    {
        const QString a = m_nest.at(0), b = m_nest.at(1), c = m_nest.at(2);
        FileInfo info;
        QVERIFY(cache.FindById(b, info));
        const QString nameB = info.name;
        QVERIFY(cache.FindById(c, info));
        const QString nameC = info.name;

        // Each double click on a folder row enters it and appends it to the history.
        m_view->SlotFolderClick(a);
        DoubleClick(nameB);
        QCOMPARE(cache.CurrentFolderId(), b);
        DoubleClick(nameC);
        QCOMPARE(cache.CurrentFolderId(), c);
        QCOMPARE(cache.History(), QStringList({ "0", a, b, c }));
        QVERIFY(m_view->ViewBar()->PathText().endsWith("\\" + nameB + "\\" + nameC));

        // 向前 walks up to the parents, 向后 along the history again.
        const struct {
            const char* step;
            QString current;
        } steps[] = {
            { "pre", b },
            { "pre", a },
            { "back", b },
            { "back", c },
            { "back", c },
            { "pre", b },
            { "pre", a },
            { "pre", "0" },
            { "pre", "0" },
            { "back", a },
        };
        for (const auto& s : steps) {
            if (qstrcmp(s.step, "pre") == 0)
                QTest::mousePress(m_view->ToolBar()->Button("向前"), Qt::LeftButton);
            else
                QTest::mousePress(m_view->ToolBar()->Button("向后"), Qt::LeftButton);
            QCOMPARE(cache.CurrentFolderId(), s.current);
            QStringList children;
            cache.ChildrenOf(s.current, children);
            // After every step the shown rows must match the cache's children of the folder now
            // current.
            QCOMPARE(Model()->rowCount(), children.size());
        }
        // Moving with the buttons leaves the recorded history unchanged.
        QCOMPARE(cache.History(), QStringList({ "0", a, b, c }));

        // Not in the bin.
        m_view->SlotFolderClick("回收站");
        // In the bin both moves are ignored, and the cache keeps a, the last folder shown before
        // the bin.
        m_view->PreDir();
        m_view->BackDir();
        QCOMPARE(m_view->GetViewType(), ViewRecycle);
        QCOMPARE(cache.CurrentFolderId(), a);
    }

    void changeShowType()
    {
        m_view->SlotFolderClick(IdOf("\\文档"));
        {
            ModelWatch watch(m_view.get());
            // Asking for the type already shown, by call or by label, rebuilds neither model.
            m_view->ChangeShowType(ViewFolderList);
            QTest::mousePress(m_view->ViewBar()->findChild<QViewChangeLabel*>("label_List"), Qt::LeftButton);
            QCOMPARE(watch.Changes(), 0);
            QCOMPARE(m_view->GetViewType(), ViewFolderList);
        }
        QSignalSpy types(m_view->ViewBar(), &QToolBarWidgetTop::SigChangeViewType);
        // The icon label emits SigChangeViewType with 2, and the view switches and fills the icon
        // model with the folder's four rows.
        QTest::mousePress(m_view->ViewBar()->findChild<QViewChangeLabel*>("label_Icon"), Qt::LeftButton);
        QCOMPARE(types.count(), 1);
        QCOMPARE(types.first().first().toInt(), 2);
        QCOMPARE(m_view->GetViewType(), ViewFolderIcons);
        QVERIFY(m_view->IconView()->isVisible());
        QCOMPARE(m_view->IconModel()->rowCount(), 4);
        {
            ModelWatch watch(m_view.get());
            m_view->ChangeShowType(ViewFolderIcons);
            QCOMPARE(watch.Changes(), 0);
        }
        // Only the two folder types.
        m_view->ChangeShowType(ViewRecycle);
        QCOMPARE(m_view->GetViewType(), ViewFolderIcons);
        QTest::mousePress(m_view->ViewBar()->findChild<QViewChangeLabel*>("label_List"), Qt::LeftButton);
        QCOMPARE(m_view->GetViewType(), ViewFolderList);
        QCOMPARE(m_view->DetailModel()->rowCount(), 4);
        QCOMPARE(cache.CurrentFolderId(), IdOf("\\文档"));
    }

    void uploadAppearsOnce_data()
    {
        QTest::addColumn<int>("viewType");
        QTest::newRow("list") << 1;
        QTest::newRow("icons") << 2;
    }
    void uploadAppearsOnce()
    {
        QFETCH(int, viewType);
        const FileInfo folder = MakeFolder();
        QVERIFY(!folder.id.isEmpty());
        m_view->ChangeShowType(viewType);
        m_view->SlotFolderClick(folder.id);
        QCOMPARE(Model()->rowCount(), 0);
        // 3000 bytes is 3000 / 1024 ≈ 2.93 KiB, which is the "2.93K" checked in the list view.
        const QString path = LocalFile("新文件.txt", QByteArray(3000, 'k'));
        QVERIFY(!path.isEmpty());
        QSignalSpy added(m_mgr, &QKLWorkingThreadMgr::SigAddFileView);
        QVERIFY(!TaskBuilder::QueueUpload(path, folder.id).isEmpty());
        // Waits up to 30 s for the row to appear, then for the engine to go idle, so that any late
        // second report would already have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(CountNamed("新文件.txt"), 1, 30000);
        WaitIdle();
        QCOMPARE(added.count(), 1);
        QCOMPARE(CountNamed("新文件.txt"), 1);
        // SigAddFileView carries the uploaded record, whose id must be the one stored on the new
        // row.
        const FileInfo record = added.first().first().value<FileInfo>();
        QCOMPARE(Model()->item(IndexOf("新文件.txt").row(), 0)->data(Qt::UserRole + 1).toString(), record.id);
        if (viewType == ViewFolderList)
            QCOMPARE(Model()->index(IndexOf("新文件.txt").row(), 1).data().toString(), QString("2.93K"));

        // Shown again from the cache, then reported late: still one row.
        m_view->ReShowCurrent();
        m_view->AddFileItem(record);
        m_view->FreshDir(folder.id);
        m_view->AddFileItem(record);
        QCOMPARE(CountNamed("新文件.txt"), 1);
        QCOMPARE(Model()->rowCount(), 1);

        // A report for another folder or while the bin is shown adds nothing.
        FileInfo elsewhere = record;
        elsewhere.id = "999999";
        elsewhere.name = "别处.txt";
        elsewhere.parentId = "0";
        // A record whose parent is another folder is not shown here.
        m_view->AddFileItem(elsewhere);
        QCOMPARE(Model()->rowCount(), 1);
        m_view->SlotFolderClick("回收站");
        const int binRows = m_view->DetailModel()->rowCount();
        elsewhere.parentId = folder.id;
        // While the bin is shown, even a record for the folder is not added to the bin's rows.
        m_view->AddFileItem(elsewhere);
        QCOMPARE(m_view->DetailModel()->rowCount(), binRows);
    }

    void movedAwayDisappears()
    {
        const FileInfo from = MakeFolder();
        const FileInfo to = MakeFolder();
        QVERIFY(!from.id.isEmpty() && !to.id.isEmpty());
        QVERIFY(!TaskBuilder::QueueUpload(LocalFile("a.txt", "aaa"), from.id).isEmpty());
        QVERIFY(!TaskBuilder::QueueUpload(LocalFile("b.txt", "bbb"), from.id).isEmpty());
        // Both uploads must finish before the folder is shown, so it opens with exactly two rows.
        WaitIdle();
        m_view->SlotFolderClick(from.id);
        QCOMPARE(Names().size(), 2);
        FileInfo moving;
        QVERIFY(cache.FindByPath(cache.PathOfFolder(from.id) + "\\a.txt", moving));

        // The move must be reported as a removal exactly once, after which only b.txt stays.
        QSignalSpy dropped(m_mgr, &QKLWorkingThreadMgr::SigDelFileView);
        TaskBuilder::QueueMove(moving, to.id);
        QTRY_COMPARE_WITH_TIMEOUT(CountNamed("a.txt"), 0, 30000);
        WaitIdle();
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(Names(), QStringList { "b.txt" });
        QVERIFY(!m_view->DetailItem(moving.id));
        // The record reported for the target folder is not shown here.
        QCOMPARE(Model()->rowCount(), 1);
        m_view->SlotFolderClick(to.id);
        QCOMPARE(Names(), QStringList { "a.txt" });
    }

    void freshDir()
    {
        const FileInfo folder = MakeFolder();
        m_view->SlotFolderClick(IdOf("\\文档"));
        const QStringList before = Names();
        {
            ModelWatch watch(m_view.get());
            // Refreshing folders that are not shown leaves both models untouched.
            m_view->FreshDir(folder.id);
            m_view->FreshDir("0");
            QCOMPARE(watch.Changes(), 0);
        }
        // The shown folder is read from the cache again.
        FileInfo extra;
        extra.id = "880001";
        extra.name = "缓存里的.txt";
        extra.parentId = IdOf("\\文档");
        extra.length = "10";
        // An item added only to the cache appears first once the shown folder is refreshed,
        // matching the newest-first order, while the older rows keep their order.
        cache.AddItem(extra.id, extra.parentId, extra);
        m_view->FreshDir(extra.parentId);
        QCOMPARE(Names().first(), extra.name);
        QCOMPARE(Names().mid(1), before);
        // Once the item is removed from the cache, a re-show brings back the original rows.
        cache.RemoveItem(extra.id, extra.parentId);
        m_view->ReShowCurrent();
        QCOMPARE(Names(), before);

        // Not in the bin: its rows stay.
        m_view->SlotFolderClick("回收站");
        // In the bin, neither refresh nor re-show rebuilds the rows.
        ModelWatch watch(m_view.get());
        m_view->FreshDir(extra.parentId);
        m_view->ReShowCurrent();
        QCOMPARE(watch.Changes(), 0);
    }

    void refreshReloadsFromTheService()
    {
        const FileInfo folder = MakeFolder();
        const FileInfo doomed = MakeFolder();
        m_view->SlotFolderClick(folder.id);
        QCOMPARE(Model()->rowCount(), 0);
        // Changes the client has not heard of.
        const QJsonObject added = m_svc.admin("add_file",
            { { "user", LocalServiceFixture::demoUser() }, { "pid", folder.id }, { "name", "外来.txt" },
                { "content_base64", QString::fromLatin1(QByteArray("hello").toBase64()) } });
        QVERIFY2(added.value("ok").toBool(), qPrintable(added.value("error").toString()));

        QSignalSpy fresh(m_view.get(), &KLFileView::SigFreshAll);
        // 刷新 emits SigFreshAll and reloads from the service. Afterwards the toolbar and views are
        // enabled again and the wait message is hidden.
        QTest::mousePress(m_view->ToolBar()->Button("刷新"), Qt::LeftButton);
        QCOMPARE(fresh.count(), 1);
        QCOMPARE(Names(), QStringList { "外来.txt" });
        QCOMPARE(cache.CurrentFolderId(), folder.id);
        QVERIFY(m_view->ToolBar()->isEnabled());
        QVERIFY(m_view->IconView()->isEnabled());
        QVERIFY(!QWaitMessageWidget::instance()->isVisible());

        // A shown folder that is gone makes the root current.
        m_view->SlotFolderClick(doomed.id);
        // The folder is deleted on the service and then put back in the cache, so only the service
        // lacks it. StartFresh then finds the shown folder gone and makes the root current.
        QCOMPARE(RemoteOps::Delete(doomed), 0);
        cache.AddItem(doomed.id, doomed.parentId, doomed);
        m_view->StartFresh();
        QCOMPARE(fresh.count(), 2);
        QCOMPARE(cache.CurrentFolderId(), QString("0"));
        QVERIFY(Names().contains(folder.name));
        QVERIFY(!Names().contains(doomed.name));
    }

    void engineSignalsReachTheView()
    {
        QSignalSpy folderAdd(m_view.get(), &KLFileView::SigFolderAdd);
        emit m_mgr->SigFolderAdd("77", "0");
        // Waits for the forwarded signal, since it may arrive through the event loop rather than
        // at once.
        QVERIFY(folderAdd.wait(5000));
        QCOMPARE(folderAdd.first(), QList<QVariant>({ "77", "0" }));

        emit m_mgr->SigShowTransferPanel(true);
        QTRY_VERIFY(m_view->TaskView()->isVisible());
        emit m_mgr->SigShowTransferPanel(false);
        // The hide request is queued, so the panel stays visible until the event loop runs.
        QVERIFY(m_view->TaskView()->isVisible()); // queued
        QTRY_VERIFY(!m_view->TaskView()->isVisible());
        emit m_mgr->SigShowTransferPanel(true);
        QTRY_VERIFY(m_view->TaskView()->isVisible());

        const QString local = m_tmp.filePath("opened.txt");
        emit m_mgr->SigOpenLocalFile(local);
        // Opening a local file is queued as well: nothing is opened at the emit, and exactly one
        // URL arrives afterwards.
        QVERIFY(m_urls.urls.isEmpty());
        QTRY_COMPARE(m_urls.urls, QList<QUrl>({ QUrl::fromLocalFile(local) }));

        QSignalSpy dels(m_view.get(), &KLFileView::SigFolderDel);
        // FolderDel forwards the ids as one SigFolderDel right away, and FreshSynButNotShow emits
        // SigFreshAllOnly.
        m_view->FolderDel({ "5", "6" });
        QCOMPARE(dels.count(), 1);
        QCOMPARE(dels.first().first().value<std::vector<QString>>(), std::vector<QString>({ "5", "6" }));
        QSignalSpy only(m_view.get(), &KLFileView::SigFreshAllOnly);
        m_view->FreshSynButNotShow();
        QCOMPARE(only.count(), 1);
    }

    void doubleClickDownloadsAndOpens()
    {
        const QString target = m_tmp.filePath("dl");
        AppSettings::instance().SetDefaultDownloadDir(target);
        // With a default folder set, the view must not ask for a folder; a call to this handler
        // only logs a warning.
        KLGui::SetDirectoryHandler([](QWidget*, const QString&, const QString&) {
            qWarning("no folder dialog expected");
            return QString();
        });
        m_view->SlotFolderClick(IdOf("\\文档"));
        // The task view is put on 上传 first, so the check shows that the double click switches it
        // to 下载.
        m_view->TaskView()->SwitchTaskView("上传");
        DoubleClick("readme.txt");
        QCOMPARE(m_view->TaskView()->CurrentWord(), QString("下载"));
        const QString local = QDir(target).filePath("readme.txt");
        QTRY_COMPARE_WITH_TIMEOUT(m_urls.urls, QList<QUrl>({ QUrl::fromLocalFile(local) }), 30000);
        // The demo readme.txt is 1024 bytes, and the folder it went to is remembered as the last
        // download folder.
        QCOMPARE(QFileInfo(local).size(), qint64(1024));
        QCOMPARE(cache.LastDownloadFolder(), target);
        WaitIdle();

        // A local copy is opened at once, without a transfer.
        m_urls.urls.clear();
        // With the file already at the target, a double click opens it at once and queues no
        // download.
        DoubleClick("readme.txt");
        QCOMPARE(m_urls.urls, QList<QUrl>({ QUrl::fromLocalFile(local) }));
        QVERIFY(TaskQueue::instance().Downloads().isEmpty());
    }

    void doubleClickWithoutDefaultFolder()
    {
        QStringList asked;
        QString answer;
        // Records each caption and starting folder the view asks with, and answers with `answer`.
        // An empty answer stands for a cancelled dialog.
        KLGui::SetDirectoryHandler([&](QWidget*, const QString& caption, const QString& start) {
            asked << caption << start;
            return answer;
        });
        m_view->SlotFolderClick(IdOf("\\文档"));
        DoubleClick("说明.pdf");
        QCOMPARE(asked.value(0), QString("请选择下载文件的目标文件夹"));
        QCOMPARE(asked.value(1), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // A cancelled choice shows a notice in the main window and queues nothing.
        QVERIFY(m_main->NoticeText().contains("“设置”默认下载路径，下载文件更轻松！"));
        QVERIFY(TaskQueue::instance().Downloads().isEmpty());

        asked.clear();
        answer = m_tmp.filePath("chosen");
        QDir().mkpath(answer);
        DoubleClick("说明.pdf");
        // With a folder chosen, one download is queued to it, marked to open when done, and the
        // folder is remembered.
        QCOMPARE(TaskQueue::instance().Downloads().size(), 1);
        const TaskEntry entry = TaskQueue::instance().Downloads().first();
        QCOMPARE(entry.action.localFolder, answer);
        QVERIFY(entry.action.openAfterDownload);
        QCOMPARE(cache.LastDownloadFolder(), answer);
        // Queued already: a second double click asks again but queues nothing more.
        DoubleClick("说明.pdf");
        // The third dialog starts at the remembered folder, and since the file is already queued
        // the queue stays at one.
        QCOMPARE(asked.value(3), answer);
        QCOMPARE(TaskQueue::instance().Downloads().size(), 1);
    }

    void iconViewMenu_data()
    {
        QTest::addColumn<QStringList>("select");
        QTest::addColumn<bool>("onItem");
        QTest::addColumn<QStringList>("enabled");
        // The folder menu without separators. mid(0, 6) drops 分享, which needs a single selected
        // file. On empty space only 新建文件夹 and 上传 stay enabled.
        const QStringList all { "   新建文件夹         ", "   上传         ", "   下载        ",
            "   删除         ", "   改名        ", "   移动        ", "   分享        " };
        QTest::newRow("one file") << QStringList { "说明.pdf" } << true << all;
        QTest::newRow("one folder") << QStringList { "工作" } << true << QStringList(all.mid(0, 6));
        QTest::newRow("two files") << QStringList { "说明.pdf", "readme.txt" } << true
                                   << QStringList(all.mid(0, 6));
        QTest::newRow("empty space with a selection")
            << QStringList { "说明.pdf" } << false << QStringList { all.at(0), all.at(1) };
    }
    void iconViewMenu()
    {
        QFETCH(QStringList, select);
        QFETCH(bool, onItem);
        QFETCH(QStringList, enabled);
        m_view->ChangeShowType(ViewFolderIcons);
        m_view->SlotFolderClick(IdOf("\\文档"));
        for (const QString& name : select)
            Click(name, Qt::ControlModifier);
        // A point 5 px inside the viewport's lower right corner, which the four demo rows do not
        // reach.
        const QPoint at = onItem ? PointOf(select.first())
                                 : QPoint(m_view->IconView()->viewport()->width() - 5,
                                     m_view->IconView()->viewport()->height() - 5);
        QMenu* menu = RightClick(m_view->IconView(), at);
        QVERIFY(menu);
        QCOMPARE(MenuTexts(menu), FolderMenu());
        QCOMPARE(MenuTexts(menu, true), enabled);
        // The right click keeps the selection it was made on.
        QCOMPARE(m_view->IconView()->SelectedIds().size(), select.size());
    }

    void detailViewMenus_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("folder, one file")
            << "\\文档"
            << "说明.pdf" << FolderMenu()
            << QStringList { "   新建文件夹         ", "   上传         ", "   下载        ",
                   "   删除         ", "   改名        ", "   移动        ", "   分享        " };
        QTest::newRow("folder, one folder")
            << "\\文档"
            << "工作" << FolderMenu()
            << QStringList { "   新建文件夹         ", "   上传         ", "   下载        ",
                   "   删除         ", "   改名        ", "   移动        " };
        const QStringList bin { "   彻底删除        ", "   还原        " };
        QTest::newRow("recycle bin") << "回收站"
                                     << "草稿.txt" << bin << bin;
    }
    void detailViewMenus()
    {
        QFETCH(QString, node);
        QFETCH(QString, row);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, enabled);
        // A node starting with a backslash is a path looked up in the cache; anything else is
        // passed as a special view name.
        m_view->SlotFolderClick(node.startsWith("\\") ? IdOf(node) : node);
        Click(row);
        QMenu* menu = RightClick(m_view->DetailView(), PointOf(row));
        QVERIFY(menu);
        QCOMPARE(MenuTexts(menu), entries);
        QCOMPARE(MenuTexts(menu, true), enabled);
    }

    void hotFilesMenu()
    {
        m_view->SlotFolderClick("热门文件");
        // A point near the top left of the hot-files list, with nothing selected, still gives the
        // two-entry menu.
        QMenu* menu = RightClick(m_view->DetailView(), QPoint(20, 40));
        QVERIFY(menu);
        QCOMPARE(MenuTexts(menu), QStringList({ "   下载        ", "   保存到柯朵        " }));
    }

    void viewBarPath()
    {
        QToolBarWidgetTop bar;
        // Four spaces, four characters, then twenty copies of a five-character segment make 108
        // characters. The text is cut to its first 80 characters plus "...".
        const QString path = "    我的柯朵" + QString("\\子文件夹").repeated(20);
        bar.SetPathText(path);
        QCOMPARE(bar.PathText(), path.left(80) + "...");
        auto* label = bar.findChild<QLabel*>("label");
        // The tooltip keeps the full path, wrapped by WrapLongName onto several lines.
        QCOMPARE(label->toolTip(), WrapLongName(path));
        QVERIFY(label->toolTip().contains('\n'));
        // A short path is shown unchanged.
        bar.SetPathText("    回收站");
        QCOMPARE(bar.PathText(), QString("    回收站"));
    }

    void rendersTheDemoFolder()
    {
        m_view->SlotFolderClick(IdOf("\\文档"));
        Click("说明.pdf");
        // Grabbing paints the whole view, so the geometry checks below reflect a laid-out widget.
        const QImage shot = m_view->grab().toImage();
        QVERIFY(!shot.isNull());
        // Every row of the folder fits, with its four columns side by side.
        KLTreeView* details = m_view->DetailView();
        for (int row = 0; row < m_view->DetailModel()->rowCount(); ++row) {
            const QRect name = details->visualRect(m_view->DetailModel()->index(row, 0));
            const QRect time = details->visualRect(m_view->DetailModel()->index(row, 3));
            // Each name cell lies fully inside the viewport, left of its time cell, and is 38 px
            // high.
            QVERIFY(details->viewport()->rect().contains(name));
            QVERIFY(name.right() < time.left());
            QCOMPARE(name.height(), 38);
        }
        // Every toolbar button of the folder set lies within the toolbar and is visible.
        for (const QString& button : m_view->ToolBar()->ButtonNames()) {
            const QRect r = m_view->ToolBar()->Button(button)->geometry();
            QVERIFY2(m_view->ToolBar()->rect().contains(r), qPrintable(button));
            QVERIFY2(m_view->ToolBar()->Button(button)->isVisible(), qPrintable(button));
        }
    }
};

// The generated moc file is included after this line because UrlCatcher and TestUiFileView declare
// Q_OBJECT inside this source file.
KL_GUI_TEST_MAIN(TestUiFileView)
#include "tst_ui_fileview.moc"
