/*
 * Shows the user's remote folders, the recycle bin and a catalogue of hot files in one pane, and
 * runs the toolbar's operations on them. Two KLFileItemModels feed a detail tree view and an icon
 * list view. Only the view chosen by m_viewType is shown in the splitter, above the transfer
 * panel. Folder rows are built from the RemoteTreeCache singleton and found again by id. Remote
 * calls go through KLGui::RunBlocking, and afterwards the rows are patched by id or refilled from
 * the cache. The worker manager reports back over queued connections and through calls such as
 * AddFileItem and DelFileItem. Each change ends with ViewSelectionChanged or UpdateToolBarStates,
 * which refresh the status text and button states.
 */
#include "KLFileView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QMutexLocker>
#include <QPixmap>
#include <QSet>
#include <QSplitter>
#include <QStandardPaths>
#include <QUrl>

#include "AppSettings.h"
#include "FileOpsRules.h"
#include "HotFileCtrlDelegate.h"
#include "KLApiClient.h"
#include "KLFolderTree.h"
#include "KLGuiSupport.h"
#include "KLHotFileCtrlLabel.h"
#include "KLHotFilePageWidget.h"
#include "KLItemViewSupport.h"
#include "KLListView.h"
#include "KLLook.h"
#include "KLMyMainWindow.h"
#include "KLShareFileDlg.h"
#include "KLTaskViewWidget.h"
#include "KLTreeView.h"
#include "ListItemInfo.h"
#include "LocalNames.h"
#include "QKLToolBarWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QMoveFileDlg.h"
#include "QToolBarWidgetTop.h"
#include "QWaitMessageWidget.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TaskViewTexts.h"

namespace {

QString& FileExtPathOverride()
{
    // A function-local static, so the path can be set before any view exists; an empty value means
    // the default file beside the executable.
    static QString path;
    return path;
}

// "0" is the root folder's id; the other two are the folder tree's ids of its pseudo-nodes, told
// apart in SlotFolderClick.
const QString kRoot = QStringLiteral("0");
const QString kHotNode = QStringLiteral("热门文件");
const QString kRecycleNode = QStringLiteral("回收站");

QString DetailStyle()
{
    return QStringLiteral("QTreeView{background-color:white;border:0px;outline:0px}"
                          "QTreeView::item{height:38px;color:black}"
                          "QTreeView::item:hover{background-color:rgb(232,242,253)}"
                          "QTreeView::item:selected{background-color:rgb(204,226,250);color:black}"
                          "QHeaderView::section{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                          "stop:0 white ,stop:1 #f0f1f4);color: black;padding-left: 4px;height:20px;"
                          "border: 1px solid rgb(193,193,193);}")
        + KLScrollBarStyle();
}

QString IconStyle()
{
    return QStringLiteral("QListView{background-color:white;border:0px;outline:0px}"
                          "QListView::item{width:76px;height:72px;color:black}"
                          "QListView::item:hover{border-image:url(:/KeldoPCLit/image/mainWindow/"
                          "IconItemHover.png)}"
                          "QListView::item:selected{border-image:url(:/KeldoPCLit/image/mainWindow/"
                          "IconItemSel.png);color:black}")
        + KLScrollBarStyle();
}

// Recycle-bin entries by id, with their folder flag.
using RecycleEntries = QVector<QPair<QString, bool>>;

// The entries among the ids that the loaded recycle page holds.
RecycleEntries recycleEntries(const std::vector<QString>& ids)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    RecycleEntries entries;
    for (const QString& id : ids) {
        ListItemInfo entry;
        // Ids missing from the loaded recycle page are dropped, so results line up with the
        // entries, not with the ids passed in.
        if (cache.FindRecycleItem(id, entry))
            entries.append(qMakePair(id, entry.RecycleIsFolder()));
    }
    return entries;
}

// One call per entry, all in one wait off the GUI thread; the results in the
// entries' order.
QVector<int> runForEach(const RecycleEntries& entries, int (*op)(const QString&, bool))
{
    // The entries and the function are captured by value because the lambda runs off the GUI
    // thread; one result is appended per entry, in order.
    return KLGui::RunBlocking([entries, op] {
        QVector<int> out;
        out.reserve(entries.size());
        for (const auto& entry : entries)
            out.append(op(entry.first, entry.second));
        return out;
    });
}

} // namespace

KLFileView::KLFileView(QWidget* parent)
    : QWidget(parent)
    , m_detailModel(new KLFileItemModel(this))
    , m_iconModel(new KLFileItemModel(this))
    , m_detailView(new KLTreeView(this))
    , m_iconView(new KLListView(this))
    , m_viewBar(new QToolBarWidgetTop(this))
    , m_toolBar(new QKLToolBarWidget(this))
    , m_taskView(new KLTaskViewWidget(this))
    , m_splitter(new QSplitter(Qt::Vertical, this))
{
    KLInitResources();
    RegisterFileInfoMetaType();
    // Registered so a std::vector<QString> can be carried through queued signal connections.
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    setObjectName(QStringLiteral("KLFileView"));

    m_detailView->setModel(m_detailModel);
    m_detailView->SetFileView(this);
    m_detailView->setStyleSheet(DetailStyle());
    m_iconView->setModel(m_iconModel);
    m_iconView->SetFileView(this);
    m_iconView->setStyleSheet(IconStyle());

    m_viewBar->setStyleSheet(QStringLiteral(
        "QWidget#QToolBarWidgetTop{border-image:url(:/KeldoPCLit/image/mainWindow/StatusArea.png);border:0px}"
        "QWidget{color:rgb(128,165,225)}"));
    m_viewBar->setFixedHeight(30);
    m_toolBar->setStyleSheet(QStringLiteral(
        "QWidget#QKLToolBarWidget{border:1px;border-image:url(:/KeldoPCLit/image/mainWindow/ToolBar.png)}"));
    m_toolBar->setFixedHeight(36);
    m_toolBar->ShowFolderButtons();

    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter{background-color :white;}"));
    // All three widgets go in now; ArrangeViews later moves the shown view to the top and hides
    // the other one.
    m_splitter->addWidget(m_detailView);
    m_splitter->addWidget(m_taskView);
    m_splitter->addWidget(m_iconView);
    m_splitter->setStretchFactor(0, 8);
    m_splitter->setStretchFactor(1, 2);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_viewBar, 0, 0);
    grid->addWidget(m_toolBar, 1, 0);
    grid->addWidget(m_splitter, 2, 0);
    // The page bar for hot files sits in grid row 3 and stays hidden until the catalogue is shown.
    m_hotPageBar = new KLHotFilePageWidget(this);
    m_hotPageBar->SetFileView(this);
    m_hotPageBar->setFixedHeight(30);
    m_hotPageBar->hide();
    grid->addWidget(m_hotPageBar, 3, 0);
    m_hotDelegate = new HotFileCtrlDelegate(this);
    // The detail view's own delegate is kept so ArrangeViews can put it back when the view leaves
    // the hot files.
    m_plainDelegate = m_detailView->itemDelegate();
    grid->setRowStretch(0, 4);
    grid->setRowStretch(1, 7);
    grid->setRowStretch(2, 86);

    connect(m_toolBar, &QKLToolBarWidget::DeleteCurlSelFile, this, &KLFileView::DeleteFiles);
    connect(
        m_toolBar, &QKLToolBarWidget::SignalDownLoadSelFiles, this, qOverload<>(&KLFileView::DownLoadFiles));
    connect(m_toolBar, &QKLToolBarWidget::SignalMoveFiles, this, &KLFileView::MoveServerFiles);
    connect(m_toolBar, &QKLToolBarWidget::SignalUpLoadFiles, this, &KLFileView::UpLoadFiles);
    connect(m_toolBar, &QKLToolBarWidget::SignalFreshAll, this, &KLFileView::StartFresh);
    connect(m_toolBar, &QKLToolBarWidget::SignalShare, this, &KLFileView::ShareFile);
    connect(m_toolBar, &QKLToolBarWidget::SignalPre, this, &KLFileView::PreDir);
    connect(m_toolBar, &QKLToolBarWidget::SignalBack, this, &KLFileView::BackDir);
    connect(m_toolBar, &QKLToolBarWidget::SignalSaveToKeldo, this, &KLFileView::SaveHotFiles);
    connect(m_toolBar, &QKLToolBarWidget::SignalReStoreRaclFiles, this, &KLFileView::RestoreRacycleFiles);
    connect(m_toolBar, &QKLToolBarWidget::SignalLoadHotFileWithCate, this, &KLFileView::LoadHotFilesWithCate);
    connect(
        m_toolBar, &QKLToolBarWidget::SignalClearAllRacycleFiles, this, &KLFileView::ClearAllDiskRacyFiles);
    connect(m_viewBar, &QToolBarWidgetTop::SigChangeViewType, this, &KLFileView::ChangeShowType);

    // The icon table is loaded before any row is made, because IconOf reads it.
    LoadFileTypeIconName();
    SetListFileHeader();
    ArrangeViews();
    setAcceptDrops(true);

    QKLWorkingThreadMgr* manager = QKLWorkingThreadMgr::instance();
    manager->SetFileView(this);
    // Queued, so reports raised on worker threads run here on the GUI thread.
    connect(manager, &QKLWorkingThreadMgr::SigShowTransferPanel, this, &KLFileView::SlotShowTransferPanel,
        Qt::QueuedConnection);
    connect(manager, &QKLWorkingThreadMgr::SigOpenLocalFile, this, &KLFileView::SlotOpenLocalFile,
        Qt::QueuedConnection);
    UpdateToolBarStates();
}

KLFileView::~KLFileView() = default;

void KLFileView::SetFileExtPath(const QString& qsPath)
{
    FileExtPathOverride() = qsPath;
}

QString KLFileView::FileExtPath()
{
    if (!FileExtPathOverride().isEmpty())
        return FileExtPathOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/iconXml/FileExt.xml");
}

void KLFileView::SetMainWidget(KLMyMainWindow* MainWidget)
{
    m_mainWindow = MainWidget;
}

// ---------------------------------------------------------------- rows

const QIcon& KLFileView::IconFor(const QString& qsPath)
{
    // Icons are cached by picture path, so each picture file is loaded only once per view.
    auto it = m_icons.find(qsPath);
    if (it == m_icons.end()) {
        // The file-type pictures are small; the icon view asks for 32 px.
        const QPixmap picture(qsPath);
        QIcon icon(picture);
        // For example, a 16×16 picture gets an extra 32×32 scaled copy; a picture 32 px wide or
        // wider is used as it is.
        if (!picture.isNull() && picture.width() < 32)
            icon.addPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        it = m_icons.insert(qsPath, icon);
    }
    return *it;
}

const QIcon& KLFileView::IconOf(const FileInfo& info)
{
    if (info.isDir)
        return IconFor(FileViewTexts::FolderIcon());
    // A folder holds few extensions: a short list compared as written finds
    // them without making a string per row.
    const int dot = info.name.lastIndexOf(QLatin1Char('.'));
    // "report.v2.docx" gives "docx"; a name without a dot, such as "Makefile", is used whole.
    const QStringView ext = dot < 0 ? QStringView(info.name) : QStringView(info.name).mid(dot + 1);
    for (const auto& known : qAsConst(m_extIcons)) {
        if (known.first == ext)
            return known.second;
    }
    // On a miss, the icon table maps the whole name to a picture path.
    const QIcon& icon = IconFor(m_iconTable.IconName(info.name));
    // Names without an extension are looked up whole; keep the list short.
    if (ext.size() <= 8 && m_extIcons.size() < 64)
        m_extIcons.append(qMakePair(ext.toString(), icon));
    return icon;
}

KLFileItem* KLFileView::MakeItem(FileInfo info)
{
    const QIcon& icon = IconOf(info);
    return new KLFileItem(std::move(info), icon);
}

KLFileItem* KLFileView::MakeRecycleItem(const ListItemInfo& item)
{
    FileInfo info;
    info.id = item.RecycleId();
    info.name = item.RecycleName();
    // The bin's delete time fills ltime, so the time column of a bin row shows when the entry was
    // deleted.
    info.parentId = item.RecycleFolderId();
    info.isDir = item.RecycleIsFolder();
    info.length = item.RecycleSize();
    info.ltime = item.RecycleDeleteTime();
    return MakeItem(std::move(info));
}

void KLFileView::RemoveItemById(const QString& qsId)
{
    // Both models, because the row may be in whichever one the current layout fills.
    m_detailModel->RemoveById(qsId);
    m_iconModel->RemoveById(qsId);
}

void KLFileView::ClearIconModel()
{
    // clear() also drops the icon model's columns; it is skipped when there are no rows.
    if (m_iconModel->rowCount() > 0)
        m_iconModel->clear();
}

void KLFileView::SetListFileHeader()
{
    // clear() drops the headers too, so the labels are set again before the column width is
    // applied.
    m_detailModel->clear();
    m_detailModel->setHorizontalHeaderLabels(
        { QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("格式"), QStringLiteral("时间") });
    m_detailView->setColumnWidth(0, 300);
}

void KLFileView::SetRacycleFileHeader()
{
    SetListFileHeader();
}

void KLFileView::SetHotFileHeader()
{
    m_detailModel->clear();
    m_detailModel->setHorizontalHeaderLabels({ QStringLiteral("文件名"), QStringLiteral("大小"),
        QStringLiteral("下载量"), QStringLiteral("时间"), QStringLiteral("保存") });
    // Column 4 holds the save link that FillHotRows places as an index widget.
    const int widths[] = { 300, 80, 80, 170, 70 };
    for (int i = 0; i < 5; ++i)
        m_detailView->setColumnWidth(i, widths[i]);
}

// ---------------------------------------------------------------- icon table and texts

void KLFileView::LoadFileTypeIconName()
{
    m_iconTable.Load(FileExtPath());
    // Remembered extension icons came from the previous table, so they are discarded.
    m_extIcons.clear();
}

QString KLFileView::GetFileIconName(const QString& qsFileName) const
{
    return m_iconTable.IconName(qsFileName);
}

QString KLFileView::GetFileType(const QString& qsFileName) const
{
    return FileViewTexts::FileType(qsFileName);
}

QString KLFileView::GetFileToolTips(const FileInfo& fileInfo) const
{
    return FileViewTexts::FileToolTip(fileInfo);
}

// ---------------------------------------------------------------- showing

QAbstractItemView* KLFileView::ActiveView() const
{
    // The bin and the hot files also use the detail view; only the icon layout uses the list view.
    if (m_viewType == ViewFolderIcons)
        return m_iconView;
    return m_detailView;
}

void KLFileView::ArrangeViews()
{
    QAbstractItemView* shown = ActiveView();
    QAbstractItemView* other
        = shown == m_iconView ? static_cast<QAbstractItemView*>(m_detailView) : m_iconView;
    other->hide();
    // insertWidget moves an existing child: the shown view goes to index 0 and the task panel to
    // 1, and the hidden view stays last.
    m_splitter->insertWidget(0, shown);
    m_splitter->insertWidget(1, m_taskView);
    // The stretch factors are tied to indices, so they are set again after the move: view 8 to
    // panel 2.
    m_splitter->setStretchFactor(0, 8);
    m_splitter->setStretchFactor(1, 2);
    shown->show();
    const bool bHot = m_viewType == ViewHotFiles;
    m_hotPageBar->setVisible(bHot);
    // Hot files draw through their own delegate; every other type gets the saved plain delegate
    // back.
    m_detailView->setItemDelegate(bHot ? m_hotDelegate : m_plainDelegate);
}

void KLFileView::ShowFolderBars()
{
    m_toolBar->ShowFolderButtons();
    m_viewBar->show();
    m_viewBar->SetFolderControlsVisible(true);
}

void KLFileView::ShowFolder(const QString& qsDirID)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // The current folder is set first because AddFileItem and the other reports compare against
    // it. m_nShown counts every show for StartFresh.
    cache.SetCurrentFolderId(qsDirID);
    ++m_nShown;

    FileInfo folder;
    // The root and folders missing from the cache get an empty path.
    const QString path
        = qsDirID != kRoot && cache.FindById(qsDirID, folder) ? cache.PathOf(folder) : QString();
    m_viewBar->SetPathText(FileViewTexts::FolderPathText(path));

    QStringList children;
    cache.ChildrenOf(qsDirID, children);
    QList<QStandardItem*> items;
    items.reserve(children.size());
    // The newest entries are listed last; the view shows them first.
    for (int i = children.size() - 1; i >= 0; --i) {
        FileInfo info;
        // Children missing from the cache get no row.
        if (cache.FindById(children.at(i), info))
            items.append(MakeItem(std::move(info)));
    }

    if (m_viewType == ViewFolderIcons) {
        // The icon layout empties the detail rows but keeps its header.
        if (m_detailModel->rowCount() > 0)
            m_detailModel->removeRows(0, m_detailModel->rowCount());
        ClearIconModel();
        // One insertion for the whole folder.
        m_iconModel->AppendFileItems(items);
    } else {
        ClearIconModel();
        // SetListFileHeader clears the model and restores the four headers before the rows go in.
        SetListFileHeader();
        m_detailModel->AppendFileItems(items);
    }
    emit SigFolderPathShow(path);
    // The old selection is gone after the refill, so the status text and buttons are refreshed.
    ViewSelectionChanged(ActiveView());
}

void KLFileView::ShowRecycleBin()
{
    // The type is set before ArrangeViews, which reads it to pick the view and the delegate.
    m_viewType = ViewRecycle;
    ArrangeViews();
    m_viewBar->SetFolderControlsVisible(false);
    m_viewBar->SetPathText(QStringLiteral("    回收站"));
    m_toolBar->ShowRecycleButtons();
    ClearIconModel();
    SetRacycleFileHeader();

    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Loads page 1, up to 5000 entries, into the cache; the return value is not used, and the rows
    // are read from the cache.
    KLGui::RunBlocking([&cache] { return cache.LoadRecyclePage(1, 5000); });
    // Queued work ran during the wait: the rows go in only if the bin is still shown.
    if (m_viewType == ViewRecycle) {
        FillRecycleRows();
        ViewSelectionChanged(m_detailView);
    }
    CloseWaitNotice();
}

void KLFileView::ShowHotFiles()
{
    m_viewType = ViewHotFiles;
    ArrangeViews();
    ClearIconModel();
    SetHotFileHeader();
    m_viewBar->SetFolderControlsVisible(false);
    m_viewBar->SetPathText(QStringLiteral("    热门文件"));
    m_toolBar->ShowHotFileButtons();
    CloseWaitNotice();
    ViewSelectionChanged(m_detailView);
    // Loads the first page with the root id "0" as the category.
    LoadHotFilesWithCate(kRoot);
}

void KLFileView::SlotFolderClick(QString qsFloderID)
{
    // The pseudo-nodes open the catalogue or the bin; every other id is a real folder.
    if (qsFloderID == kHotNode) {
        ShowHotFiles();
    } else if (qsFloderID == kRecycleNode) {
        ShowRecycleBin();
    } else {
        ShowFolderBars();
        // The history restarts at the root alone, or at the root followed by the clicked folder.
        RemoteTreeCache::instance().ResetHistory(
            qsFloderID == kRoot ? QStringList { kRoot } : QStringList { kRoot, qsFloderID });
        // m_synViewType keeps the user's folder layout (list or icons), so returning from the bin
        // or the catalogue restores it.
        m_viewType = m_synViewType;
        ArrangeViews();
        ShowFolder(qsFloderID);
    }
}

void KLFileView::ClickFolder(QString qsFloderID)
{
    SlotFolderClick(qsFloderID);
}

void KLFileView::ReShowCurrent()
{
    if (ShowsFolder())
        ShowFolder(RemoteTreeCache::instance().CurrentFolderId());
}

void KLFileView::PreDir()
{
    if (!ShowsFolder())
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    const QString current = cache.CurrentFolderId();
    FileInfo info;
    // At the root, "up" shows the root again. A folder whose record or parent is not in the cache
    // goes nowhere.
    if (current == kRoot) {
        ShowFolder(kRoot);
    } else if (cache.FindById(current, info)) {
        FileInfo parent;
        if (info.parentId == kRoot)
            ShowFolder(kRoot);
        else if (cache.FindById(info.parentId, parent))
            ShowFolder(parent.id);
    }
}

void KLFileView::BackDir()
{
    if (!ShowsFolder())
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    const QStringList history = cache.History();
    // Shows the history entry after the current one; for example, history [0, X] with 0 current
    // shows X. The last entry, or a folder not in the history, does nothing.
    const int at = history.indexOf(cache.CurrentFolderId());
    if (at >= 0 && at + 1 < history.size())
        ShowFolder(history.at(at + 1));
}

void KLFileView::ChangeShowType(int nType)
{
    // Only the two folder layouts are accepted; choosing the layout already shown does nothing.
    if ((nType != ViewFolderList && nType != ViewFolderIcons) || m_viewType == nType)
        return;
    // Saved in m_synViewType too, so later folder clicks keep this layout.
    m_viewType = ViewShowType(nType);
    m_synViewType = m_viewType;
    ArrangeViews();
    ShowFolderBars();
    if (nType == ViewFolderList)
        SetListFileHeader();
    ShowFolder(RemoteTreeCache::instance().CurrentFolderId());
}

void KLFileView::SelectAllItems()
{
    ActiveView()->selectAll();
}

// ---------------------------------------------------------------- engine reports

void KLFileView::AddFileItem(FileInfo fileInfo)
{
    // Only a folder on screen takes new items; the bin and the catalogue
    // list other things.
    if (!ShowsFolder() || fileInfo.parentId != RemoteTreeCache::instance().CurrentFolderId())
        return;
    if (m_viewType == ViewFolderIcons) {
        // The icon layout skips a record whose name or id is already shown.
        if (m_iconModel->ItemByName(fileInfo.name) || m_iconModel->ItemById(fileInfo.id))
            return;
        m_iconModel->appendRow(MakeItem(fileInfo));
        return;
    }
    if (KLFileItem* shown = m_detailModel->ItemById(fileInfo.id)) {
        // Shown already (the folder was filled from the cache after the
        // worker stored the record): one row, brought up to date.
        shown->SetRecord(fileInfo, IconOf(fileInfo));
        // The record and icon are replaced in place, and then the whole row is repainted.
        m_detailModel->RowChanged(shown->row());
        return;
    }
    m_detailModel->appendRow(MakeItem(fileInfo));
}

void KLFileView::DelFileItem(FileInfo fileInfo)
{
    // Outside a folder the report is ignored, so bin and catalogue rows with the same id stay.
    if (ShowsFolder())
        RemoveItemById(fileInfo.id);
}

void KLFileView::FreshDir(QString qsDirID)
{
    // The main window is refreshed first, even while a full refresh is running.
    if (m_mainWindow)
        m_mainWindow->FreshAll();
    // A refresh running now reloads the cache and shows the folder after it.
    if (m_bFreshing)
        return;
    // The lock is held while the folder is shown again.
    QMutexLocker lock(&m_freshLock);
    // Only a report for the folder on screen shows it again.
    if (ShowsFolder() && qsDirID == RemoteTreeCache::instance().CurrentFolderId())
        ShowFolder(qsDirID);
}

void KLFileView::FolderAdd(QString qsDirName, QString qsDirID)
{
    emit SigFolderAdd(qsDirName, qsDirID);
}

void KLFileView::FolderReName(QString qsDirID, QString qsFolderNewName)
{
    emit SigFolderReName(qsDirID, qsFolderNewName);
}

void KLFileView::FolderDel(std::vector<QString> vFileIDs)
{
    emit SigFolderDel(vFileIDs);
}

void KLFileView::FreshSynButNotShow()
{
    emit SigFreshAllOnly();
}

void KLFileView::SlotShowTransferPanel(bool bShow)
{
    m_taskView->setVisible(bShow);
}

void KLFileView::SlotOpenLocalFile(QString qsPath)
{
    // One file opened once, by the view the engine reports to, even while an
    // older view (an account switch, a test) still lives.
    if (QKLWorkingThreadMgr::instance()->FileView() != this)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(qsPath));
}

void KLFileView::createToolBars()
{
}

// ---------------------------------------------------------------- selection

void KLFileView::GetSelFileIDs(std::vector<QString>& vFileID)
{
    // The ids come from whichever view the current layout shows.
    const QStringList ids
        = m_viewType == ViewFolderIcons ? m_iconView->SelectedIds() : m_detailView->SelectedIds();
    vFileID.assign(ids.cbegin(), ids.cend());
}

void KLFileView::ViewSelectionChanged(QAbstractItemView* view)
{
    if (view != ActiveView())
        return;
    QString text;
    if (ShowsFolder()) {
        // The icon view has one index per item. The detail view's selectedRows(0) gives one per
        // row even though a row has four cells.
        const QModelIndexList rows = m_viewType == ViewFolderIcons
            ? m_iconView->selectionModel()->selectedIndexes()
            : m_detailView->selectionModel()->selectedRows(0);
        FileInfo one;
        // Name, folder flag and length are read from the row's roles for a single selection;
        // several or none pass no record.
        if (rows.size() == 1) {
            one.name = rows.first().data(Qt::DisplayRole).toString();
            one.isDir = rows.first().data(FolderRole).toBool();
            one.length = rows.first().data(LengthRole).toString();
        }
        // The bin and the catalogue pass an empty text.
        text = FileViewTexts::SelectionText(rows.size(), rows.size() == 1 ? &one : nullptr);
    }
    if (m_mainWindow)
        m_mainWindow->SetFileSelInfo(text);
    UpdateToolBarStates();
}

void KLFileView::UpdateToolBarStates()
{
    bool bOneFolder = false;
    int nSelected = 0;
    // One selected row per item: counting them is enough.
    if (m_viewType == ViewFolderIcons) {
        nSelected = m_iconView->selectionModel()->selectedIndexes().size();
        bOneFolder = m_iconView->OneSelectedIsFolder();
    } else {
        nSelected = m_detailView->selectionModel()->selectedRows(0).size();
        bOneFolder = m_detailView->OneSelectedIsFolder();
    }
    const auto states
        = FileViewTexts::ToolBarStates(m_viewType, nSelected, bOneFolder, m_detailModel->rowCount() == 0);
    for (const auto& state : states)
        m_toolBar->SetButtonEnabled(state.first, state.second);
}

// ---------------------------------------------------------------- opening

void KLFileView::OpenItem(QAbstractItemView* view, const QString& qsId)
{
    // Double-clicks from the hidden view, or on a row without an id, are ignored.
    if (view != ActiveView() || qsId.isEmpty())
        return;
    // A catalogue file is downloaded and opened; the bin opens nothing.
    if (m_viewType == ViewHotFiles) {
        DownLoadFiles(true);
        return;
    }
    if (!ShowsFolder())
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    FileInfo info;
    if (!cache.FindById(qsId, info))
        return;
    // A folder opens in place and is added to the history; a file is downloaded and then opened.
    if (info.isDir) {
        cache.AddHistory(qsId);
        ShowFolder(qsId);
    } else {
        DownloadAndOpen(info);
    }
}

void KLFileView::DownloadAndOpen(const FileInfo& info)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // With no default download folder, the user picks one. The picker starts at the last download
    // folder, or at Documents, and a tray tip suggests setting a default.
    QString target = AppSettings::instance().DefaultDownloadDir();
    if (target.isEmpty()) {
        QString start = cache.LastDownloadFolder();
        if (start.isEmpty())
            start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (m_mainWindow)
            m_mainWindow->ShowTrayMessage(
                QStringLiteral("柯朵提示:"), QStringLiteral("“设置”默认下载路径，下载文件更轻松！"));
        target = KLGui::ExistingDirectory(this, QStringLiteral("请选择下载文件的目标文件夹"), start);
    }
    // A cancelled picker queues nothing, but the download panel is still shown.
    if (!target.isEmpty()) {
        cache.SetLastDownloadFolder(target);
        const QString local = SafeLocalPath(target, info.name);
        // A local copy that already exists under the target is opened instead of downloaded again;
        // an id already queued for download is not queued twice.
        if (QFileInfo::exists(local))
            SlotOpenLocalFile(local);
        else if (!TaskQueue::instance().HasDownload(info.id))
            TaskBuilder::QueueDownload(info, target, true);
    }
    m_taskView->SwitchTaskView(QStringLiteral("下载"));
}

// ---------------------------------------------------------------- wait notice

void KLFileView::ShowWaitNotice(const QString& qsText)
{
    // The notice is re-parented to the main window when one is set, otherwise to this view.
    QWidget* host = m_mainWindow ? static_cast<QWidget*>(m_mainWindow) : this;
    QWaitMessageWidget* notice = QWaitMessageWidget::instance();
    notice->setParent(host);
    notice->ShowMessage(qsText);
    notice->show();
    // Painted before the call that follows blocks the window's input.
    host->setUpdatesEnabled(false);
    host->setUpdatesEnabled(true);
    host->repaint();
}

void KLFileView::CloseWaitNotice()
{
    QWaitMessageWidget::instance()->close();
}

// ---------------------------------------------------------------- refresh

void KLFileView::StartFresh()
{
    // A refresh already running makes this a no-op; m_bFreshing is cleared in FreshAll.
    if (m_bFreshing)
        return;
    m_bFreshing = true;
    ShowWaitNotice(QStringLiteral("     刷新中..."));
    // The icon view and the toolbar are disabled during the wait, so no new operation starts on a
    // half-reloaded cache.
    m_iconView->setEnabled(false);
    m_toolBar->setEnabled(false);
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Clearing and reloading happen in one blocking call, so no show in between reads an empty
    // cache.
    KLGui::RunBlocking([&cache] {
        cache.Clear();
        return cache.ReloadAll();
    });
    FileInfo current;
    // A current folder that vanished in the reload falls back to the root.
    if (cache.CurrentFolderId() != kRoot && !cache.FindById(cache.CurrentFolderId(), current))
        cache.SetCurrentFolderId(kRoot);
    // If a SigFreshAll receiver shows a folder, m_nShown grows; otherwise the view shows the
    // current folder itself.
    const int shownBefore = m_nShown;
    FreshAll();
    // The folder tree shows the current folder again; without one, the view does.
    if (m_nShown == shownBefore && ShowsFolder())
        ShowFolder(cache.CurrentFolderId());
    m_iconView->setEnabled(true);
    m_toolBar->setEnabled(true);
    CloseWaitNotice();
}

void KLFileView::FreshAll()
{
    emit SigFreshAll();
    // The flag is cleared only after the signal's receivers ran, so a FreshDir called by them
    // returns early.
    m_bFreshing = false;
}

// ---------------------------------------------------------------- drops

void KLFileView::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags that KLAcceptItemDrag does not take are ignored; the same test runs on enter, move and
    // drop.
    if (!KLAcceptItemDrag(event))
        event->ignore();
}

void KLFileView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!KLAcceptItemDrag(event))
        event->ignore();
}

void KLFileView::dropEvent(QDropEvent* event)
{
    if (!KLAcceptItemDrag(event))
        event->ignore();
}

// ---------------------------------------------------------------- operations
// Remote calls run through KLGui::RunBlocking, all of an operation's calls in
// one wait; rows are named by id and the view re-reads the cache afterwards.

void KLFileView::ShowTray(const QString& qsText)
{
    if (m_mainWindow)
        m_mainWindow->ShowTrayMessage(QStringLiteral("柯朵提示:"), qsText);
}

void KLFileView::RefreshQuota()
{
    if (m_mainWindow)
        m_mainWindow->FreshAll();
}

QString KLFileView::ChooseDownloadTarget()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // Same choice as in DownloadAndOpen; an empty result means the picker was cancelled.
    QString target = AppSettings::instance().DefaultDownloadDir();
    if (target.isEmpty()) {
        QString start = cache.LastDownloadFolder();
        if (start.isEmpty())
            start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        ShowTray(QStringLiteral("“设置”默认下载路径，下载文件更轻松！"));
        target = KLGui::ExistingDirectory(this, QStringLiteral("请选择下载文件的目标文件夹"), start);
    }
    if (!target.isEmpty())
        cache.SetLastDownloadFolder(target);
    return target;
}

void KLFileView::DeleteFiles()
{
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    if (ids.empty() || !ShowsFolder())
        return;
    // Only 确定 in the asking box (type 0) goes on.
    if (KLGui::Confirm(QStringLiteral("是否删除选中文件到回收站?"), 0, this) != 1)
        return;
    ShowWaitNotice(QStringLiteral("     正在删除..."));
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QVector<FileInfo> items;
    for (const QString& id : ids) {
        FileInfo info;
        // Ids missing from the cache are dropped, so results line up with items.
        if (cache.FindById(id, info))
            items.append(info);
    }
    const QVector<int> results = KLGui::RunBlocking([items] {
        QVector<int> out;
        out.reserve(items.size());
        for (const FileInfo& info : items)
            out.append(RemoteOps::Delete(info));
        return out;
    });
    // Only what the service took leaves the tree; a failed item stays.
    std::vector<QString> removed;
    QString lastParent = cache.CurrentFolderId();
    for (int i = 0; i < items.size(); ++i) {
        // lastParent ends as the parent of the last item tried, or as the current folder when
        // nothing was found.
        lastParent = items.at(i).parentId;
        // 0 means the service took the item; only those ids are passed to the folder tree.
        if (results.at(i) == 0)
            removed.push_back(items.at(i).id);
    }
    if (!removed.empty())
        emit SigFolderDel(removed);
    // FreshDir shows the folder again when lastParent is the current folder.
    FreshDir(lastParent);
    // Refilled in one batch from the cache: removing many selected rows one
    // by one costs the selection model a pass each.
    if (!removed.empty() && ShowsFolder() && lastParent != cache.CurrentFolderId())
        ShowFolder(cache.CurrentFolderId());
    CloseWaitNotice();
    UpdateToolBarStates();
}

void KLFileView::DownLoadFiles()
{
    DownLoadFiles(false);
}

void KLFileView::DownLoadFiles(bool bOepn)
{
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    // Only folders and the catalogue download. The target is chosen once for all ids; after a
    // cancel every id is skipped, but the panel still switches.
    if (!ids.empty() && (ShowsFolder() || m_viewType == ViewHotFiles)) {
        const QString target = ChooseDownloadTarget();
        RemoteTreeCache& cache = RemoteTreeCache::instance();
        for (const QString& id : ids) {
            FileInfo info;
            ListItemInfo hot;
            if (target.isEmpty())
                continue;
            // An id missing from the user's tree is looked up in the catalogue, and only while the
            // catalogue is shown.
            if (!cache.FindById(id, info)) {
                // A catalogue entry: queued like a file of the user's own.
                if (m_viewType != ViewHotFiles || !cache.FindHotItem(id, hot))
                    continue;
                info = FileInfo();
                info.id = hot.HotId();
                info.name = hot.HotName();
                info.length = hot.HotSize();
                info.ltime = hot.HotCreateTime();
                // Fetched as the owner's published file, not as one of ours.
                info.ownerUid = hot.HotOwnerUid();
                // In open mode, a catalogue file already queued for download is skipped.
                if (bOepn && TaskQueue::instance().HasDownload(info.id))
                    continue;
            }
            // Folders are always queued whole, even in open mode.
            if (info.isDir) {
                TaskBuilder::QueueDownload(info, target);
            } else if (bOepn) {
                const QString local = SafeLocalPath(target, info.name);
                if (QFileInfo::exists(local))
                    SlotOpenLocalFile(local);
                else
                    TaskBuilder::QueueDownload(info, target, true);
            } else {
                TaskBuilder::QueueDownload(info, target);
            }
        }
    }
    m_taskView->SwitchTaskView(QStringLiteral("下载"));
    UpdateToolBarStates();
}

void KLFileView::ParseDownDirs(QString qsDirID, QString qsRealParentPath)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QStringList children;
    // Each child is queued into qsRealParentPath as it is; QueueDownload handles a child folder's
    // own contents.
    cache.ChildrenOf(qsDirID, children);
    for (const QString& id : children) {
        FileInfo child;
        // Folders recurse through the builder, which makes their local folders.
        if (cache.FindById(id, child))
            TaskBuilder::QueueDownload(child, qsRealParentPath);
    }
}

void KLFileView::UpLoadFiles()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QString start = cache.LastUploadFolder();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A cancelled picker gives no paths; only the upload panel is shown.
    const QStringList paths = KLGui::OpenFileNames(this, QStringLiteral("请选择需要上传的文件"), start);
    const QString folder = cache.CurrentFolderId();
    TaskQueue& queue = TaskQueue::instance();
    for (const QString& path : paths) {
        const QFileInfo local(path);
        // The last upload folder follows the folder of each picked path.
        cache.SetLastUploadFolder(local.absolutePath());
        const QString absolute = local.absoluteFilePath();
        if (queue.HasUpload(absolute)) {
            // A path already queued is skipped with a tray message that depends on whether it is a
            // folder.
            ShowTray(local.isDir() ? QStringLiteral("文件夹已经在上传列表中")
                                   : TaskViewTexts::AlreadyQueuedText());
            continue;
        }
        QStringList skipped;
        // The builder lists entries it did not queue because they were queued already; one tray
        // message covers them.
        TaskBuilder::QueueUpload(absolute, folder, &skipped);
        if (!skipped.isEmpty())
            ShowTray(TaskViewTexts::AlreadyQueuedText());
    }
    m_taskView->SwitchTaskView(QStringLiteral("上传"));
}

bool KLFileView::DueDir(QString qsDirPath, std::vector<QString>& qvDirNames)
{
    // The contents of a local folder whose own entry is queued already (or
    // not needed): each sub-folder and file goes in as the builder queues a
    // dropped folder, below the current folder's path and qvDirNames.
    const QDir dir(qsDirPath);
    // A missing folder returns false; otherwise the result is true even when nothing was queued.
    if (!dir.exists())
        return false;
    TaskQueue& queue = TaskQueue::instance();
    const QString folder = RemoteTreeCache::instance().CurrentFolderId();
    QString remote = RemoteTreeCache::instance().PathOfFolder(folder);
    // The remote path is the current folder's path followed by the folder names, each after a
    // backslash: path P with names [x, y] gives P\x\y.
    for (const QString& name : qvDirNames)
        remote += QLatin1Char('\\') + name;
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
            QDir::DirsFirst | QDir::Name);
    bool bSkipped = false;
    for (const QFileInfo& entry : entries) {
        ActionInfo action;
        action.kind = ActionInfo::Upload;
        action.remotePath = remote;
        if (entry.isDir()) {
            action.isFolder = true;
            action.localPath = entry.fileName();
            action.file.name = entry.fileName();
            action.file.isDir = true;
            queue.Add(action);
            // Pushed before the recursion and popped after it, so the names match the depth and
            // the caller's vector is unchanged on return.
            qvDirNames.push_back(entry.fileName());
            DueDir(entry.filePath(), qvDirNames);
            qvDirNames.pop_back();
        } else if (queue.HasUpload(entry.filePath())) {
            bSkipped = true;
        } else {
            action.localPath = entry.filePath();
            action.file.name = entry.filePath();
            action.file.length = QString::number(entry.size());
            queue.Add(action);
        }
    }
    if (bSkipped)
        ShowTray(TaskViewTexts::AlreadyQueuedText());
    return true;
}

void KLFileView::MoveServerFiles()
{
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    if (ids.empty() || !ShowsFolder())
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QVector<FileInfo> items;
    QSet<QString> folders;
    for (const QString& id : ids) {
        FileInfo info;
        if (!cache.FindById(id, info))
            continue;
        items.append(info);
        if (info.isDir)
            folders.insert(info.id);
    }
    QMoveFileDlg dlg(m_mainWindow ? static_cast<QWidget*>(m_mainWindow) : this, folders);
    // A cancel, or a selection with nothing in the cache, moves nothing.
    if (dlg.Run() != 1 || items.isEmpty()) {
        UpdateToolBarStates();
        return;
    }
    const QString target = dlg.Result();
    ShowWaitNotice(QStringLiteral("     请稍等..."));
    struct Outcome {
        int result;
        FileInfo moved;
    };
    const QVector<Outcome> outcomes = KLGui::RunBlocking([items, target] {
        QVector<Outcome> out;
        out.reserve(items.size());
        for (const FileInfo& info : items) {
            Outcome one { 0, FileInfo() };
            one.result = RemoteOps::Move(info, target, one.moved);
            out.append(one);
        }
        return out;
    });
    for (int i = 0; i < items.size(); ++i)
        ApplyMove(items.at(i), outcomes.at(i).result, outcomes.at(i).moved);
    CloseWaitNotice();
    UpdateToolBarStates();
}

void KLFileView::MoveOneFile(ActionInfo moveAction)
{
    const FileInfo item = moveAction.file;
    const QString target = moveAction.targetFolderId;
    FileInfo moved;
    const int result
        = KLGui::RunBlocking([item, target, &moved] { return RemoteOps::Move(item, target, moved); });
    ApplyMove(item, result, moved);
}

void KLFileView::ApplyMove(const FileInfo& item, int nResult, const FileInfo& moved)
{
    // Result 6 gets a tray message about a same-named file; any other non-zero result is dropped
    // silently.
    if (nResult == 6) {
        ShowTray(QStringLiteral("目标文件夹已经有同名文件!"));
        return;
    }
    if (nResult != 0)
        return;
    const QString current = RemoteTreeCache::instance().CurrentFolderId();
    // The old row leaves the screen only when it was shown in the current folder.
    if (ShowsFolder() && item.parentId == current)
        RemoveItemById(item.id);
    // An item moved into the folder on screen appears through AddFileItem, which applies its own
    // checks.
    if (moved.parentId == current)
        AddFileItem(moved);
    RefreshQuota();
    // Only folders are reported to the folder tree, with the new id and the old and new parents.
    if (m_mainWindow && m_mainWindow->FolderTree() && item.isDir)
        m_mainWindow->FolderTree()->SlotFolderMove(moved.id, item.parentId, moved.parentId);
}

void KLFileView::RemoveRecycleRows(const QStringList& ids)
{
    if (m_viewType != ViewRecycle || ids.isEmpty())
        return;
    // For example, 3 restored entries are removed row by row, while 20 make the bin refill from
    // the cache.
    if (ids.size() < 8) {
        for (const QString& id : ids)
            m_detailModel->RemoveById(id);
        return;
    }
    // Many rows: the cache has forgotten them already; refill in one batch.
    FillRecycleRows();
}

void KLFileView::FillRecycleRows()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    if (m_detailModel->rowCount() > 0)
        m_detailModel->removeRows(0, m_detailModel->rowCount());
    const ListItemMap entries = cache.RecycleItems();
    QList<QStandardItem*> items;
    // Rows follow RecycleIds' order; ids without an entry in the map are skipped.
    for (const QString& id : cache.RecycleIds()) {
        const auto it = entries.constFind(id);
        if (it != entries.constEnd())
            items.append(MakeRecycleItem(*it));
    }
    m_detailModel->AppendFileItems(items);
}

void KLFileView::RestoreRacycleFiles()
{
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    if (ids.empty() || m_viewType != ViewRecycle)
        return;
    ShowWaitNotice(QStringLiteral("     请稍等..."));
    const RecycleEntries entries = recycleEntries(ids);
    const QVector<int> results = runForEach(entries, &RemoteOps::Restore);
    QStringList restored;
    bool bClash = false;
    for (int i = 0; i < entries.size(); ++i) {
        if (results.at(i) == 0)
            restored << entries.at(i).first;
        else if (results.at(i) == 4)
            bClash = true;
    }
    RemoveRecycleRows(restored);
    // The restored records come back with the tree's reload of the cache.
    if (!restored.isEmpty())
        FreshSynButNotShow();
    if (bClash)
        ShowTray(QStringLiteral("文件还原失败,柯朵中已存在相同文件名文件."));
    CloseWaitNotice();
    UpdateToolBarStates();
}

void KLFileView::DeleteRacycleFiles()
{
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    if (ids.empty() || m_viewType != ViewRecycle)
        return;
    if (KLGui::Confirm(QStringLiteral("是否彻底删除文件?此操作不能还原"), 0, this) != 1)
        return;
    ShowWaitNotice(QStringLiteral("     请稍等..."));
    const RecycleEntries entries = recycleEntries(ids);
    const QVector<int> results = runForEach(entries, &RemoteOps::Purge);
    QStringList purged;
    for (int i = 0; i < entries.size(); ++i) {
        // Only entries the service purged (result 0) leave the bin's rows.
        if (results.at(i) == 0)
            purged << entries.at(i).first;
    }
    RemoveRecycleRows(purged);
    CloseWaitNotice();
    RefreshQuota();
    UpdateToolBarStates();
}

void KLFileView::ClearAllDiskRacyFiles()
{
    if (KLGui::Confirm(QStringLiteral("确认要永久删除回收站文件？"), 0, this) != 1)
        return;
    const int result = KLGui::RunBlocking([] { return RemoteOps::EmptyRecycle(); });
    // Rows are cleared only on success and while the bin is still shown; the clear button is
    // disabled in every case.
    if (result == 0 && m_viewType == ViewRecycle && m_detailModel->rowCount() > 0)
        m_detailModel->removeRows(0, m_detailModel->rowCount());
    RefreshQuota();
    UpdateToolBarStates();
    m_toolBar->SetButtonEnabled(QStringLiteral("清空回收站"), false);
}

// ---------------------------------------------------------------- from the item views

void KLFileView::CreateFolderHere()
{
    if (!ShowsFolder())
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    const QString parent = cache.CurrentFolderId();
    QSet<QString> taken;
    QStringList children;
    cache.ChildrenOf(parent, children);
    // The names already used in the current folder are passed to NewFolderName.
    for (const QString& id : children) {
        FileInfo info;
        if (cache.FindById(id, info))
            taken.insert(info.name);
    }
    const QString name = FileOpsRules::NewFolderName(taken);
    FileInfo created;
    const int result = KLGui::RunBlocking(
        [name, parent, &created] { return RemoteOps::CreateFolder(name, parent, created); });
    // A failed creation adds nothing and shows no message.
    if (result != 0)
        return;
    emit SigFolderAdd(created.id, parent);
    // AddFileItem puts the new row into whichever model the current layout shows.
    AddFileItem(created);
}

void KLFileView::FinishRename(const QString& qsId, const QString& qsOldName)
{
    // The model of the current layout holds the edited item.
    KLFileItemModel* model = m_viewType == ViewFolderIcons ? m_iconModel : m_detailModel;
    KLFileItem* item = model->ItemById(qsId);
    if (!item)
        return;
    // The typed text is normalised by EditedName before it is compared.
    const QString name = FileOpsRules::EditedName(item->text());
    FileInfo info;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // An unchanged name, or a record gone from the cache, just puts the old text back.
    if (name == qsOldName || !cache.FindById(qsId, info)) {
        item->setText(qsOldName);
        return;
    }
    const int result = KLGui::RunBlocking([info, name] { return RemoteOps::Rename(info, name); });
    // Named again by id: the wait let queued reports change the rows.
    item = model->ItemById(qsId);
    if (result != 0) {
        if (item)
            item->setText(qsOldName);
        QAbstractItemView* view = ActiveView();
        // The view is disabled while the message box is up.
        view->setEnabled(false);
        KLGui::Confirm(QStringLiteral("相同文件名或者名称不合法"), 1, this);
        view->setEnabled(true);
        return;
    }
    if (info.isDir)
        FolderReName(qsId, name);
    // The row takes the cache's record; if the cache has no record, the row keeps the typed text.
    if (item && cache.FindById(qsId, info)) {
        item->SetRecord(info, IconOf(info));
        model->RowChanged(item->row());
    }
}

bool KLFileView::AcceptsLocalDrop(QAbstractItemView* view) const
{
    // The icon view always takes local drops; the detail view takes them only in the folder list.
    if (view == m_iconView)
        return true;
    return view == m_detailView && m_viewType == ViewFolderList;
}

void KLFileView::DropLocalUrls(const QList<QUrl>& urls, bool bSkipQueued)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    const QString folder = cache.CurrentFolderId();
    TaskQueue& queue = TaskQueue::instance();
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        const QFileInfo local(path);
        if (local.isDir()) {
            // Folders always go through the builder. A file already queued is either skipped with
            // a tray message or, when bSkipQueued is false, queued again.
            TaskBuilder::QueueUpload(local.absoluteFilePath(), folder);
        } else if (local.isFile()) {
            if (queue.HasUpload(local.absoluteFilePath())) {
                if (bSkipQueued) {
                    ShowTray(TaskViewTexts::AlreadyQueuedText());
                    continue;
                }
                // The icon view queues a file dropped again once more.
                ActionInfo action;
                action.kind = ActionInfo::Upload;
                action.localPath = local.absoluteFilePath();
                action.file.name = action.localPath;
                action.file.length = QString::number(local.size());
                action.file.parentId = folder;
                // The remote path is the current folder's path, the same one the builder gets
                // through the folder id.
                action.remotePath = cache.PathOfFolder(folder);
                queue.Add(action);
            } else {
                TaskBuilder::QueueUpload(local.absoluteFilePath(), folder);
            }
        }
    }
    m_taskView->SwitchTaskView(QStringLiteral("上传"));
}

// ---------------------------------------------------------------- the catalogue

KLHotFileCtrlLabel* KLFileView::HotSaveLabel(const QString& qsId) const
{
    // The save link lives as an index widget in column 4 of the row with this id; outside the
    // catalogue there is none.
    KLFileItem* item = m_detailModel->ItemById(qsId);
    if (!item || m_viewType != ViewHotFiles)
        return nullptr;
    return qobject_cast<KLHotFileCtrlLabel*>(m_detailView->indexWidget(m_detailModel->index(item->row(), 4)));
}

int KLFileView::SaveHotFile(const QString& qsId)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    ListItemInfo hot;
    // -1 means the id is not in the loaded catalogue page.
    if (!cache.FindHotItem(qsId, hot))
        return -1;
    QString fileId = hot.HotId();
    QString name = hot.HotName();
    const int result = KLGui::RunBlocking(
        [&fileId, &name] { return KLApiClient::instance().SaveFileToMyBox(fileId, name); });
    if (result == 0) {
        FileInfo saved;
        saved.id = fileId;
        saved.name = name;
        saved.parentId = kRoot;
        saved.length = hot.HotSize();
        saved.ltime = hot.HotCreateTime();
        // On success, the saved file goes into the cache under the root.
        cache.AddItem(saved.id, saved.parentId, saved);
    }
    return result;
}

int KLFileView::SaveHotRow(const QString& qsId)
{
    ShowWaitNotice(QStringLiteral("     正在保存..."));
    const int result = SaveHotFile(qsId);
    // Result 4 is not reported as a failure here; other non-zero results change the notice's text.
    if (result != 0 && result != 4)
        QWaitMessageWidget::instance()->ShowMessage(QStringLiteral("保存失败,请重试"));
    RefreshQuota();
    CloseWaitNotice();
    return result;
}

void KLFileView::SaveHotFiles()
{
    if (m_viewType != ViewHotFiles)
        return;
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    for (const QString& id : ids) {
        // Each result is turned into text for that row's save link, if one is shown.
        const QString mark = KLHotFileCtrlLabel::ResultText(SaveHotFile(id));
        if (KLHotFileCtrlLabel* label = HotSaveLabel(id))
            label->setText(mark);
    }
    if (!ids.empty())
        RefreshQuota();
}

void KLFileView::FillHotRows()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    if (m_detailModel->rowCount() > 0)
        m_detailModel->removeRows(0, m_detailModel->rowCount());
    const ListItemMap entries = cache.HotItems();
    QList<QStandardItem*> items;
    QStringList ids;
    for (const QString& id : cache.HotIds()) {
        const auto it = entries.constFind(id);
        if (it == entries.constEnd())
            continue;
        FileInfo info;
        info.id = it->HotId();
        info.name = it->HotName();
        info.length = it->HotSize();
        info.ltime = it->HotCreateTime();
        info.ownerUid = it->HotOwnerUid();
        items.append(MakeItem(std::move(info)));
        ids << it->HotId();
    }
    m_detailModel->AppendFileItems(items);
    // The count and the save link have cells of their own.
    for (int row = 0; row < ids.size(); ++row) {
        const ListItemInfo& entry = entries[ids[row]];
        // The count (column 2) and the save cell (column 4) get items of their own, so the model
        // does not fill them from column 0.
        m_detailModel->setItem(row, 2, new QStandardItem(entry.HotCount()));
        m_detailModel->setItem(row, 4, new QStandardItem());
        const QModelIndex cell = m_detailModel->index(row, 4);
        m_detailView->setIndexWidget(cell, new KLHotFileCtrlLabel(ids[row], cell, this));
    }
}

void KLFileView::ShowHotPage(const QString& qsCateID, int nPage)
{
    if (m_viewType != ViewHotFiles)
        return;
    ShowWaitNotice(QStringLiteral("     请稍等..."));
    if (m_detailModel->rowCount() > 0)
        m_detailModel->removeRows(0, m_detailModel->rowCount());
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    int total = 0;
    // The total is not used here; the page bar keeps the paging set when the category loaded.
    KLGui::RunBlocking([&] { return cache.LoadHotPage(nPage, kHotPageSize, qsCateID, total); });
    // Queued work ran during the wait: the rows go in only if the catalogue is still shown.
    if (m_viewType == ViewHotFiles) {
        FillHotRows();
        ViewSelectionChanged(m_detailView);
    }
    CloseWaitNotice();
}

void KLFileView::LoadHotFilesWithCate(QString qsCateID)
{
    if (m_viewType != ViewHotFiles)
        return;
    ShowWaitNotice(QStringLiteral("     请稍等..."));
    if (m_detailModel->rowCount() > 0)
        m_detailModel->removeRows(0, m_detailModel->rowCount());
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    int total = 0;
    // A new category starts at page 1; its total resets the page bar.
    KLGui::RunBlocking([&] { return cache.LoadHotPage(1, kHotPageSize, qsCateID, total); });
    if (m_viewType == ViewHotFiles) {
        m_hotPageBar->Clear();
        m_hotPageBar->SetPageInfo(qsCateID, total, kHotPageSize);
        FillHotRows();
        ViewSelectionChanged(m_detailView);
    }
    CloseWaitNotice();
}

void KLFileView::ShareFile()
{
    std::vector<QString> ids;
    GetSelFileIDs(ids);
    FileInfo info;
    // Only a single selected file in a folder can be shared; folders cannot.
    if (!ShowsFolder() || ids.size() != 1 || !RemoteTreeCache::instance().FindById(ids.front(), info)
        || info.isDir)
        return;
    ShowWaitNotice(QStringLiteral("     请稍等..."));
    QString link;
    const QString id = info.id;
    const int result
        = KLGui::RunBlocking([id, &link] { return KLApiClient::instance().ShareFile(id, link); });
    CloseWaitNotice();
    if (result != 0)
        return;
    info.shareLink = link;
    // The link is stored in the cache's record before the share dialog shows it.
    RemoteTreeCache::instance().AddItem(info.id, info.parentId, info);
    KLShareFileDlg dialog(info, m_mainWindow ? static_cast<QWidget*>(m_mainWindow) : this);
    dialog.exec();
}
