#pragma once

#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

#include <vector>

#include "ActionInfo.h"
#include "FileInfo.h"
#include "FileViewTexts.h"
#include "KLFileItemModel.h"

class HotFileCtrlDelegate;
class KLHotFileCtrlLabel;
class KLHotFilePageWidget;
class KLListView;
class KLMyMainWindow;
class KLTaskViewWidget;
class KLTreeView;
class QAbstractItemDelegate;
class QAbstractItemView;
class QKLToolBarWidget;
class QSplitter;
class QStandardItem;
class QStandardItemModel;
class QUrl;
class QToolBarWidgetTop;
struct ListItemInfo;

// The right-hand pane of the main window: one remote folder (as a detail
// list or as large icons), the recycle bin or the hot files, with the view
// bar, the toolbar and the task pane. Everything it shows comes from the
// remote tree cache; workers report changes through the engine's queued
// signals. Rows of both models carry the remote id in Qt::UserRole + 1 and
// are found through hashes by id (and, in the icon model, by name), never by
// scanning. GUI thread only.
class KLFileView : public QWidget {
    Q_OBJECT
public:
    // Roles of each row's first item (KLFileRoles): the selection's texts
    // and states come from the rows, not from the cache.
    static constexpr int IdRole = KLFileRoles::Id;
    static constexpr int FolderRole = KLFileRoles::Folder;
    static constexpr int LengthRole = KLFileRoles::Length;

    // Registers with the working thread manager, which then delivers its
    // signals to the slots below.
    explicit KLFileView(QWidget* parent = nullptr);
    ~KLFileView() override;

    // Where views made from now on read "FileExt.xml"; empty: "iconXml/"
    // beside the program.
    static void SetFileExtPath(const QString& qsPath);
    static QString FileExtPath();

    // The main window calls it on maximise and restore: a folder is shown
    // again in the current view type.
    void ReShowCurrent();

    // Called by the item views.
    void ViewSelectionChanged(QAbstractItemView* view);
    // A double click on the item of that id in one of the views.
    void OpenItem(QAbstractItemView* view, const QString& qsId);
    // Recomputes the toolbar's enabled buttons from the selection.
    void UpdateToolBarStates();
    // The wait notice over the main window (over the view without one).
    void ShowWaitNotice(const QString& qsText);
    void CloseWaitNotice();

    // Column 0 of the detail row / the icon item of an id; null when not shown.
    KLFileItem* DetailItem(const QString& qsId) const { return m_detailModel->ItemById(qsId); }
    KLFileItem* IconItem(const QString& qsId) const { return m_iconModel->ItemById(qsId); }
    // Removes the id's row from both models when shown.
    void RemoveItemById(const QString& qsId);

    // Called by the item views: a new folder in the shown folder, the
    // end of an in-place rename (qsOldName: the name before the edit, the
    // item holds the edited text), and local files dropped on a view.
    void CreateFolderHere();
    void FinishRename(const QString& qsId, const QString& qsOldName);
    // Whether the view takes local files ("text/uri-list") dropped on it.
    bool AcceptsLocalDrop(QAbstractItemView* view) const;
    // Queues the dropped URLs into the current folder; the detail view
    // skips paths already queued (bSkipQueued) and says so.
    void DropLocalUrls(const QList<QUrl>& urls, bool bSkipQueued);

    KLTreeView* DetailView() const { return m_detailView; }
    KLListView* IconView() const { return m_iconView; }
    QStandardItemModel* DetailModel() const { return m_detailModel; }
    QStandardItemModel* IconModel() const { return m_iconModel; }
    QToolBarWidgetTop* ViewBar() const { return m_viewBar; }
    QKLToolBarWidget* ToolBar() const { return m_toolBar; }
    KLTaskViewWidget* TaskView() const { return m_taskView; }
    KLMyMainWindow* MainWidget() const { return m_mainWindow; }

    // The catalogue: loads page nPage (of 50 entries) of a category into the
    // rows, keeping the page bar as it is.
    void ShowHotPage(const QString& qsCateID, int nPage);
    // Saves one loaded catalogue file into the user's root with the wait
    // notice; returns the service's result.
    int SaveHotRow(const QString& qsId);
    KLHotFilePageWidget* HotPageBar() const { return m_hotPageBar; }
    // The save link of a shown catalogue row, or null.
    KLHotFileCtrlLabel* HotSaveLabel(const QString& qsId) const;
    static constexpr int kHotPageSize = 50;

signals:
    void SigFolderAdd(QString qsDirName, QString qsDirID);
    void SigFolderDel(std::vector<QString> vFolderIds);
    void SigFolderReName(QString qsDirID, QString qsNewName);
    void SigFreshAll();
    void SigFreshAllOnly();
    void SigFolderPathShow(QString qsFolderPath);

public slots:
    void AddFileItem(FileInfo fileInfo);
    // A record the view must drop (moved away, replaced by an upload).
    void DelFileItem(FileInfo fileInfo);
    void SetMainWidget(KLMyMainWindow* MainWidget);
    void SlotFolderClick(QString qsFloderID);
    void FreshDir(QString qsDirID);
    void ParseDownDirs(QString qsDirID, QString qsRealParentPath);
    bool DueDir(QString qsDirPath, std::vector<QString>& qvDirNames);
    void createToolBars();
    void FolderAdd(QString qsDirName, QString qsDirID);
    void FolderReName(QString qsDirID, QString qsFolderNewName);
    void FolderDel(std::vector<QString> vFileIDs);
    // The selected ids of the shown view, ordered by id text.
    void GetSelFileIDs(std::vector<QString>& vFileID);
    QString GetFileIconName(const QString& qsFileName) const;
    QString GetFileType(const QString& qsFileName) const;
    QString GetFileToolTips(const FileInfo& fileInfo) const;
    void LoadFileTypeIconName();
    void ClickFolder(QString qsFloderID);
    void SetHotFileHeader();
    void SetListFileHeader();
    void SetRacycleFileHeader();
    void SetViewType(ViewShowType viewType) { m_viewType = viewType; }
    ViewShowType GetViewType() const { return m_viewType; }
    void SetSynFileViewType(ViewShowType viewType) { m_synViewType = viewType; }
    ViewShowType GetSynFileViewType() const { return m_synViewType; }
    void FreshSynButNotShow();
    void MoveOneFile(ActionInfo moveAction);
    void SelectAllItems();
    void PreDir();
    void BackDir();
    void ChangeShowType(int nType);

    // The user operations behind the toolbar and the menus.
    void DeleteFiles();
    void DownLoadFiles();
    void DownLoadFiles(bool bOepn);
    void SaveHotFiles();
    void MoveServerFiles();
    void UpLoadFiles();
    void FreshAll();
    void ShareFile();
    void StartFresh();
    void RestoreRacycleFiles();
    void DeleteRacycleFiles();
    void ClearAllDiskRacyFiles();
    void LoadHotFilesWithCate(QString qsCateID);

    // From the working thread manager.
    void SlotShowTransferPanel(bool bShow);
    void SlotOpenLocalFile(QString qsPath);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shows the folder in the current view type (1 or 2) and makes it current.
    void ShowFolder(const QString& qsDirID);
    void ShowRecycleBin();
    void ShowHotFiles();
    // Puts the view of the current type into the splitter and hides the other.
    void ArrangeViews();
    void ShowFolderBars();
    KLFileItem* MakeItem(FileInfo info);
    KLFileItem* MakeRecycleItem(const ListItemInfo& item);
    void ClearIconModel();
    // The icon of a resource path, made once.
    const QIcon& IconFor(const QString& qsPath);
    // The icon of a record: the folder icon, or its extension's.
    const QIcon& IconOf(const FileInfo& info);
    // Queues the download of one file and opens it when done; an existing
    // local copy is opened at once.
    void DownloadAndOpen(const FileInfo& info);
    // A tray balloon titled "柯朵提示:" (the in-window notice without a tray).
    void ShowTray(const QString& qsText);
    void RefreshQuota();
    // The default download folder, or the one the user picks; empty when cancelled.
    QString ChooseDownloadTarget();
    // Shows the outcome of one move (already applied to the cache).
    void ApplyMove(const FileInfo& item, int nResult, const FileInfo& moved);
    // Rows of the shown recycle bin: the entries of those ids go.
    void RemoveRecycleRows(const QStringList& ids);
    // The shown bin's rows from the cache's recycle list, in one insertion.
    void FillRecycleRows();
    // The shown catalogue's rows from the cache's hot list, with their save links.
    void FillHotRows();
    // Saves one catalogue file into "0" (no notice); the record joins the cache.
    int SaveHotFile(const QString& qsId);
    bool ShowsFolder() const { return m_viewType == ViewFolderList || m_viewType == ViewFolderIcons; }
    QAbstractItemView* ActiveView() const;

    KLMyMainWindow* m_mainWindow = nullptr;
    KLFileItemModel* m_detailModel = nullptr;
    KLFileItemModel* m_iconModel = nullptr;
    KLTreeView* m_detailView = nullptr;
    KLListView* m_iconView = nullptr;
    QToolBarWidgetTop* m_viewBar = nullptr;
    QKLToolBarWidget* m_toolBar = nullptr;
    KLTaskViewWidget* m_taskView = nullptr;
    QSplitter* m_splitter = nullptr;
    KLHotFilePageWidget* m_hotPageBar = nullptr;
    HotFileCtrlDelegate* m_hotDelegate = nullptr;
    QAbstractItemDelegate* m_plainDelegate = nullptr;
    ViewShowType m_viewType = ViewFolderList;
    ViewShowType m_synViewType = ViewFolderList;
    FileIconTable m_iconTable;
    QHash<QString, QIcon> m_icons;
    QVector<QPair<QString, QIcon>> m_extIcons;
    bool m_bFreshing = false;
    // Counts folder showings, so a refresh knows whether the tree showed one.
    int m_nShown = 0;
    QMutex m_freshLock;
};
