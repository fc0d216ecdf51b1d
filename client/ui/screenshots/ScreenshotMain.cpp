// Renders every window of the client into PNG files (offscreen platform,
// QWidget::grab), with the content a signed-in demo user would see, plus a
// sheet of all compiled-in pictures.
//
//   keldo_screenshots OUTPUT_FOLDER

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "AppSettings.h"
#include "CKLLogInDlg.h"
#include "DeployConfig.h"
#include "KLAboutWidget.h"
#include "KLApiClient.h"
#include "KLCheckLabel.h"
#include "KLDownLoadTaskView.h"
#include "KLFileContolMessageDlg.h"
#include "KLFileView.h"
#include "KLFloatWidget.h"
#include "KLFolderTree.h"
#include "KLHotFileCateLabel.h"
#include "KLHotFilePageWidget.h"
#include "KLHotFileSecMenuWidget.h"
#include "KLListView.h"
#include "KLLook.h"
#include "KLMessageDlg.h"
#include "KLMyMainWindow.h"
#include "KLShareFileDlg.h"
#include "KLTaskViewWidget.h"
#include "KLTreeView.h"
#include "KLUpLoadTaskView.h"
#include "KLUserSetDlg.h"
#include "KLWelcomWidget.h"
#include "QEditLabel.h"
#include "QKLToolBarWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QMoveFileDlg.h"
#include "QNewUserTeachWidget.h"
#include "QWaitMessageWidget.h"
#include "RemoteTreeCache.h"
#include "ShotFile.h"
#include "TransferListStore.h"

namespace {

// Output folder, set in main from the first argument before any picture is saved.
QString g_out;
// Pictures or steps that failed; main exits with 1 when this is not zero.
int g_failures = 0;

void Save(QWidget* w, const QString& qsName)
{
    // A failed write is only counted, so the run goes on and still tries every later picture.
    if (!ShotFile::SaveWindow(w, g_out, qsName))
        ++g_failures;
}

// A dialog shown over a window, where it places itself, in one picture.
void SaveOver(QWidget* window, QWidget* dialog, const QString& qsName)
{
    // Both are shown and events processed so each has its geometry and painted content before the
    // grab.
    window->show();
    QCoreApplication::processEvents();
    dialog->show();
    QCoreApplication::processEvents();
    QPixmap shot = window->grab();
    {
        QPainter p(&shot);
        // The dialog is pasted at its offset from the window's frame: a dialog at (400, 300) over
        // a window at (100, 100) lands at (300, 200) in the picture.
        p.drawPixmap(dialog->frameGeometry().topLeft() - window->frameGeometry().topLeft(), dialog->grab());
    }
    dialog->hide();
    QLabel canvas;
    canvas.setPixmap(shot);
    // Divided by the pixel ratio so the label's logical size matches the pixmap when the scale
    // factor is 2.
    canvas.resize(shot.size() / shot.devicePixelRatio());
    Save(&canvas, qsName);
}

template <typename T> T* Child(QWidget* w, const char* name)
{
    // Finds a descendant by object name and type; null when none matches.
    return w->findChild<T*>(QLatin1String(name));
}

// Lays out every picture under the image resource root in rows on a 1200-px sheet, each in a box
// at least 96 px wide with 16 px below for its path, and writes the sheet as "resources".
void ResourceSheet()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/KeldoPCLit/image"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted so the sheet has the same order on every run.
    files.sort();
    const int width = 1200;
    QList<QRect> boxes;
    QList<QImage> images;
    int x = 10, y = 10, rowH = 0;
    for (const QString& f : files) {
        const QImage img(f);
        const int w = qMax(img.width(), 96), h = img.height() + 16;
        // Wraps before a box would pass the 10-px right margin: at x = 1100 a 96-px box would end
        // at 1196 > 1190, so it starts a new row below the tallest box so far.
        if (x + w > width - 10) {
            x = 10;
            y += rowH + 10;
            rowH = 0;
        }
        boxes << QRect(x, y, w, h);
        images << img;
        x += w + 10;
        rowH = qMax(rowH, h);
    }
    // The height comes from the first pass: the last row's top, its tallest box and a margin.
    QImage sheet(width, y + rowH + 10, QImage::Format_ARGB32);
    sheet.fill(QColor(214, 222, 232));
    QPainter p(&sheet);
    QFont font(KLUiFontFamily());
    font.setPixelSize(10);
    p.setFont(font);
    for (int i = 0; i < files.size(); ++i) {
        const QRect& r = boxes.at(i);
        p.drawImage(r.topLeft(), images.at(i));
        p.setPen(QColor(60, 70, 90));
        p.drawText(QRect(r.left(), r.top() + images.at(i).height() + 2, r.width(), 14), Qt::AlignLeft,
            QString(files.at(i)).remove(QStringLiteral(":/KeldoPCLit/image/")));
    }
    p.end();
    if (!ShotFile::Write(sheet, g_out, QStringLiteral("resources")))
        ++g_failures;
}

// The folder tree with the demo account's folders, one of them open and
// selected, and its context menu on a folder and on the root.
void FolderTreeShots()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Rows of id, parent id and name; parent "0" is the root, so 101, 104, 106 and 107 sit at the
    // top level.
    const char* folders[][3]
        = { { "101", "0", "文档" }, { "102", "101", "工作" }, { "103", "102", "2012年度报告" },
              { "104", "0", "图片" }, { "105", "104", "2012" }, { "106", "0", "音乐" },
              { "107", "0", "视频" }, { "108", "101", "一个名字很长很长的文件夹用来看横向滚动" } };
    for (const auto& f : folders) {
        FileInfo info;
        info.id = QString::fromUtf8(f[0]);
        info.parentId = QString::fromUtf8(f[1]);
        info.name = QString::fromUtf8(f[2]);
        info.isDir = true;
        cache.AddItem(info.id, info.parentId, info);
    }
    KLMyMainWindow window;
    KLFolderTree tree;
    tree.set(&window);
    tree.resize(235, 420);
    tree.RebuildTree();
    // Selects 103, which sits under 102 and 101.
    tree.SelectFolder(QStringLiteral("103"));
    Save(&tree, QStringLiteral("folder_tree"));
    // For "101" and then the root "0", a right press at the item's centre makes the tree build its
    // context menu.
    for (const char* id : { "101", "0" }) {
        tree.show();
        QTreeWidgetItem* item = tree.ItemOf(QString::fromUtf8(id));
        const QPoint at = tree.visualItemRect(item).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), Qt::RightButton,
            Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &press);
        if (QMenu* menu = tree.ContextMenu())
            Save(menu, QString::fromUtf8(id[0] == '0' ? "folder_tree_menu_root" : "folder_tree_menu"));
    }
    // Emptied so the later shots start from a cache without these folders.
    cache.Clear();
}

// The task pane with running, waiting and failed rows in both lists, the
// float widget idle and with counts, and its menu.
void TaskViewShots()
{
    TransferListStore& store = TransferListStore::instance();
    // Cleared first so only the rows below appear in either list.
    store.ClearAll();
    // Sizes are byte counts as strings and progress is a fraction, e.g. 0.62.
    const struct {
        const char* name;
        const char* size;
        float progress;
        bool failed;
    } uploads[] = { { "/home/demo/文档/2012年度报告.docx", "1536000", 0.62f, false },
        { "/home/demo/图片/海边.jpg", "2450000", 0.0f, false },
        { "/home/demo/视频/旅行.mkv", "73400320", 0.0f, true },
        { "/home/demo/音乐/歌曲.mp3", "2097152", 0.0f, false } },
      downloads[] = { { "安装包.zip", "5000000", 0.35f, false }, { "说明.pdf", "102400", 0.0f, false },
          { "预算.xlsx", "20480", 0.0f, true }, { "readme.txt", "1024", 0.0f, false } };
    // Keys run from 500 upward across both lists, giving the eight rows keys 500 to 507.
    int id = 500;
    for (const auto& u : uploads) {
        const QString key = QString::number(id++);
        store.AddUpload(key, QString::fromUtf8(u.name), QString::fromUtf8(u.size));
        store.SetUploadProgress(key, u.progress, QString());
        if (u.failed)
            store.SetUploadState(key, TransferListStore::UploadFailed);
    }
    for (const auto& d : downloads) {
        const QString key = QString::number(id++);
        store.AddDownload(key, QString::fromUtf8(d.name), QString::fromUtf8(d.size));
        store.SetDownloadProgress(key, d.progress, QString());
        if (d.failed)
            store.SetDownloadState(key, TransferListStore::DownloadFailed);
    }
    KLMyMainWindow main;
    KLFileView view;
    // Made inside the file view for its file-type icons, shown on its own.
    auto* panel = new KLTaskViewWidget(&view);
    // Detached from the view after construction so it is grabbed as a window of its own.
    panel->setParent(nullptr);
    panel->resize(765, 190);
    for (int i = 0; i < 2; ++i) {
        panel->UpLoadView()->FreshShowTask();
        panel->DownLoadView()->FreshShowTask();
    }
    Save(panel, QStringLiteral("taskpane_uploads"));
    panel->SwitchTaskView(QStringLiteral("下载"));
    Save(panel, QStringLiteral("taskpane_downloads"));

    KLFloatWidget floatWidget;
    floatWidget.SetMainWindow(&main);
    floatWidget.FreshShowTask();
    Save(&floatWidget, QStringLiteral("float_counts"));
    // Emptying the store before the next refresh gives the idle picture of the same widget.
    store.ClearAll();
    floatWidget.FreshShowTask();
    Save(&floatWidget, QStringLiteral("float_idle"));
    QMenu* menu = floatWidget.BuildMenu();
    Save(menu, QStringLiteral("float_menu"));
    // The menu from BuildMenu and the panel, which no longer has a parent, are deleted here.
    delete menu;
    delete panel;
}

// Waits in the event loop until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int nMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < nMs) {
        // Each pass processes events for up to 50 ms and sleeps 10 ms; done() is checked once more
        // on return so a success on the last pass is reported.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return done();
}

// The main window on the demo account of a running local service.
// The catalogue: category labels, the sub-category pop-up over the window
// and the page bar on its second group.
template <typename Shoot> void HotFileShots(KLMyMainWindow& window, Shoot shoot)
{
    KLFileView* view = window.FileView();
    view->SlotFolderClick(QStringLiteral("热门文件"));
    shoot(QStringLiteral("hot_catalogue"));
    const QList<KLHotFileCateLabel*> labels = view->ToolBar()->CateLabels();
    // Needs at least two labels; the hover is simulated on labels[1] with a synthetic Enter event.
    if (labels.size() > 1) {
        window.show();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(labels[1], &enter);
        KLHotFileSecMenuWidget* popup = KLHotFileSecMenuWidget::instance();
        QCoreApplication::processEvents();
        QPixmap shot = window.grab();
        {
            QPainter p(&shot);
            // Pasted at the same (3, 30) offset from the label that the label's enterEvent uses
            // for the real pop-up, mapped into window coordinates.
            p.drawPixmap(labels[1]->mapTo(&window, QPoint(3, 30)), popup->grab());
        }
        popup->hide();
        // The Leave restores the label's style and, as it opened the pop-up, runs its close check
        // against the already hidden pop-up.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(labels[1], &leave);
        QLabel canvas;
        canvas.setPixmap(shot);
        canvas.resize(shot.size());
        Save(&canvas, QStringLiteral("hot_subcategory_popup"));
    }
    // The demo catalogue fills three pages; a larger total shows the groups.
    KLHotFilePageWidget* bar = view->HotPageBar();
    // Clear resets the group to 0 before SetPageInfo, so NextGroup moves to group 1.
    bar->Clear();
    // At a page size of 50, 1260 files give 26 pages, so the second group shows pages 11 to 20.
    bar->SetPageInfo(QStringLiteral("0"), 1260, KLFileView::kHotPageSize);
    bar->NextGroup();
    shoot(QStringLiteral("hot_page_bar_second_group"));
}

// The share dialog's three pages and the success box, over the window.
void ShareShots(KLMyMainWindow& window)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QStringList children;
    cache.ChildrenOf(QStringLiteral("0"), children);
    FileInfo file;
    // Takes the first plain file directly under the root; folders are skipped.
    for (const QString& id : children) {
        FileInfo info;
        if (cache.FindById(id, info) && !info.isDir) {
            file = info;
            break;
        }
    }
    // A missing file or a non-zero result from the share call counts one failure and skips all
    // four share pictures.
    if (file.id.isEmpty() || KLApiClient::instance().ShareFile(file.id, file.shareLink) != 0) {
        std::fprintf(stderr, "no file to share\n");
        ++g_failures;
        return;
    }
    window.FileView()->SlotFolderClick(QStringLiteral("0"));
    KLShareFileDlg dialog(file, &window);
    // Each later SaveOver reuses the same dialog after switching its tab by object name.
    SaveOver(&window, &dialog, QStringLiteral("share_chirpa"));
    dialog.LabelPressed(QStringLiteral("ShareWithEmailTab"));
    SaveOver(&window, &dialog, QStringLiteral("share_email"));
    dialog.LabelPressed(QStringLiteral("CopyUrlTab"));
    // The link is copied before the copy tab's picture is taken.
    dialog.CopyLink();
    SaveOver(&window, &dialog, QStringLiteral("share_copy"));
    KLMessageDlg box(QStringLiteral("文件已成功分享到啾啾!"), &window);
    SaveOver(&window, &box, QStringLiteral("share_success"));
}

void MainWindowShots(const QString& qsDeployFile)
{
    // Without a readable deployment file none of the main-window pictures are taken; the failure
    // is counted.
    if (!DeployConfig::instance().loadFile(qsDeployFile)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(qsDeployFile));
        ++g_failures;
        return;
    }
    AppSettings& settings = AppSettings::instance();
    // The settings dialog's pictures above left a proxy configured.
    settings.Reset();
    settings.SetAccountName(QStringLiteral("demo"));
    settings.SetPassword(QStringLiteral("demo123"));
    // A real sign-in against the configured service; any non-zero result stops the main-window
    // pictures.
    if (KLApiClient::instance().GetToken("demo", "demo123") != 0) {
        std::fprintf(stderr, "cannot sign in as demo\n");
        ++g_failures;
        return;
    }
    // The signed-in uid goes into the settings before the window is built.
    settings.SetUserId(QString::fromUtf8(KLApiClient::instance().Uid()));
    KLMyMainWindow window;
    QKLWorkingThreadMgr::instance()->StartLoadMainFrame();
    // Loading runs through the working-thread manager; the window's IsLoaded flag is polled for up
    // to 30 s.
    if (!WaitFor([&] { return window.IsLoaded(); }, 30000)) {
        std::fprintf(stderr, "the main window did not load\n");
        ++g_failures;
        return;
    }
    // Destroyed before any picture, as main does after its own welcome picture.
    KLWelcomWidget::DestroyInstance();
    // Events are processed before saving, and the window is shown only after, so the first picture
    // is taken before it has ever been shown.
    auto shoot = [&](const QString& name) {
        QCoreApplication::processEvents();
        Save(&window, name);
        window.show();
    };
    window.SetFileSelInfo(QStringLiteral("文件夹名:文档 "));
    shoot(QStringLiteral("main_list"));
    // Switches to the mode of the "main_icons" picture, then back with 1 for the rest.
    window.FileView()->ChangeShowType(2);
    shoot(QStringLiteral("main_icons"));
    window.FileView()->ChangeShowType(1);
    QString album;
    // A backslash-separated path from the root; an empty id means the folder is absent and its two
    // pictures are skipped.
    RemoteTreeCache::instance().FolderIdByPath(QStringLiteral("\\图片\\相册"), album);
    if (!album.isEmpty()) {
        window.FileView()->SlotFolderClick(album);
        shoot(QStringLiteral("main_many_files"));
        window.FileView()->ChangeShowType(2);
        shoot(QStringLiteral("main_many_files_icons"));
        window.FileView()->ChangeShowType(1);
    }
    window.FileView()->SlotFolderClick(QStringLiteral("回收站"));
    shoot(QStringLiteral("main_recycle_bin"));
    {
        // The bin with an entry selected: its toolbar and menu in use.
        KLFileView* view = window.FileView();
        // Selects the first row only when the bin is not empty.
        if (view->DetailModel()->rowCount() > 0) {
            view->DetailView()->selectionModel()->select(
                view->DetailModel()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            shoot(QStringLiteral("main_recycle_bin_selected"));
        }
    }
    HotFileShots(window, shoot);
    ShareShots(window);
    // The catalogue and share pictures leave the view elsewhere, so the root is opened again.
    window.FileView()->SlotFolderClick(QStringLiteral("0"));
    {
        QMoveFileDlg dlg(&window);
        // Highlights the first folder under the move dialog's root, when there is one.
        if (QTreeWidgetItem* root = dlg.Tree()->RootItem()) {
            if (root->childCount() > 0)
                dlg.Tree()->setCurrentItem(root->child(0));
        }
        SaveOver(&window, &dlg, QStringLiteral("move_dialog_over_main"));
        // Kind 0 is the asking form, as in main's "confirm_ask" picture.
        KLFileContolMessageDlg ask(QStringLiteral("是否删除选中文件到回收站?"), 0, &window);
        SaveOver(&window, &ask, QStringLiteral("confirm_over_main"));
    }
    {
        // An in-place rename in the list; closed again without a change.
        KLFileView* view = window.FileView();
        window.show();
        // Row 1 is edited, so at least two rows are needed.
        if (view->DetailModel()->rowCount() > 1) {
            view->DetailView()->setCurrentIndex(view->DetailModel()->index(1, 0));
            view->DetailView()->Slot_MenuReName();
            QCoreApplication::processEvents();
            // The in-place editor is a QLineEdit inside the list's viewport; all its text is
            // selected for the picture.
            if (auto* editor = view->DetailView()->viewport()->findChild<QLineEdit*>())
                editor->selectAll();
            shoot(QStringLiteral("main_rename_in_place"));
            if (auto* editor = view->DetailView()->viewport()->findChild<QLineEdit*>()) {
                // Escape ends editing without committing a new name.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(editor, &escape);
            }
        }
    }
    window.ShowTrayMessage(QStringLiteral("柯朵提示:"), QStringLiteral("默认下载目录已不存在,请重新设置"));
    shoot(QStringLiteral("main_notice"));
    {
        // QScopedPointer deletes the menu built for the picture.
        QScopedPointer<QMenu> menu(window.BuildMainMenu());
        Save(menu.data(), QStringLiteral("main_menu"));
    }
    {
        KLFolderTree* tree = window.FolderTree();
        // Right-presses the root's first child to open the main tree's menu.
        QTreeWidgetItem* item = tree->ItemOf(QStringLiteral("0"));
        if (item && item->childCount() > 0) {
            const QPoint at = tree->visualItemRect(item->child(0)).center();
            QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at),
                Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &press);
            if (QMenu* menu = tree->ContextMenu())
                Save(menu, QStringLiteral("main_tree_menu"));
        }
    }
    window.showMaximized();
    // The view is redrawn for the maximised size before the grab.
    window.FileView()->ReShowCurrent();
    QCoreApplication::processEvents();
    Save(&window, QStringLiteral("main_maximised"));
    QWaitMessageWidget* notice = QWaitMessageWidget::instance();
    // Parented to the window so the notice is drawn inside the window's grab.
    notice->setParent(&window);
    notice->ShowMessage(QStringLiteral("     请稍等..."));
    notice->show();
    Save(&window, QStringLiteral("wait_notice"));
    notice->close();
}

// The demo account's folders as the cache holds them after signing in, and a
// folder of many files.
void FillDemoCache()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Every entry is stamped one day (86400 s) before now.
    const QString time = QString::number(QDateTime::currentSecsSinceEpoch() - 86400);
    int next = 1;
    // Ids count up from 1 in call order; a negative size marks a folder, zero or more a file with
    // that length.
    auto add = [&](const QString& qsParent, const QString& qsName, qint64 nSize) {
        FileInfo info;
        info.id = QString::number(next++);
        info.parentId = qsParent;
        info.name = qsName;
        info.isDir = nSize < 0;
        if (!info.isDir)
            info.length = QString::number(nSize);
        info.ltime = time;
        cache.AddItem(info.id, info.parentId, info);
        return info.id;
    };
    const QString docs = add("0", "文档", -1);
    add(docs, "工作", -1);
    add(docs, "readme.txt", 1024);
    add(docs, "空文件.txt", 0);
    add(docs, "说明.pdf", 100 * 1024);
    add("0", "图片", -1);
    add("0", "音乐", -1);
    add("0", "视频", -1);
    const QString many = add("0", "很多文件", -1);
    add("0", "欢迎使用柯朵.txt", 2000);
    add("0", "安装包.zip", 5000000);
    add("0", "one.bin", 1);
    const char* exts[] = { "txt", "docx", "pdf", "jpg", "mp3", "zip", "xlsx", "mkv" };
    // 2000 files, named with a four-digit zero-padded index and the eight extensions in turn: i =
    // 13 gives 文件0013.zip with size 13 * 7919 = 102947.
    for (int i = 0; i < 2000; ++i)
        add(many, QStringLiteral("文件%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(QLatin1String(exts[i % 8])),
            qint64(i) * 7919 % 5000000);
    // The root becomes the current folder for the file view that follows.
    cache.SetCurrentFolderId("0");
}

} // namespace

int main(int argc, char* argv[])
{
    // Test mode points the standard locations at separate test folders, away from the user's real
    // ones.
    QStandardPaths::setTestModeEnabled(true);
    // As the client does, so that a run under QT_SCALE_FACTOR=2 shows the
    // "@2x" pictures.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Resources are registered before any window loads its pictures.
    KLInitResources();
    // The output folder defaults to "screenshots" under the working directory and is made with any
    // missing parents.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_out);
    // Settings start from defaults so values stored by earlier runs do not show.
    AppSettings::instance().Reset();

    {
        CKLLogInDlg login;
        Save(&login, QStringLiteral("login"));
        Child<QEditLabel>(&login, "label_UserName")->setText(QStringLiteral("demo"));
        Child<QEditLabel>(&login, "label_PassWord")->setText(QStringLiteral("demo123"));
        Child<KLCheckLabel>(&login, "label_CheckRecordPassWord")->SetChecked(true);
        Save(&login, QStringLiteral("login_filled"));
        // Only the texts change; the error picture does not go through a sign-in.
        Child<QEditLabel>(&login, "label_PassWord")->setText(QStringLiteral("wrong"));
        Child<QLabel>(&login, "label_ErroTxt")->setText(QStringLiteral("用户名或密码错误."));
        Save(&login, QStringLiteral("login_error"));
    }
    {
        KLUserSetDlg settings(2);
        Save(&settings, QStringLiteral("settings"));
        Child<QComboBox>(&settings, "comboBox_ProxyType")->setCurrentIndex(1);
        Child<QLineEdit>(&settings, "lineEdit_Addr")->setText(QStringLiteral("127.0.0.1"));
        Child<QLineEdit>(&settings, "lineEdit_Port")->setText(QStringLiteral("8888"));
        Child<QLineEdit>(&settings, "lineEdit_UserName")->setText(QStringLiteral("proxyuser"));
        Child<QLineEdit>(&settings, "lineEdit_PassWord")->setText(QStringLiteral("secret"));
        Child<KLCheckLabel>(&settings, "label_CheckUseDefaultPath")->SetChecked(true);
        // The default-path field and its picker are enabled directly, alongside the checked box.
        Child<QLineEdit>(&settings, "label_DefaultPath")->setEnabled(true);
        Child<QLineEdit>(&settings, "label_DefaultPath")->setText(QStringLiteral("/home/demo/下载"));
        Child<QLabel>(&settings, "label_SelectDefautPath")->setEnabled(true);
        Save(&settings, QStringLiteral("settings_proxy"));
        {
            // The proxy type's list, open over the dialog.
            auto* combo = Child<QComboBox>(&settings, "comboBox_ProxyType");
            settings.show();
            QCoreApplication::processEvents();
            combo->showPopup();
            QCoreApplication::processEvents();
            // The open list lives in its own top-level window, so it is grabbed separately and
            // pasted at its offset from the dialog.
            QWidget* popup = combo->view()->window();
            QPixmap shot = settings.grab();
            {
                QPainter p(&shot);
                p.drawPixmap(
                    popup->frameGeometry().topLeft() - settings.frameGeometry().topLeft(), popup->grab());
            }
            combo->hidePopup();
            settings.hide();
            QLabel canvas;
            canvas.setPixmap(shot);
            canvas.resize(shot.size() / shot.devicePixelRatio());
            Save(&canvas, QStringLiteral("settings_proxy_type_open"));
        }
        // Apply runs with the port emptied, and the dialog is then saved as "settings_error".
        Child<QLineEdit>(&settings, "lineEdit_Port")->clear();
        settings.SlotApply();
        Save(&settings, QStringLiteral("settings_error"));
    }
    {
        KLFileContolMessageDlg ask(QStringLiteral("确定要删除选中的 3 个文件吗?"), 0);
        Save(&ask, QStringLiteral("confirm_ask"));
        KLFileContolMessageDlg notice(QStringLiteral("您已经开启一个柯朵轻版!"), 1);
        Save(&notice, QStringLiteral("confirm_notice"));
        KLMessageDlg ok(QStringLiteral("成功连接代理服务器"));
        ok.SetTitle(QStringLiteral("连接测试"));
        Save(&ok, QStringLiteral("message_ok"));
        KLMessageDlg error(QStringLiteral("无法连接代理服务器"));
        error.SetTitle(QStringLiteral("连接测试"));
        error.SetKind(1);
        Save(&error, QStringLiteral("message_error"));
    }
    {
        KLWelcomWidget* welcome = KLWelcomWidget::instance();
        welcome->StartAnimation();
        // Three timer steps are run by hand to advance the animation without waiting on its timer.
        for (int i = 0; i < 3; ++i)
            welcome->onAnimateTimerTimeout();
        Save(welcome, QStringLiteral("welcome"));
        welcome->StopAnimation();
        KLWelcomWidget::DestroyInstance();
    }
    {
        QNewUserTeachWidget guide;
        Save(&guide, QStringLiteral("guide_1"));
        // Each call steps the guide to its next page without the timer.
        guide.onAnimateTimerTimeout();
        Save(&guide, QStringLiteral("guide_2"));
        guide.onAnimateTimerTimeout();
        Save(&guide, QStringLiteral("guide_3"));
    }
    {
        KLAboutWidget about;
        Save(&about, QStringLiteral("about"));
    }
    // The second argument is the deployment file; without it the main-window pictures are skipped
    // and no failure is counted.
    if (argc > 2)
        MainWindowShots(QString::fromLocal8Bit(argv[2]));
    else
        std::fprintf(stderr, "no deployment file given: main-window shots skipped\n");
    {
        // The scroll-bar pictures and file-type icons at work in a plain list.
        QListWidget list;
        list.setStyleSheet(KLScrollBarStyle()
            + QStringLiteral("QListWidget{background:white;border:1px solid rgb(194,206,219)}"));
        list.resize(260, 180);
        const char* names[] = { "报告.docx", "预算.xlsx", "演示.pptx", "手册.pdf", "照片.jpg", "歌曲.mp3",
            "电影.mkv", "备份.zip", "说明.txt", "网页.html", "安装包.exe", "README" };
        // Three passes give 37 rows with the folder, more than the 180-px list can hold, so the
        // scroll bar appears.
        for (int i = 0; i < 3; ++i) {
            for (const char* n : names) {
                const QString name = QString::fromUtf8(n);
                // The extension is the text after the last dot; a name without a dot uses its
                // lower-cased self, so README looks up "readme" and keeps the default page_white
                // icon.
                const QString ext = name.contains('.') ? name.section('.', -1) : name.toLower();
                QString icon = QStringLiteral("page_white");
                const QMap<QString, QString> table = { { "docx", "page_white_word" },
                    { "xlsx", "page_white_excel" }, { "pptx", "page_white_powerpoint" },
                    { "pdf", "page_white_acrobat" }, { "jpg", "page_white_picture" }, { "mp3", "music" },
                    { "mkv", "film" }, { "zip", "page_white_zip" }, { "txt", "page_white_text" },
                    { "html", "html" }, { "exe", "application" } };
                icon = table.value(ext, icon);
                list.addItem(
                    new QListWidgetItem(QIcon(":/KeldoPCLit/image/fileicon/" + icon + ".png"), name));
            }
        }
        list.addItem(
            new QListWidgetItem(QIcon(":/KeldoPCLit/image/folder_yellow.png"), QStringLiteral("我的文档")));
        Save(&list, QStringLiteral("scrollbars_and_icons"));
    }
    FolderTreeShots();
    TaskViewShots();
    {
        // The file view alone (the main window's shots show it in place).
        FillDemoCache();
        KLMyMainWindow main;
        KLFileView view;
        view.SetMainWidget(&main);
        view.resize(765, 520);
        FileInfo docs;
        // Looked up by path in the cache that FillDemoCache has just filled.
        RemoteTreeCache::instance().FindByPath(QStringLiteral("\\文档"), docs);
        view.SlotFolderClick(docs.id);
        // Row 0 is selected in the list before the picture.
        view.DetailView()->selectionModel()->select(
            view.DetailModel()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Save(&view, QStringLiteral("fileview_list"));
        view.ChangeShowType(2);
        view.SlotFolderClick(QStringLiteral("0"));
        Save(&view, QStringLiteral("fileview_icons"));
        FileInfo many;
        RemoteTreeCache::instance().FindByPath(QStringLiteral("\\很多文件"), many);
        view.SlotFolderClick(many.id);
        view.IconView()->selectAll();
        Save(&view, QStringLiteral("fileview_many_icons"));
        view.ChangeShowType(1);
        Save(&view, QStringLiteral("fileview_many_list"));
        // Cleared so none of the demo entries remain in the cache afterwards.
        RemoteTreeCache::instance().Clear();
    }
    ResourceSheet();
    // Exit status 1 when any picture or step failed.
    return g_failures == 0 ? 0 : 1;
}
