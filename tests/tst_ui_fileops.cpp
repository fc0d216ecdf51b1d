// The file operations of the main window against the local service: new
// folders, in-place renames, deletes, uploads (file dialog and drops),
// downloads, moves through the folder dialog, the recycle bin and refreshes.
// Each case checks what the views show and what the service holds afterwards.

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "DragLabel.h"
#include "FileOpsRules.h"
#include "KLApiClient.h"
#include "KLFileItemModel.h"
#include "KLFileView.h"
#include "KLFolderTree.h"
#include "KLGuiSupport.h"
#include "KLListView.h"
#include "KLMainTexts.h"
#include "KLMyMainWindow.h"
#include "KLTaskViewWidget.h"
#include "KLTreeView.h"
#include "LocalServiceFixture.h"
#include "QKLToolBarWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QMoveFileDlg.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TransferListStore.h"
#include "tst_ui_session.h"
#include "tst_ui_support.h"

// Collects the local file URLs that the window asks the desktop to open. In initTestCase it is
// registered as the "file" URL handler, so a case can check which files would have been opened
// without launching anything.
class OpenedUrls : public QObject {
    Q_OBJECT
public slots:
    // setUrlHandler calls this slot by the name "Open", so the name must stay as it is. Each URL
    // is appended in the order it was requested.
    void Open(const QUrl& url) { urls << url; }

public:
    // Cleared in init, so a case sees only the URLs opened during that case.
    QList<QUrl> urls;
};

namespace {
// Hex SHA-1 of a local file's whole content, read into memory at once. It returns an empty array
// when the file cannot be opened. Cases compare it with the "sha1" field the service lists, and
// with the hash of a downloaded copy.
QByteArray Sha1(const QString& qsPath)
{
    QFile file(qsPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}
} // namespace

// Each test function gets a fresh main window from init, and cleanup destroys it. The service
// fixture, the temporary directory, the URL handler and the confirm handler stay the same for the
// whole run.
class TestUiFileOps : public QObject {
    Q_OBJECT

    LocalServiceFixture m_svc;
    // Every local file and folder a case uploads or downloads lives under this directory. Paths
    // come from filePath with relative names.
    QTemporaryDir m_tmp;
    OpenedUrls m_opened;
    // The singleton that the window also reads and writes. Its state outlives each case, which is
    // why init resets its download folder and moveDialog removes the entry it added.
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Set in initTestCase. Cleanup uses it to stop transfers and wait for the worker threads, and
    // cases use it to stretch or shorten how long queued tasks wait before running.
    QKLWorkingThreadMgr* m_mgr = nullptr;
    std::unique_ptr<KLMyMainWindow> m_main;
    // Attached to the detail and icon models in init, so any inconsistent model signal fails the
    // case. Cleanup resets them before the window that owns the models.
    std::unique_ptr<QAbstractItemModelTester> m_detailTester;
    std::unique_ptr<QAbstractItemModelTester> m_iconTester;
    // Every text shown through the confirm handler, in order. m_nAnswer is what the handler
    // returns: 1 accepts, and cases set 0 to decline.
    QStringList m_confirms;
    int m_nAnswer = 1;
    // Grows with each generated folder name and temporary path, so rows of data-driven cases never
    // reuse a name.
    int m_serial = 0;

    // The balloon's text without its title line.
    QString Notice() const { return m_main->NoticeText().section('\n', 1); }
    KLFileView* View() const { return m_main->FileView(); }
    KLFolderTree* Tree() const { return m_main->FolderTree(); }

    // A fresh folder on the service (and in the cache) for one case.
    FileInfo MakeFolder(const QString& qsParentId = "0", QString qsName = QString())
    {
        // The default name joins the counter and the current test function. For example, the third
        // generated name during rename is "op3-rename".
        if (qsName.isEmpty())
            qsName = QString("op%1-%2").arg(++m_serial).arg(QTest::currentTestFunction());
        FileInfo made;
        // A nonzero result is only logged, and the possibly empty FileInfo is still returned.
        // Callers check id.isEmpty() themselves.
        const int result = RemoteOps::CreateFolder(qsName, qsParentId, made);
        if (result != 0)
            qWarning("cannot create %s: %d", qPrintable(qsName), result);
        return made;
    }
    QString LocalFile(const QString& qsRelative, const QByteArray& content)
    {
        const QString path = m_tmp.filePath(qsRelative);
        // Creates any missing parent directories, so a nested path such as
        // "dlg/tree/sub/deep/b.bin" can be written directly.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed open or a short write returns an empty path instead of a half-written file's
        // path.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }
    // The service's entries below a folder id: relative path -> sha1 ("" for folders).
    QMap<QString, QString> ServiceTree(const QString& qsFolderId)
    {
        // Two passes over the full listing. The first finds the folder's own path by id. The
        // second keeps entries under that path plus a backslash, keyed by the remainder. For
        // example, a folder at P gives P\tree\a.txt the key "tree\a.txt". If the id is not found,
        // the base stays empty and the map is returned empty.
        QMap<QString, QString> out;
        QString base;
        const QJsonArray all = m_svc.listTree(LocalServiceFixture::demoUser());
        for (const QJsonValue& v : all) {
            if (v.toObject().value("id").toString() == qsFolderId)
                base = v.toObject().value("path").toString() + "\\";
        }
        for (const QJsonValue& v : all) {
            const QJsonObject o = v.toObject();
            const QString path = o.value("path").toString();
            if (!base.isEmpty() && path.startsWith(base))
                out.insert(path.mid(base.size()),
                    o.value("is_dir").toBool() ? QString() : o.value("sha1").toString());
        }
        return out;
    }
    // Only direct children, matched by "pid". The result is sorted so it can be compared with
    // literal lists written in sorted order.
    QStringList ServiceChildren(const QString& qsFolderId)
    {
        QStringList names;
        for (const QJsonValue& v : m_svc.listTree(LocalServiceFixture::demoUser())) {
            if (v.toObject().value("pid").toString() == qsFolderId)
                names << v.toObject().value("name").toString();
        }
        names.sort();
        return names;
    }
    QStringList RecycleNames()
    {
        // Bin names are left unsorted because cases only use contains or isEmpty on them.
        QStringList names;
        for (const QJsonValue& v : m_svc.recycleEntries(LocalServiceFixture::demoUser()))
            names << v.toObject().value("name").toString();
        return names;
    }
    QStandardItemModel* Model() const
    {
        // The model of whichever folder view is active. Any view type other than icons, including
        // the recycle bin, uses the detail model.
        return View()->GetViewType() == ViewFolderIcons ? View()->IconModel() : View()->DetailModel();
    }
    QAbstractItemView* ShownView() const
    {
        // The cast is needed because the two branches return different view classes. The result is
        // the widget that receives selections and drops.
        return View()->GetViewType() == ViewFolderIcons ? static_cast<QAbstractItemView*>(View()->IconView())
                                                        : View()->DetailView();
    }
    KLFileItem* Row(const QString& qsId) const
    {
        // Null when the id has no row in the active model. Cases use this to check that an item
        // was removed or kept.
        return View()->GetViewType() == ViewFolderIcons ? View()->IconItem(qsId) : View()->DetailItem(qsId);
    }
    QStringList RowNames() const
    {
        QStringList names;
        // Column 0 text of every row, sorted for comparison with sorted expectations.
        for (int row = 0; row < Model()->rowCount(); ++row)
            names << Model()->item(row, 0)->text();
        names.sort();
        return names;
    }
    void Select(const QStringList& ids)
    {
        // Selection is replaced rather than extended. Each id is selected as a full row through
        // the selection model, without mouse events. An id with no row fails the case with the id
        // as the message.
        QAbstractItemView* view = ShownView();
        view->clearSelection();
        for (const QString& id : ids) {
            KLFileItem* item = Row(id);
            QVERIFY2(item, qPrintable(id));
            view->selectionModel()->select(
                item->index(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    void Open(const QString& qsFolderId, ViewShowType type = ViewFolderList)
    {
        // The view type must be set before the folder click, so the folder's contents load into
        // the requested view.
        View()->SetSynFileViewType(type);
        View()->SlotFolderClick(qsFolderId);
    }
    FileInfo Upload(const QString& qsLocal, const QString& qsFolderId)
    {
        // Queues the upload and waits for every task to finish. The new entry is then found among
        // the folder's cached children by file name, which for a directory is its last path
        // component. An empty FileInfo means it was not found.
        TaskBuilder::QueueUpload(qsLocal, qsFolderId);
        WaitIdle();
        QStringList children;
        cache.ChildrenOf(qsFolderId, children);
        for (const QString& id : children) {
            FileInfo info;
            if (cache.FindById(id, info) && info.name == QFileInfo(qsLocal).fileName())
                return info;
        }
        return FileInfo();
    }
    void WaitIdle() { UiSession::WaitIdle(); }
    // Sends a drag enter and a drop of local file URLs to the view's viewport;
    // returns whether the drop was accepted.
    bool Drop(QAbstractItemView* view, const QStringList& paths)
    {
        // The mime data stays on the stack for both events. Both events target the viewport's
        // center, and the drop is only sent if the drag enter was accepted, as a real drag would
        // do.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at = view->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        return drop.isAccepted();
    }
    int UploadEntries(const QString& qsLocalPath) const
    {
        int n = 0;
        // Counts queue entries whose local path equals the argument exactly as a string. A
        // folder's file must therefore be asked for in the same form, e.g. folder + "/in.txt".
        for (const TaskEntry& entry : TaskQueue::instance().Uploads())
            n += entry.action.localPath == qsLocalPath ? 1 : 0;
        return n;
    }
    // Types the text into the open in-place editor and presses Return.
    void TypeIntoEditor(QAbstractItemView* view, const QString& qsText)
    {
        QLineEdit* editor = nullptr;
        // Several line edits may be children of the viewport. The last visible one found is taken
        // as the open editor.
        for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>()) {
            if (e->isVisible())
                editor = e;
        }
        QVERIFY(editor);
        editor->setText(qsText);
        // Return commits the edit through the delegate, just as a user would.
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits and closes on a queued call.
        QPointer<QLineEdit> open(editor);
        QTRY_VERIFY(!open || !open->isVisible());
        // After the editor closes, one more pass of events lets the result of the rename reach the
        // cache and the views before the case checks them.
        QCoreApplication::processEvents();
    }
    // Answers the move dialog with the folder of that id ("" selects nothing).
    void AnswerMove(const QString& qsTargetId, QString* result = nullptr)
    {
        // Replaces the dialog's run with a function that picks the target, accepts and returns the
        // dialog's result code. "0" selects the root item. An unknown id leaves the current item
        // alone. The result pointer is copied into the lambda, so what it points to must outlive
        // the dialog's run.
        QMoveFileDlg::SetRunHandler([=](QMoveFileDlg& dlg) {
            if (!qsTargetId.isEmpty()) {
                QTreeWidgetItem* item
                    = qsTargetId == "0" ? dlg.Tree()->RootItem() : dlg.Tree()->ItemOf(qsTargetId);
                if (item)
                    dlg.Tree()->setCurrentItem(item);
            }
            dlg.accept();
            if (result)
                *result = dlg.Result();
            return dlg.result();
        });
    }

private slots:
    void initTestCase()
    {
        // Starts the session against the local service. An empty string means success; otherwise
        // it holds the reason, which is shown on failure.
        const QString failure = UiSession::Start(m_svc, m_tmp, KELDO_FILEEXT);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_mgr = QKLWorkingThreadMgr::instance();
        // m_opened is a member, so it outlives the registration. cleanupTestCase removes the
        // handler.
        QDesktopServices::setUrlHandler("file", &m_opened, "Open");
        // Confirms never show a dialog. The text is recorded and the current m_nAnswer is
        // returned.
        KLGui::SetConfirmHandler([this](const QString& qsText, int, QWidget*) {
            m_confirms << qsText;
            return m_nAnswer;
        });
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("file");
        KLGui::SetConfirmHandler({});
    }

    void init()
    {
        // Both download locations are cleared so that a download asks for a directory and shows
        // the settings notice, as downloadFolderAndFile expects.
        AppSettings::instance().SetDefaultDownloadDir(QString());
        cache.SetLastDownloadFolder(QString());
        m_opened.urls.clear();
        m_confirms.clear();
        m_nAnswer = 1;
        // A new window for every case. The fixed size gives the views a real viewport for drops
        // and editors.
        m_main = std::make_unique<KLMyMainWindow>();
        m_main->resize(1000, 700);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        // The tree is rebuilt from the shared cache once the window is exposed. Cases that add
        // folders afterwards rebuild it again.
        Tree()->RebuildTree();
        m_detailTester = std::make_unique<QAbstractItemModelTester>(
            View()->DetailModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_iconTester = std::make_unique<QAbstractItemModelTester>(
            View()->IconModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // The testers hold pointers to the window's models, so they are destroyed before the
        // window.
        m_detailTester.reset();
        m_iconTester.reset();
        m_main.reset();
        // The handlers are cleared because cases install lambdas that capture their locals by
        // reference.
        KLGui::SetDirectoryHandler({});
        KLGui::SetOpenFilesHandler({});
        QMoveFileDlg::SetRunHandler({});
        // Faults are cleared, transfers stopped and both queues emptied. The worker threads then
        // get up to 30 seconds to finish, and the stored transfer list is cleared, so the next
        // case starts with empty queues.
        m_svc.clearFaults();
        m_mgr->StopAllUploads();
        m_mgr->StopAllDownloads();
        TaskQueue::instance().RemoveAllUploads();
        TaskQueue::instance().RemoveAllDownloads();
        m_mgr->waitForDone(30000);
        TransferListStore::instance().ClearAll();
    }

    // NewFolderName returns the base name when it is free, otherwise the lowest free "(n)" suffix.
    // In the gap row, (1) and (3) are taken, so (2) is chosen.
    void rules_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::newRow("free") << QStringList { "a" } << "新建文件夹";
        QTest::newRow("one") << QStringList { "新建文件夹" } << "新建文件夹(1)";
        QTest::newRow("gap") << QStringList { "新建文件夹", "新建文件夹(1)", "新建文件夹(3)" }
                             << "新建文件夹(2)";
    }
    void rules()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QCOMPARE(FileOpsRules::NewFolderName(QSet<QString>(taken.begin(), taken.end())), name);
        // EditedName drops CR and LF, so "a\r\nb\nc" becomes "abc". It also truncates to 100
        // characters, so 150 copies become 100.
        QCOMPARE(FileOpsRules::EditedName("a\r\nb\nc"), QString("abc"));
        QCOMPARE(FileOpsRules::EditedName(QString(150, QChar(0x6587))), QString(100, QChar(0x6587)));
    }

    void newFolderTwice_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("tree") << "tree";
        QTest::newRow("icon view") << "icons";
        QTest::newRow("detail view") << "details";
    }
    // Two adds in the same place. The second must find the first and take the "(1)" suffix. The
    // tree branch selects the parent again before each add so both land under it.
    void newFolderTwice()
    {
        QFETCH(QString, where);
        const FileInfo parent = MakeFolder();
        Tree()->RebuildTree();
        Open(parent.id, where == "icons" ? ViewFolderIcons : ViewFolderList);
        for (int i = 0; i < 2; ++i) {
            if (where == "tree") {
                QVERIFY(Tree()->SelectFolder(parent.id));
                Tree()->Slot_MenuFolderAdd();
            } else if (where == "icons") {
                View()->IconView()->Slot_MenuFolderAdd();
            } else {
                View()->DetailView()->Slot_MenuFolderAdd();
            }
        }
        const QStringList expected { "新建文件夹", "新建文件夹(1)" };
        QCOMPARE(ServiceChildren(parent.id), expected);
        // Both the tree and the shown folder have them.
        QTreeWidgetItem* parentItem = Tree()->ItemOf(parent.id);
        QVERIFY(parentItem);
        QStringList inTree;
        for (int i = 0; i < parentItem->childCount(); ++i)
            inTree << parentItem->child(i)->text(0);
        inTree.sort();
        QCOMPARE(inTree, expected);
        QCOMPARE(RowNames(), expected);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // empty: the old name stays
        QTest::addColumn<bool>("clash");
        // 150 copies of one character. The rename is expected to keep the first 100, as EditedName
        // does.
        const QString longName = QString(150, QChar(0x957f));
        for (const char* where : { "tree", "icons", "details" }) {
            QTest::newRow(qPrintable(QString("%1 long").arg(where)))
                << where << true << longName << longName.left(100) << false;
            QTest::newRow(qPrintable(QString("%1 clash").arg(where))) << where << true << "taken"
                                                                      << "" << false;
        }
        QTest::newRow("details file with line break") << "details" << false << "new\nname.txt"
                                                      << "newname.txt" << false;
        QTest::newRow("icons file unchanged") << "icons" << false << ""
                                              << "" << false;
    }
    void rename()
    {
        QFETCH(QString, where);
        QFETCH(bool, folder);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const FileInfo parent = MakeFolder();
        // Every row gets a sibling named "taken", which the clash rows type as the new name.
        QVERIFY(!MakeFolder(parent.id, "taken").id.isEmpty());
        // File rows upload from a unique temporary folder so the file itself is always named
        // "before.txt".
        FileInfo item = folder
            ? MakeFolder(parent.id, "before")
            : Upload(LocalFile(QString("ren%1/before.txt").arg(++m_serial), "x"), parent.id);
        QVERIFY(!item.id.isEmpty());
        const QString oldName = item.name;
        if (typed.isEmpty())
            typed = oldName;
        Tree()->RebuildTree();
        Open(parent.id, where == "icons" ? ViewFolderIcons : ViewFolderList);
        // Counters are reset after setup, so only requests caused by the rename are counted.
        m_svc.resetCounters();

        QAbstractItemView* view = nullptr;
        if (where == "tree") {
            QVERIFY(Tree()->SelectFolder(item.id));
            Tree()->Slot_MenuFolderReName();
            view = Tree();
        } else {
            view = ShownView();
            // The target row is made current before the view's rename slot runs.
            view->setCurrentIndex(Row(item.id)->index());
            if (where == "icons")
                View()->IconView()->Slot_MenuReName();
            else
                View()->DetailView()->Slot_MenuReName();
        }
        TypeIntoEditor(view, typed);

        const QString action = folder ? "dir.rename_dir" : "file.rename_file";
        QStringList names = ServiceChildren(parent.id);
        // Three outcomes. An unchanged name sends no request. A refused name sends one request,
        // keeps the old name and shows one confirm with that text. An accepted name replaces the
        // old one with no confirm.
        if (typed == oldName) {
            QCOMPARE(m_svc.counter(action), 0);
            QVERIFY(names.contains(oldName));
        } else if (expected.isEmpty()) {
            // Refused by the service: the old name stays, the notice says why.
            QCOMPARE(m_svc.counter(action), 1);
            QVERIFY(names.contains(oldName));
            QCOMPARE(m_confirms, QStringList { "相同文件名或者名称不合法" });
        } else {
            QVERIFY(names.contains(expected));
            QVERIFY(!names.contains(oldName));
            QVERIFY(m_confirms.isEmpty());
        }
        // The cache and the visible item must agree with the outcome: the new name, or the old one
        // when nothing changed.
        const QString shown = expected.isEmpty() ? oldName : expected;
        FileInfo cached;
        QVERIFY(cache.FindById(item.id, cached));
        QCOMPARE(cached.name, shown);
        if (where == "tree")
            QCOMPARE(Tree()->ItemOf(item.id)->text(0), shown);
        else
            QCOMPARE(Row(item.id)->text(), shown);
        // A folder renamed in the file view must also be renamed in the folder tree.
        if (folder && where != "tree")
            QCOMPARE(Tree()->ItemOf(item.id)->text(0), shown);
    }

    void deleteSelections_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("viewType");
        QTest::newRow("a file") << 1 << 0 << int(ViewFolderList);
        QTest::newRow("a folder") << 0 << 1 << int(ViewFolderIcons);
        QTest::newRow("mixed") << 2 << 2 << int(ViewFolderList);
    }
    void deleteSelections()
    {
        QFETCH(int, files);
        QFETCH(int, folders);
        QFETCH(int, viewType);
        const FileInfo parent = MakeFolder();
        QStringList ids, names;
        // Each deleted folder holds an inner folder, so deleting a non-empty folder is covered.
        // "keep" is created but never selected.
        for (int i = 0; i < folders; ++i) {
            const FileInfo f = MakeFolder(parent.id);
            QVERIFY(!MakeFolder(f.id, "inner").id.isEmpty());
            ids << f.id;
            names << f.name;
        }
        const FileInfo keep = MakeFolder(parent.id, "keep");
        for (int i = 0; i < files; ++i) {
            const FileInfo f = Upload(
                LocalFile(QString("del%1/d%1.bin").arg(++m_serial), QByteArray(5000, 'd')), parent.id);
            QVERIFY(!f.id.isEmpty());
            ids << f.id;
            names << f.name;
        }
        Tree()->RebuildTree();
        Open(parent.id, ViewShowType(viewType));
        Select(ids);
        // One confirm covers the whole selection, whatever its size.
        View()->DeleteFiles();

        QCOMPARE(m_confirms, QStringList { "是否删除选中文件到回收站?" });
        const QStringList bin = RecycleNames();
        for (const QString& name : names)
            QVERIFY2(bin.contains(name), qPrintable(name));
        QCOMPARE(ServiceChildren(parent.id), QStringList { "keep" });
        QCOMPARE(RowNames(), QStringList { "keep" });
        for (const QString& id : ids)
            QVERIFY(!Tree()->ItemOf(id));
        QVERIFY(Tree()->ItemOf(keep.id));
        // After the delete, the quota text must match the service's current quota in the window's
        // own format.
        quint64 used = 0, total = 0;
        QCOMPARE(KLApiClient::instance().GetQuota(used, total), 0);
        QCOMPARE(m_main->QuotaText(), KLMainTexts::QuotaText(used, total));
    }

    void deleteAsksFirst()
    {
        const FileInfo parent = MakeFolder();
        const FileInfo child = MakeFolder(parent.id);
        Open(parent.id);
        m_svc.resetCounters();
        // Nothing selected: no question.
        View()->DeleteFiles();
        QVERIFY(m_confirms.isEmpty());
        // Declined: nothing sent.
        Select({ child.id });
        m_nAnswer = 0;
        // The answer 0 declines the confirm.
        View()->DeleteFiles();
        QCOMPARE(m_confirms.size(), 1);
        // Declining must send no delete request and leave the row in place.
        QCOMPARE(m_svc.counter("dir.delete_dir"), 0);
        QVERIFY(Row(child.id));
    }

    void failedDeleteStays()
    {
        const FileInfo parent = MakeFolder();
        const FileInfo a = MakeFolder(parent.id);
        const FileInfo b = MakeFolder(parent.id);
        Tree()->RebuildTree();
        Open(parent.id);
        Select({ a.id, b.id });
        // The first delete_dir request fails with error 3. Which of the two folders is sent first
        // is not assumed, so the survivor is read back from the service.
        QVERIFY(m_svc.injectFault("dir.delete_dir", QJsonObject { { "count", 1 }, { "err_code", 3 } }));
        View()->DeleteFiles();
        // One refused, one taken: exactly the refused one is still shown.
        QCOMPARE(ServiceChildren(parent.id).size(), 1);
        QCOMPARE(Model()->rowCount(), 1);
        const QString left = ServiceChildren(parent.id).first();
        QCOMPARE(RowNames(), QStringList { left });
        // The surviving name is mapped back to its id, so the tree check is made on the survivor
        // and on the other folder.
        const QString leftId = left == a.name ? a.id : b.id;
        QVERIFY(Tree()->ItemOf(leftId));
        QVERIFY(!Tree()->ItemOf(leftId == a.id ? b.id : a.id));
    }

    void treeDeletesFolder()
    {
        const FileInfo top = MakeFolder();
        QVERIFY(!MakeFolder(top.id, "inside").id.isEmpty());
        Tree()->RebuildTree();
        QVERIFY(Tree()->SelectFolder(top.id));
        QSignalSpy clicks(Tree(), &KLFolderTree::FolderClick);
        // The first delete is declined and the folder must stay. The second is accepted, so the
        // same question is recorded twice.
        m_nAnswer = 0;
        Tree()->Slot_MenuFolderDel();
        QVERIFY(Tree()->ItemOf(top.id));
        m_nAnswer = 1;
        Tree()->Slot_MenuFolderDel();
        QCOMPARE(m_confirms, (QStringList { "是否删除选中文件夹到回收站?", "是否删除选中文件夹到回收站?" }));
        QVERIFY(RecycleNames().contains(top.name));
        QVERIFY(!Tree()->ItemOf(top.id));
        FileInfo info;
        QVERIFY(!cache.FindById(top.id, info));
        // A top-level folder gone: the root is shown.
        QCOMPARE(clicks.count(), 1);
        // Exactly one FolderClick signal carries the root id "0", and the cache's current folder
        // moves there too.
        QCOMPARE(clicks.first().first().toString(), QString("0"));
        QCOMPARE(cache.CurrentFolderId(), QString("0"));
    }

    void uploadThroughDialog()
    {
        const FileInfo parent = MakeFolder();
        Open(parent.id);
        const QString file = LocalFile("dlg/one.txt", "hello upload");
        // The chosen directory holds a 70000-byte file, a file two levels deep and an empty
        // folder.
        LocalFile("dlg/tree/a.txt", QByteArray(70000, 'a'));
        LocalFile("dlg/tree/sub/deep/b.bin", QByteArray(3000, 'b'));
        QDir().mkpath(m_tmp.filePath("dlg/tree/empty"));
        QStringList chosen { file, m_tmp.filePath("dlg/tree") };
        QString caption;
        // With this interval the first upload is still queued when the same file is chosen again.
        m_mgr->SetDueInterval(60000); // still queued when chosen again
        KLGui::SetOpenFilesHandler([&](QWidget*, const QString& qsCaption, const QString&) {
            caption = qsCaption;
            return chosen;
        });
        View()->UpLoadFiles();
        QCOMPARE(caption, QString("请选择需要上传的文件"));
        QCOMPARE(View()->TaskView()->CurrentWord(), QString("上传"));
        // The remembered upload folder is the directory that holds the chosen entries.
        QCOMPARE(cache.LastUploadFolder(), m_tmp.filePath("dlg"));
        // The same file again while queued: said so, queued once.
        chosen = QStringList { file };
        View()->UpLoadFiles();
        QCOMPARE(Notice(), QString("文件已经在上传列表中"));
        QCOMPARE(UploadEntries(file), 1);
        // A short interval lets the queue run, and WaitIdle waits until it is done.
        m_mgr->SetDueInterval(50);
        WaitIdle();

        // Keys are backslash-separated relative paths. The empty folder and the intermediate "sub"
        // folder must exist as folder entries.
        const QMap<QString, QString> tree = ServiceTree(parent.id);
        QCOMPARE(tree.value("one.txt"), QString(Sha1(file)));
        QCOMPARE(tree.value("tree\\a.txt"), QString(Sha1(m_tmp.filePath("dlg/tree/a.txt"))));
        QCOMPARE(
            tree.value("tree\\sub\\deep\\b.bin"), QString(Sha1(m_tmp.filePath("dlg/tree/sub/deep/b.bin"))));
        QVERIFY(tree.contains("tree\\empty"));
        QVERIFY(tree.contains("tree\\sub"));
        // The view shows only the top-level entries of the upload.
        QCOMPARE(RowNames(), (QStringList { "one.txt", "tree" }));
    }

    void dropOnViews_data()
    {
        QTest::addColumn<int>("viewType");
        QTest::addColumn<bool>("accepted");
        // Icons queue the same file twice. Details queue it once and show a notice. The recycle
        // bin refuses the drag enter, so nothing is queued.
        QTest::addColumn<int>("twice"); // entries after dropping the same file twice
        QTest::newRow("icons") << int(ViewFolderIcons) << true << 2;
        QTest::newRow("details") << int(ViewFolderList) << true << 1;
        QTest::newRow("recycle bin") << int(ViewRecycle) << false << 0;
    }
    void dropOnViews()
    {
        QFETCH(int, viewType);
        QFETCH(bool, accepted);
        QFETCH(int, twice);
        const FileInfo parent = MakeFolder();
        // The bin row first opens the folder in the list view and then switches to the bin.
        Open(parent.id, viewType == ViewFolderIcons ? ViewFolderIcons : ViewFolderList);
        if (viewType == ViewRecycle)
            View()->SlotFolderClick("回收站");
        const QString file = LocalFile(QString("drop%1/d.txt").arg(++m_serial), "dropped");
        // The directory that holds "in.txt", dropped as a folder.
        const QString folder
            = QFileInfo(LocalFile(QString("drop%1/dir/in.txt").arg(m_serial), "inner")).absolutePath();
        QAbstractItemView* view = ShownView();
        // Dropped uploads stay queued for a minute so the entries can be counted.
        m_mgr->SetDueInterval(60000); // keep them queued while counting

        QCOMPARE(Drop(view, { file }), accepted);
        QCOMPARE(Drop(view, { file }), accepted);
        QCOMPARE(UploadEntries(file), twice);
        if (viewType == ViewFolderList)
            QCOMPARE(Notice(), QString("文件已经在上传列表中"));
        QCOMPARE(Drop(view, { folder }), accepted);
        // A dropped folder queues one entry for itself and one for its file.
        QCOMPARE(UploadEntries(folder), accepted ? 1 : 0);
        QCOMPARE(UploadEntries(folder + "/in.txt"), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(View()->TaskView()->CurrentWord(), QString("上传"));

        // The views' own items dropped back change nothing.
        QMimeData own;
        // Items from the views' own drags carry this mime type. The drop is sent without a drag
        // enter, and the upload queue must not change.
        own.setData("application/x-dnditemdata", "1");
        QDropEvent back(
            view->viewport()->rect().center(), Qt::MoveAction, &own, Qt::LeftButton, Qt::NoModifier);
        const int before = TaskQueue::instance().Uploads().size();
        QApplication::sendEvent(view->viewport(), &back);
        QCOMPARE(TaskQueue::instance().Uploads().size(), before);
        m_mgr->SetDueInterval(50);
        // (The icon view's second copy of the file would clash on the service.)
        if (viewType == ViewFolderList) {
            WaitIdle();
            const QMap<QString, QString> tree = ServiceTree(parent.id);
            QCOMPARE(tree.value("dir\\in.txt"), QString(Sha1(folder + "/in.txt")));
            QVERIFY(tree.contains("d.txt"));
        }
    }

    void downloadFolderAndFile()
    {
        const FileInfo parent = MakeFolder();
        LocalFile("src/pack/x.txt", "x content");
        LocalFile("src/pack/in/y.bin", QByteArray(100000, 'y'));
        // Uploading a directory path creates the folder "pack" with its contents.
        const FileInfo pack = Upload(m_tmp.filePath("src/pack"), parent.id);
        const FileInfo single = Upload(LocalFile("src/single.txt", "single"), parent.id);
        QVERIFY(!pack.id.isEmpty() && !single.id.isEmpty());
        Open(parent.id);
        Select({ pack.id, single.id });
        const QString target = m_tmp.filePath("target");
        QDir().mkpath(target);
        QString caption;
        KLGui::SetDirectoryHandler([&](QWidget*, const QString& qsCaption, const QString&) {
            caption = qsCaption;
            return target;
        });
        // The chosen target is returned by the directory handler in place of a dialog. The notice
        // text is shown because no default download directory is set.
        View()->DownLoadFiles();
        QCOMPARE(caption, QString("请选择下载文件的目标文件夹"));
        QCOMPARE(Notice(), QString("“设置”默认下载路径，下载文件更轻松！"));
        QCOMPARE(View()->TaskView()->CurrentWord(), QString("下载"));
        QCOMPARE(cache.LastDownloadFolder(), target);
        WaitIdle();
        const QDir t(target);
        QCOMPARE(Sha1(t.filePath("pack/x.txt")), Sha1(m_tmp.filePath("src/pack/x.txt")));
        QCOMPARE(Sha1(t.filePath("pack/in/y.bin")), Sha1(m_tmp.filePath("src/pack/in/y.bin")));
        QCOMPARE(Sha1(t.filePath("single.txt")), Sha1(m_tmp.filePath("src/single.txt")));
        // A plain download must not open anything.
        QVERIFY(m_opened.urls.isEmpty());

        // Present already: opened at once instead of fetched again.
        m_svc.resetCounters();
        Select({ single.id });
        // With true, a file already present in the target is opened directly. No download task is
        // queued and no store.download request is sent.
        View()->DownLoadFiles(true);
        QCOMPARE(m_opened.urls, QList<QUrl> { QUrl::fromLocalFile(t.filePath("single.txt")) });
        QVERIFY(TaskQueue::instance().Downloads().isEmpty());
        QCOMPARE(m_svc.counter("store.download"), 0);

        // The tree's download of a folder: the same place.
        QDir(t.filePath("pack")).removeRecursively();
        AppSettings::instance().SetDefaultDownloadDir(target);
        Tree()->RebuildTree();
        QVERIFY(Tree()->SelectFolder(pack.id));
        Tree()->Slot_MenuDownFolder();
        WaitIdle();
        QCOMPARE(Sha1(t.filePath("pack/in/y.bin")), Sha1(m_tmp.filePath("src/pack/in/y.bin")));
    }

    void moveDialog()
    {
        const FileInfo a = MakeFolder();
        const FileInfo b = MakeFolder(a.id);
        const FileInfo c = MakeFolder(b.id);
        // A folder whose parent the cache does not hold.
        FileInfo orphan;
        orphan.id = "orphan-folder";
        orphan.name = "orphan";
        orphan.parentId = "no-such-parent";
        orphan.isDir = true;
        QVERIFY(cache.AddItem(orphan.id, orphan.parentId, orphan));

        QMoveFileDlg plain(nullptr);
        QCOMPARE(plain.windowTitle(), QString("文件夹选择"));
        QVERIFY(!plain.Tree()->ItemOf(orphan.id));
        QVERIFY(plain.Tree()->ItemOf(c.id));
        plain.accept();
        // Accepting with nothing chosen yields the root id "0".
        QCOMPARE(plain.Result(), QString("0"));

        // Moving a: a and everything below it cannot be chosen.
        QMoveFileDlg moving(nullptr, { a.id });
        for (const QString& id : { a.id, b.id, c.id })
            QVERIFY(moving.Tree()->IsExcluded(moving.Tree()->ItemOf(id)));
        // Making an excluded item current leaves the selection empty.
        moving.Tree()->setCurrentItem(moving.Tree()->ItemOf(b.id));
        QVERIFY(moving.Tree()->selectedItems().isEmpty());
        // Even when selected by force, OK does nothing for them.
        moving.Tree()->ItemOf(b.id)->setSelected(true);
        if (!moving.Tree()->selectedItems().isEmpty()) {
            moving.accept();
            QCOMPARE(moving.result(), int(QDialog::Rejected));
        }
        // The root is not excluded, so choosing it and accepting succeeds with "0".
        moving.Tree()->setCurrentItem(moving.Tree()->RootItem());
        moving.accept();
        QCOMPARE(moving.result(), int(QDialog::Accepted));
        QCOMPARE(moving.Result(), QString("0"));
        // The fake entry is removed because the cache is shared with later cases.
        cache.RemoveItem(orphan.id, orphan.parentId);

        // Its labels act on press; the top strip drags it.
        QMoveFileDlg labels(nullptr);
        labels.show();
        QLabel* cancel = labels.findChild<QLabel*>("label_cancel");
        QVERIFY(cancel);
        QTest::mousePress(cancel, Qt::LeftButton);
        QCOMPARE(labels.result(), int(QDialog::Rejected));
        labels.show();
        // A press inside the top strip moves the dialog by the drag offset. A press lower down
        // moves nothing.
        QCOMPARE(DragBy(&labels, QPoint(100, 10), QPoint(30, 20)), QPoint(30, 20));
        QCOMPARE(DragBy(&labels, QPoint(100, 200), QPoint(30, 20)), QPoint(0, 0));
    }

    void moveItems()
    {
        const FileInfo source = MakeFolder();
        const FileInfo dest = MakeFolder();
        const FileInfo folder = MakeFolder(source.id);
        QVERIFY(!MakeFolder(folder.id, "below").id.isEmpty());
        const FileInfo file = Upload(LocalFile("mv/moved.txt", "moved"), source.id);
        Tree()->RebuildTree();
        Open(source.id);
        // A folder and a file are moved together in one operation.
        Select({ folder.id, file.id });
        QString result;
        AnswerMove(dest.id, &result);
        View()->MoveServerFiles();
        QCOMPARE(result, dest.id);
        QCOMPARE(ServiceChildren(source.id), QStringList());
        QStringList both { folder.name, "moved.txt" };
        both.sort();
        QCOMPARE(ServiceChildren(dest.id), both);
        QCOMPARE(Model()->rowCount(), 0);
        // The tree must show the moved folder under the destination.
        QCOMPARE(KLFolderTree::IdOf(Tree()->ItemOf(folder.id)->parent()), dest.id);

        // A clash: refused by the service, said so, nothing vanishes.
        const FileInfo again = Upload(LocalFile("mv2/moved.txt", "other"), source.id);
        Open(source.id);
        Select({ again.id });
        View()->MoveServerFiles();
        QCOMPARE(Notice(), QString("目标文件夹已经有同名文件!"));
        QVERIFY(Row(again.id));
        QCOMPARE(ServiceChildren(source.id), QStringList { "moved.txt" });

        // The tree's move runs as a queued task and the tree follows.
        QVERIFY(Tree()->SelectFolder(folder.id));
        AnswerMove("0");
        Tree()->Slot_MenuFolderMove();
        // The tree's move runs as a queued task, so the check polls for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(
            KLFolderTree::IdOf(Tree()->ItemOf(folder.id)->parent()), QString("0"), 10000);
        QVERIFY(ServiceChildren("0").contains(folder.name));
    }

    void recycleBin()
    {
        const FileInfo parent = MakeFolder();
        const FileInfo gone = MakeFolder(parent.id);
        const FileInfo file = Upload(LocalFile("rb/back.txt", "back"), parent.id);
        const FileInfo purged = Upload(LocalFile("rb/purge.txt", "purge"), parent.id);
        Tree()->RebuildTree();
        Open(parent.id);
        Select({ gone.id, file.id, purged.id });
        View()->DeleteFiles();
        // A file of the same name takes the place of one in the bin.
        const FileInfo clash = Upload(LocalFile("rb2/back.txt", "new"), parent.id);
        QVERIFY(!clash.id.isEmpty());

        View()->SlotFolderClick("回收站");
        // Maps an entry's name in the bin to its bin id. An empty string means no such entry.
        auto binId = [this](const QString& qsName) {
            for (const QString& id : cache.RecycleIds()) {
                ListItemInfo item;
                if (cache.FindRecycleItem(id, item) && item.RecycleName() == qsName)
                    return id;
            }
            return QString();
        };
        const QString goneEntry = binId(gone.name);
        QVERIFY(!goneEntry.isEmpty());
        Select({ goneEntry, binId("back.txt") });
        View()->RestoreRacycleFiles();
        QCOMPARE(Notice(), QString("文件还原失败,柯朵中已存在相同文件名文件."));
        QVERIFY(ServiceChildren(parent.id).contains(gone.name));
        // The folder may come back under its old id or a new one, so either id is accepted.
        QVERIFY(Tree()->ItemOf(gone.id) || Tree()->ItemOf(IdOfName(parent.id, gone.name)));
        // The restored folder leaves the bin, while "back.txt" stays in the bin and in its row.
        QVERIFY(!RecycleNames().contains(gone.name));
        QVERIFY(RecycleNames().contains("back.txt"));
        QVERIFY(!View()->DetailItem(goneEntry));
        QVERIFY(View()->DetailItem(binId("back.txt")));

        // Purge asks, then takes the entry for good.
        Select({ binId("purge.txt") });
        m_confirms.clear();
        View()->DeleteRacycleFiles();
        QCOMPARE(m_confirms, QStringList { "是否彻底删除文件?此操作不能还原" });
        QVERIFY(!RecycleNames().contains("purge.txt"));

        // Empty, then empty again: it asks both times.
        m_confirms.clear();
        View()->ClearAllDiskRacyFiles();
        QVERIFY(RecycleNames().isEmpty());
        QCOMPARE(View()->DetailModel()->rowCount(), 0);
        QVERIFY(!View()->ToolBar()->Button("清空回收站")->IsButtonEnabled());
        View()->ClearAllDiskRacyFiles();
        QCOMPARE(m_confirms.size(), 2);
        View()->SlotFolderClick("回收站");
        QVERIFY(!View()->ToolBar()->Button("清空回收站")->IsButtonEnabled());
    }

    void refresh()
    {
        const FileInfo doomed = MakeFolder();
        Tree()->RebuildTree();
        Open(doomed.id);
        // Removed by another client: only the service knows.
        QCOMPARE(KLApiClient::instance().DeleteDir(doomed.id), 0);
        // Only the first folder-list request is delayed by 300 ms. That keeps the first refresh
        // busy while the queued second call arrives.
        QVERIFY(m_svc.injectFault("dir.getlist", QJsonObject { { "count", 1 }, { "delay_ms", 300 } }));
        m_svc.resetCounters();
        QSignalSpy fresh(View(), &KLFileView::SigFreshAll);
        // Pressed again while the first runs: ignored.
        QTimer::singleShot(0, View(), &KLFileView::StartFresh);
        View()->StartFresh();
        QCoreApplication::processEvents();
        // Only one refresh completes. The vanished folder is gone from the tree and the view falls
        // back to the root.
        QCOMPARE(fresh.count(), 1);
        QCOMPARE(cache.CurrentFolderId(), QString("0"));
        QVERIFY(!Tree()->ItemOf(doomed.id));
        // The refresh must make as many list requests as a full reload from an empty cache.
        const int lists = m_svc.counter("dir.getlist");
        m_svc.resetCounters();
        cache.Clear();
        QVERIFY(cache.ReloadAll());
        QCOMPARE(m_svc.counter("dir.getlist"), lists);

        QCOMPARE(cache.CurrentFolderId(), QString("0"));
        QVERIFY(!Tree()->ItemOf(doomed.id));
        FileInfo info;
        QVERIFY(!cache.FindById(doomed.id, info));
    }

private:
    // Returns the id of a direct child with that name from the cache, or an empty string.
    QString IdOfName(const QString& qsParentId, const QString& qsName)
    {
        QStringList children;
        cache.ChildrenOf(qsParentId, children);
        for (const QString& id : children) {
            FileInfo info;
            if (cache.FindById(id, info) && info.name == qsName)
                return id;
        }
        return QString();
    }
};

// The test's entry point, supplied by the support header's macro.
KL_GUI_TEST_MAIN(TestUiFileOps)
#include "tst_ui_fileops.moc"
