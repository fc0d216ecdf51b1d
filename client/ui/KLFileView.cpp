#include "KLFileView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QMutexLocker>
#include <QPixmap>
#include <QSplitter>
#include <QStandardPaths>
#include <QUrl>

#include "AppSettings.h"
#include "KLGuiSupport.h"
#include "KLItemViewSupport.h"
#include "KLListView.h"
#include "KLLook.h"
#include "KLMyMainWindow.h"
#include "KLTaskViewWidget.h"
#include "KLTreeView.h"
#include "LocalNames.h"
#include "QKLToolBarWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QToolBarWidgetTop.h"
#include "QWaitMessageWidget.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"

namespace {

QString& FileExtPathOverride()
{
    static QString path;
    return path;
}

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

    LoadFileTypeIconName();
    SetListFileHeader();
    ArrangeViews();
    setAcceptDrops(true);

    QKLWorkingThreadMgr* manager = QKLWorkingThreadMgr::instance();
    manager->SetFileView(this);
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
    auto it = m_icons.find(qsPath);
    if (it == m_icons.end()) {
        // The file-type pictures are small; the icon view asks for 32 px.
        const QPixmap picture(qsPath);
        QIcon icon(picture);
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
    const QStringView ext = dot < 0 ? QStringView(info.name) : QStringView(info.name).mid(dot + 1);
    for (const auto& known : qAsConst(m_extIcons)) {
        if (known.first == ext)
            return known.second;
    }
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
    info.parentId = item.RecycleFolderId();
    info.isDir = item.RecycleIsFolder();
    info.length = item.RecycleSize();
    info.ltime = item.RecycleDeleteTime();
    return MakeItem(std::move(info));
}

void KLFileView::RemoveItemById(const QString& qsId)
{
    m_detailModel->RemoveById(qsId);
    m_iconModel->RemoveById(qsId);
}

void KLFileView::ClearIconModel()
{
    if (m_iconModel->rowCount() > 0)
        m_iconModel->clear();
}

void KLFileView::SetListFileHeader()
{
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
    const int widths[] = { 300, 80, 80, 170, 70 };
    for (int i = 0; i < 5; ++i)
        m_detailView->setColumnWidth(i, widths[i]);
}

// ---------------------------------------------------------------- icon table and texts

void KLFileView::LoadFileTypeIconName()
{
    m_iconTable.Load(FileExtPath());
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
    m_splitter->insertWidget(0, shown);
    m_splitter->insertWidget(1, m_taskView);
    m_splitter->setStretchFactor(0, 8);
    m_splitter->setStretchFactor(1, 2);
    shown->show();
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
    cache.SetCurrentFolderId(qsDirID);
    ++m_nShown;

    FileInfo folder;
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
        if (cache.FindById(children.at(i), info))
            items.append(MakeItem(std::move(info)));
    }

    if (m_viewType == ViewFolderIcons) {
        if (m_detailModel->rowCount() > 0)
            m_detailModel->removeRows(0, m_detailModel->rowCount());
        ClearIconModel();
        // One insertion for the whole folder.
        m_iconModel->AppendFileItems(items);
    } else {
        ClearIconModel();
        SetListFileHeader();
        m_detailModel->AppendFileItems(items);
    }
    emit SigFolderPathShow(path);
    ViewSelectionChanged(ActiveView());
}

void KLFileView::ShowRecycleBin()
{
    m_viewType = ViewRecycle;
    ArrangeViews();
    m_viewBar->SetFolderControlsVisible(false);
    m_viewBar->SetPathText(QStringLiteral("    回收站"));
    m_toolBar->ShowRecycleButtons();
    ClearIconModel();
    SetRacycleFileHeader();

    RemoteTreeCache& cache = RemoteTreeCache::instance();
    KLGui::RunBlocking([&cache] { return cache.LoadRecyclePage(1, 5000); });
    // Queued work ran during the wait: the rows go in only if the bin is still shown.
    if (m_viewType == ViewRecycle) {
        const ListItemMap entries = cache.RecycleItems();
        QList<QStandardItem*> items;
        for (const QString& id : cache.RecycleIds()) {
            const auto it = entries.constFind(id);
            if (it != entries.constEnd())
                items.append(MakeRecycleItem(*it));
        }
        m_detailModel->AppendFileItems(items);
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
    LoadHotFilesWithCate(kRoot);
}

void KLFileView::SlotFolderClick(QString qsFloderID)
{
    if (qsFloderID == kHotNode) {
        ShowHotFiles();
    } else if (qsFloderID == kRecycleNode) {
        ShowRecycleBin();
    } else {
        ShowFolderBars();
        RemoteTreeCache::instance().ResetHistory(
            qsFloderID == kRoot ? QStringList { kRoot } : QStringList { kRoot, qsFloderID });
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
    const int at = history.indexOf(cache.CurrentFolderId());
    if (at >= 0 && at + 1 < history.size())
        ShowFolder(history.at(at + 1));
}

void KLFileView::ChangeShowType(int nType)
{
    if ((nType != ViewFolderList && nType != ViewFolderIcons) || m_viewType == nType)
        return;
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
        if (m_iconModel->ItemByName(fileInfo.name) || m_iconModel->ItemById(fileInfo.id))
            return;
        m_iconModel->appendRow(MakeItem(fileInfo));
        return;
    }
    if (KLFileItem* shown = m_detailModel->ItemById(fileInfo.id)) {
        // Shown already (the folder was filled from the cache after the
        // worker stored the record): one row, brought up to date.
        shown->SetRecord(fileInfo, IconOf(fileInfo));
        m_detailModel->RowChanged(shown->row());
        return;
    }
    m_detailModel->appendRow(MakeItem(fileInfo));
}

void KLFileView::DelFileItem(FileInfo fileInfo)
{
    if (ShowsFolder())
        RemoveItemById(fileInfo.id);
}

void KLFileView::FreshDir(QString qsDirID)
{
    if (m_mainWindow)
        m_mainWindow->FreshAll();
    // A refresh running now reloads the cache and shows the folder after it.
    if (m_bFreshing)
        return;
    QMutexLocker lock(&m_freshLock);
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
        const QModelIndexList rows = m_viewType == ViewFolderIcons
            ? m_iconView->selectionModel()->selectedIndexes()
            : m_detailView->selectionModel()->selectedRows(0);
        FileInfo one;
        if (rows.size() == 1) {
            one.name = rows.first().data(Qt::DisplayRole).toString();
            one.isDir = rows.first().data(FolderRole).toBool();
            one.length = rows.first().data(LengthRole).toString();
        }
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
    // Hot files are opened by the catalogue; the bin opens nothing.
    if (view != ActiveView() || !ShowsFolder() || qsId.isEmpty())
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    FileInfo info;
    if (!cache.FindById(qsId, info))
        return;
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
    if (!target.isEmpty()) {
        cache.SetLastDownloadFolder(target);
        const QString local = SafeLocalPath(target, info.name);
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
    if (m_bFreshing)
        return;
    m_bFreshing = true;
    ShowWaitNotice(QStringLiteral("     刷新中..."));
    m_iconView->setEnabled(false);
    m_toolBar->setEnabled(false);
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    KLGui::RunBlocking([&cache] {
        cache.Clear();
        return cache.ReloadAll();
    });
    FileInfo current;
    if (cache.CurrentFolderId() != kRoot && !cache.FindById(cache.CurrentFolderId(), current))
        cache.SetCurrentFolderId(kRoot);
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
    m_bFreshing = false;
}

// ---------------------------------------------------------------- drops

void KLFileView::dragEnterEvent(QDragEnterEvent* event)
{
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
// Deleting, transfers, moving, sharing, saving, the recycle-bin actions and
// the catalogue come with the file operations.

void KLFileView::DeleteFiles()
{
}

void KLFileView::DownLoadFiles()
{
}

void KLFileView::DownLoadFiles(bool)
{
}

void KLFileView::SaveHotFiles()
{
}

void KLFileView::MoveServerFiles()
{
}

void KLFileView::UpLoadFiles()
{
}

void KLFileView::ShareFile()
{
}

void KLFileView::RestoreRacycleFiles()
{
}

void KLFileView::DeleteRacycleFiles()
{
}

void KLFileView::ClearAllDiskRacyFiles()
{
}

void KLFileView::LoadHotFilesWithCate(QString)
{
}

void KLFileView::ParseDownDirs(QString, QString)
{
}

bool KLFileView::DueDir(QString, std::vector<QString>&)
{
    return false;
}

void KLFileView::MoveOneFile(ActionInfo)
{
}
