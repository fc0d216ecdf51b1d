/*
 * Shows the remote folder hierarchy as a tree with a root item and two fixed nodes, and turns
 * presses and menu choices into navigation and remote folder operations. RebuildFrom replaces
 * every item from a folder map and refills two hashes, id to item and item to record. The add,
 * delete, rename and move slots then patch items and both hashes together so they stay in step.
 * The current item is remembered as an id, because items are deleted by rebuilds and removals.
 * While FreshAllOnly reloads the cache, m_bReloading makes FreshAll and SlotFolderAdd defer or
 * skip their work.
 */
#include "KLFolderTree.h"

#include <QAction>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QStandardPaths>
#include <QVector>

#include "AppSettings.h"
#include "FileOpsRules.h"
#include "KLFileView.h"
#include "KLGuiSupport.h"
#include "KLLook.h"
#include "KLMyMainWindow.h"
#include "KLTaskViewWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QMoveFileDlg.h"
#include "QWaitMessageWidget.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"

namespace {

// The root's id: ItemOf maps it straight to m_root, and RebuildFrom never treats a map entry with
// this key as a child.
const QString kRootId = QStringLiteral("0");
const QString kRootText = QStringLiteral("我的柯朵");
// This text and the next double as the fixed nodes' pseudo ids, sent by FolderClick and accepted
// by SelectFolder, so changing them changes what receivers get.
const QString kRecycleText = QStringLiteral("回收站");
const QString kHotFilesText = QStringLiteral("热门文件");

QString TreeStyle()
{
    return QStringLiteral(
               "QTreeWidget{border-image:url(:/KeldoPCLit/image/mainWindow/FolderArea.png);border:0px;"
               "show-decoration-selected:0}"
               "QTreeView::branch,QTreeView::branch:selected{background:transparent}"
               "QTreeView::branch:has-children:closed{border-image:none;"
               "image:url(:/KeldoPCLit/image/DropOpen.PNG)}"
               "QTreeView::branch:has-children:open{border-image:none;"
               "image:url(:/KeldoPCLit/image/DropDown.png)}"
               "QTreeView::item{color:black}"
               "QTreeView::item:hover{border-image:url(:/KeldoPCLit/image/mainWindow/FolderItemhover.png)}"
               "QTreeView::item:selected{border-image:url(:/KeldoPCLit/image/mainWindow/FolderItemSel.png);"
               "color:black}")
        + KLScrollBarStyle();
}

} // namespace

KLFolderTree::KLFolderTree(QWidget* parent)
    : QTreeWidget(parent)
{
    KLInitResources();
    m_folderIcon = QIcon(QStringLiteral(":/KeldoPCLit/image/folder_yellow.png"));
    m_hotFilesIcon = QIcon(QStringLiteral(":/KeldoPCLit/image/HotFilesIcon.png"));
    m_recycleIcon = QIcon(QStringLiteral(":/KeldoPCLit/image/RacycleIcon.png"));

    setFont(QFont(KLUiFontFamily(), 9, QFont::Normal));
    setColumnCount(1);
    setColumnWidth(0, 100);
    setHeaderHidden(true);
    // The column grows to its longest text instead of stretching, so deep or long names bring up
    // the horizontal scroll bar rather than being cut off.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setIconSize(QSize(20, 20));
    setFocusPolicy(Qt::NoFocus);
    setAlternatingRowColors(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Only Slot_MenuFolderReName edits, by setting ItemIsEditable just for its editItem call.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    // The menu is shown on the press itself; a second one on the release
    // would only get in its way.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // A press already expands; a double click only navigates.
    setExpandsOnDoubleClick(false);
    setStyleSheet(TreeStyle());

    // The fixed items only: the cache is filled, and read, once signed in.
    RebuildFrom(FileInfoMap());
    QKLWorkingThreadMgr::instance()->SetFolderTree(this);
}

KLFolderTree::~KLFolderTree() = default;

void KLFolderTree::set(KLMyMainWindow* pMainWindow)
{
    m_mainWindow = pMainWindow;
}

KLMyMainWindow* KLFolderTree::MainWindow() const
{
    return m_mainWindow;
}

QMenu* KLFolderTree::ContextMenu() const
{
    return m_menu;
}

// A null item gives an empty id; the fixed nodes give their texts.
QString KLFolderTree::IdOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, IdRole).toString() : QString();
}

// The fixed nodes' pseudo ids are not in m_idItems, so they give null here; SelectFolder checks
// them first.
QTreeWidgetItem* KLFolderTree::ItemOf(const QString& qsId) const
{
    return qsId == kRootId ? m_root : m_idItems.value(qsId);
}

// Only folder items have a record (not the root or the fixed nodes), so a false result is what
// stops menu actions on those. The const_cast only matches the hash's key type.
bool KLFolderTree::RecordOf(const QTreeWidgetItem* item, FileInfo& info) const
{
    const auto it = m_itemRecords.constFind(const_cast<QTreeWidgetItem*>(item));
    if (it == m_itemRecords.constEnd())
        return false;
    info = *it;
    return true;
}

bool KLFolderTree::IsFixed(const QTreeWidgetItem* item) const
{
    return item && (item == m_root || item == m_recycle || item == m_hotFiles);
}

// Walks up from item through its parents; true also when item is top itself, so moving a folder
// onto itself counts as moving it below itself.
bool KLFolderTree::IsInSubtree(const QTreeWidgetItem* item, const QTreeWidgetItem* top) const
{
    for (const QTreeWidgetItem* cur = item; cur; cur = cur->parent()) {
        if (cur == top)
            return true;
    }
    return false;
}

// The item has no owner yet; the caller adds it to the tree.
QTreeWidgetItem* KLFolderTree::MakeItem(const QString& qsText, const QString& qsId, const QIcon& icon) const
{
    auto* item = new QTreeWidgetItem(QStringList { qsText });
    item->setIcon(0, icon);
    item->setData(0, IdRole, qsId);
    return item;
}

void KLFolderTree::RebuildTree()
{
    FileInfoMap folders;
    RemoteTreeCache::instance().AllFolders(folders);
    RebuildFrom(folders);
}

// Updates are restored to their previous state rather than forced on, so a caller that had them
// off keeps them off.
void KLFolderTree::RebuildFrom(const FileInfoMap& folders)
{
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    // The hashes are emptied before clear() deletes the items, so no stale pointer outlives it.
    m_idItems.clear();
    m_itemRecords.clear();
    clear();

    m_root = MakeItem(kRootText, kRootId, m_folderIcon);
    // The fixed nodes store their texts under IdRole as pseudo ids.
    m_recycle = MakeItem(kRecycleText, kRecycleText, m_recycleIcon);
    m_hotFiles = MakeItem(kHotFilesText, kHotFilesText, m_hotFilesIcon);

    // Placing folders by repeated passes until none is left costs a pass per
    // level and never ends on a parent that is missing or a cycle. Instead:
    // children by parent, then one walk down from the root. Each folder has
    // one parent, so the walk meets it at most once, and whatever the walk
    // does not reach (a missing parent, a cycle) is simply not shown.
    QHash<QString, QVector<const FileInfo*>> children;
    children.reserve(folders.size());
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        // Example: A under "0", B under A, C under a missing X gives children {"0":[A], "A":[B],
        // "X":[C]}.
        if (it.key() != kRootId)
            children[it->parentId].append(&*it);
    }
    m_idItems.reserve(folders.size());
    m_itemRecords.reserve(folders.size());
    // The subtree is built while detached from the view, so no row is laid
    // out or announced one by one.
    QVector<QPair<QString, QTreeWidgetItem*>> pending;
    pending.reserve(folders.size() + 1);
    pending.append(qMakePair(kRootId, m_root));
    // An index loop, since pending grows while it is walked. Tracing the example: i=0 adds A, i=1
    // adds B, i=2 finds no children of B; "X" is never queued, so C gets no item and no hash
    // entry.
    for (int i = 0; i < pending.size(); ++i) {
        const auto found = children.constFind(pending.at(i).first);
        if (found == children.constEnd())
            continue;
        QList<QTreeWidgetItem*> items;
        items.reserve(found->size());
        for (const FileInfo* folder : *found) {
            QTreeWidgetItem* item = MakeItem(folder->name, folder->id, m_folderIcon);
            items.append(item);
            m_idItems.insert(folder->id, item);
            m_itemRecords.insert(item, *folder);
            pending.append(qMakePair(folder->id, item));
        }
        // One addChildren call per parent instead of one per folder.
        pending.at(i).second->addChildren(items);
    }

    // The whole root subtree reaches the view in this single call.
    addTopLevelItems({ m_root, m_recycle, m_hotFiles });
    m_root->setExpanded(true);
    // The remembered id survives only if it is still shown, is the root, or is a fixed node; a
    // folder that vanished from the cache is forgotten.
    if (!m_currentId.isEmpty() && !ItemOf(m_currentId) && m_currentId != kRecycleText
        && m_currentId != kHotFilesText)
        m_currentId.clear();
    setUpdatesEnabled(updates);
}

bool KLFolderTree::SelectFolder(const QString& qsId)
{
    // Pseudo ids are matched before ItemOf, which does not know them.
    QTreeWidgetItem* item = qsId == kRecycleText ? m_recycle
        : qsId == kHotFilesText                  ? m_hotFiles
                                                 : ItemOf(qsId);
    if (!item)
        return false;
    // Opening every ancestor lets scrollToItem reach an item buried in collapsed branches.
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        up->setExpanded(true);
    setCurrentItem(item);
    scrollToItem(item);
    // Set only on success, so a failed select keeps the previous id.
    m_currentId = qsId;
    return true;
}

void KLFolderTree::FreshAll()
{
    // Only the flag is set here; FreshAllOnly calls FreshAll once its reload has ended.
    if (m_bReloading) {
        // The cache is being reloaded under its lock; rebuild once it is back.
        m_bFreshPending = true;
        return;
    }
    RebuildTree();
    // The cache's current id is emitted whether or not SelectFolder found its item.
    const QString current = RemoteTreeCache::instance().CurrentFolderId();
    SelectFolder(current);
    emit FolderClick(current);
    QWaitMessageWidget::instance()->close();
}

void KLFolderTree::FreshAllOnly()
{
    // RunBlocking keeps events flowing, so a second call could arrive during the wait; this flag
    // keeps it from starting another reload.
    if (m_bReloading)
        return; // the reload under way rebuilds when it ends
    m_bReloading = true;
    // The tree may be destroyed during the wait; the guard keeps every member untouched
    // afterwards.
    QPointer<KLFolderTree> self(this);
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    KLGui::RunBlocking([&cache] {
        cache.Clear();
        cache.ReloadAll();
    });
    if (!self)
        return;
    m_bReloading = false;

    const QString current = cache.CurrentFolderId();
    FileInfo info;
    // Example: a current folder "17" deleted on the service is not found after the reload, so the
    // cache's current folder becomes "0".
    if (current != kRootId && current != kRecycleText && current != kHotFilesText
        && !cache.FindById(current, info))
        cache.SetCurrentFolderId(kRootId);
    RebuildTree();
    // m_bReloading is already false here, so the deferred FreshAll runs instead of deferring
    // itself again.
    if (m_bFreshPending) {
        m_bFreshPending = false;
        FreshAll();
    }
}

void KLFolderTree::SlotFolderAdd(QString qsDirName, QString qsParentID)
{
    // During a reload the cache is locked for the whole walk and the rebuild
    // that ends it shows the folder anyway.
    if (m_bReloading || m_idItems.contains(qsDirName) || qsDirName == kRootId)
        return;
    QTreeWidgetItem* parentItem = ItemOf(qsParentID);
    if (!parentItem)
        return;
    FileInfo info;
    // The folder must already be in the cache as a directory; otherwise no item is made.
    if (!RemoteTreeCache::instance().FindById(qsDirName, info) || !info.isDir)
        return;
    // The record's parent is the one the item is put under, so a later move or delete sees where
    // it really sits.
    info.parentId = qsParentID;
    QTreeWidgetItem* item = MakeItem(info.name, qsDirName, m_folderIcon);
    m_idItems.insert(qsDirName, item);
    m_itemRecords.insert(item, info);
    // Appended after existing siblings, so its order can differ from what a rebuild would give.
    parentItem->addChild(item);
}

// An explicit stack rather than recursion, so depth is not limited by the call stack. If the
// current folder is inside, the remembered id is dropped.
void KLFolderTree::ForgetSubtree(QTreeWidgetItem* item)
{
    QVector<QTreeWidgetItem*> pending { item };
    while (!pending.isEmpty()) {
        QTreeWidgetItem* cur = pending.takeLast();
        const QString id = IdOf(cur);
        m_idItems.remove(id);
        m_itemRecords.remove(cur);
        if (id == m_currentId)
            m_currentId.clear();
        for (int i = 0; i < cur->childCount(); ++i)
            pending.append(cur->child(i));
    }
}

void KLFolderTree::SlotFoldersDel(std::vector<QString> vFileID)
{
    for (const QString& id : vFileID) {
        // If an earlier id in the list was an ancestor, this one was already forgotten and deleted
        // with it, so it is found missing and skipped rather than deleted twice.
        QTreeWidgetItem* item = m_idItems.value(id);
        if (!item)
            continue;
        ForgetSubtree(item);
        delete item; // takes itself out of its parent
    }
}

void KLFolderTree::SlotFolderReName(QString qsFolderID, QString qsNewName)
{
    QTreeWidgetItem* item = m_idItems.value(qsFolderID);
    if (!item)
        return;
    item->setText(0, qsNewName);
    // The item came from m_idItems and both hashes are filled together, so this finds the existing
    // record and inserts none.
    m_itemRecords[item].name = qsNewName;
}

void KLFolderTree::SlotFolderMove(QString qsFolderID, QString qsOldParentID, QString qsNewParentID)
{
    Q_UNUSED(qsOldParentID); // the item knows its parent; a stale id cannot mislead it
    QTreeWidgetItem* item = m_idItems.value(qsFolderID);
    if (!item)
        return;
    QTreeWidgetItem* target = ItemOf(qsNewParentID);
    if (!target) {
        // A target that is not shown removes the folder, matching what a rebuild would show.
        ForgetSubtree(item);
        delete item;
        return;
    }
    // A folder never goes below itself; the service refuses such a move.
    if (IsInSubtree(target, item))
        return;
    // The record is updated even when the parent item is unchanged, which then returns early.
    m_itemRecords[item].parentId = qsNewParentID;
    QTreeWidgetItem* from = item->parent();
    if (from == target)
        return;
    if (from)
        from->removeChild(item);
    target->addChild(item);
}

QTreeWidgetItem* KLFolderTree::MenuItem() const
{
    // Right and left presses both set the current item, so this is the last item pressed.
    return currentItem();
}

void KLFolderTree::Slot_MenuFolderAdd()
{
    QTreeWidgetItem* item = MenuItem();
    // The root is allowed: new folders can be created directly under "0".
    if (!item || item == m_recycle || item == m_hotFiles)
        return;
    const QString parentId = IdOf(item);
    QSet<QString> taken;
    // The names already shown under the item are passed to FileOpsRules::NewFolderName.
    for (int i = 0; i < item->childCount(); ++i)
        taken.insert(item->child(i)->text(0));
    const QString name = FileOpsRules::NewFolderName(taken);
    FileInfo created;
    // Only ids are captured; the item may be deleted by a rebuild during the wait. Zero means
    // success.
    const int result = KLGui::RunBlocking(
        [name, parentId, &created] { return RemoteOps::CreateFolder(name, parentId, created); });
    if (result != 0)
        return;
    // Shows only if the cache already holds the created folder; SlotFolderAdd checks that.
    SlotFolderAdd(created.id, parentId);
    if (m_mainWindow && m_mainWindow->FileView())
        m_mainWindow->FileView()->AddFileItem(created);
}

void KLFolderTree::Slot_MenuFolderDel()
{
    QTreeWidgetItem* item = MenuItem();
    FileInfo info;
    if (!item || IsFixed(item) || !RecordOf(item, info))
        return;
    // Only a return of 1 goes ahead.
    if (KLGui::Confirm(QStringLiteral("是否删除选中文件夹到回收站?"), 0, this) != 1)
        return;
    // The record is copied into the call, so a rebuild during the wait cannot change what is
    // deleted.
    const int result = KLGui::RunBlocking([info] { return RemoteOps::Delete(info); });
    if (result != 0)
        return;
    SlotFoldersDel({ info.id });
    // A record with no parent falls back to the root, which is then selected and announced.
    const QString parentId = info.parentId.isEmpty() ? kRootId : info.parentId;
    SelectFolder(parentId);
    emit FolderClick(parentId);
}

void KLFolderTree::Slot_MenuFolderReName()
{
    QTreeWidgetItem* item = MenuItem();
    // A rename already open blocks a second one until closeEditor clears m_renameId.
    if (!item || IsFixed(item) || !m_renameId.isEmpty())
        return;
    m_renameId = IdOf(item);
    m_oldText = item->text(0);
    // The flag exists only for the editItem call, so no other trigger can start editing.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item, 0);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // A little taller than the row, as the editor's frame needs.
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(indexFromItem(item))))
        editor->setMinimumHeight(editor->height() + 5);
}

void KLFolderTree::Slot_MenuFolderMove()
{
    QTreeWidgetItem* item = MenuItem();
    FileInfo info;
    if (!item || IsFixed(item) || !RecordOf(item, info))
        return;
    // The move is queued; the tree changes later, when SlotFolderMove receives the finished move.
    QMoveFileDlg dlg(m_mainWindow ? static_cast<QWidget*>(m_mainWindow) : this, { info.id });
    if (dlg.Run() != 1)
        return;
    TaskBuilder::QueueMove(info, dlg.Result());
}

void KLFolderTree::Slot_MenuDownFolder()
{
    QTreeWidgetItem* item = MenuItem();
    FileInfo info;
    if (!item || IsFixed(item) || !RecordOf(item, info))
        return;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // A saved default folder skips the dialog; otherwise the dialog starts at the last folder
    // used, or Documents.
    QString target = AppSettings::instance().DefaultDownloadDir();
    if (target.isEmpty()) {
        QString start = cache.LastDownloadFolder();
        if (start.isEmpty())
            start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        target = KLGui::ExistingDirectory(this, QStringLiteral("请选择下载文件的目标文件夹"), start);
    }
    // An empty target, from a cancelled dialog, queues nothing and is not remembered.
    if (target.isEmpty())
        return;
    cache.SetLastDownloadFolder(target);
    TaskBuilder::QueueDownload(info, target);
    if (m_mainWindow && m_mainWindow->FileView())
        m_mainWindow->FileView()->TaskView()->SwitchTaskView(QStringLiteral("下载"));
}

void KLFolderTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Called for every editor that closes; with no rename under way m_renameId is empty and the
    // method returns below.
    QTreeWidget::closeEditor(editor, hint);
    const QString id = m_renameId;
    // Cleared first, so the rename ends whatever happens next and a new one can start.
    m_renameId.clear();
    QTreeWidgetItem* item = m_idItems.value(id);
    FileInfo info;
    if (id.isEmpty() || !item || !RecordOf(item, info))
        return;
    // The edited text goes through FileOpsRules::EditedName; if the result equals the old name,
    // the old text is put back and nothing is sent.
    const QString name = FileOpsRules::EditedName(item->text(0));
    if (name == m_oldText) {
        item->setText(0, m_oldText);
        return;
    }
    const int result = KLGui::RunBlocking([info, name] { return RemoteOps::Rename(info, name); });
    // Found again by id: a rebuild may have run during the wait.
    item = m_idItems.value(id);
    if (result != 0) {
        if (item)
            item->setText(0, m_oldText);
        // The tree is disabled while the message is up, so no press can start another action.
        setEnabled(false);
        KLGui::Confirm(QStringLiteral("相同文件名或者名称不合法"), 1, this);
        setEnabled(true);
        return;
    }
    SlotFolderReName(id, name);
    // Re-announcing the open folder lets the file view show the new name.
    if (RemoteTreeCache::instance().CurrentFolderId() == id)
        emit FolderClick(id);
}

void KLFolderTree::CommitOpenEditors()
{
    // A press while editing commits the typed text and ends the rename, as if Enter had been
    // pressed.
    if (state() != QAbstractItemView::EditingState)
        return;
    // The delegate's editors are direct children of the viewport.
    const auto editors = viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLineEdit* editor : editors) {
        if (!editor->isVisible())
            continue;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void KLFolderTree::ShowWaitNotice()
{
    if (!m_mainWindow)
        return;
    QWaitMessageWidget* notice = QWaitMessageWidget::instance();
    // The notice is one shared widget, moved under the main window each time it is shown; FreshAll
    // closes it.
    notice->setParent(m_mainWindow);
    notice->ShowMessage(QStringLiteral("     请稍等..."));
    notice->show();
}

void KLFolderTree::ShowHotFilesBar()
{
    // HOT-FILES BAR: the catalogue's secondary bar (KLHotFileSecMenuWidget)
    // is shown from here once the hot-files browser exists.
}

void KLFolderTree::ShowContextMenu(QTreeWidgetItem* item, const QPoint& ptGlobal)
{
    // On the root only "new" is enabled.
    const bool bRoot = item == m_root;
    auto* menu = new QMenu(this);
    menu->setStyleSheet(
        QStringLiteral("border-image:url(:/KeldoPCLit/image/mainWindow/ListViewItemSel.png);border:1px"));
    // Each action calls a slot that acts on the current item, which the right press has just set.
    auto add = [this, menu](const char* icon, const QString& qsText, void (KLFolderTree::*slot)(), bool bOn) {
        QAction* action = menu->addAction(
            QIcon(QStringLiteral(":/KeldoPCLit/image/mainWindow/") + QLatin1String(icon)), qsText);
        action->setEnabled(bOn);
        connect(action, &QAction::triggered, this, slot);
    };
    add("folder_add.png", QStringLiteral("   新建         "), &KLFolderTree::Slot_MenuFolderAdd, true);
    menu->addSeparator();
    add("deletefile.gif", QStringLiteral("   删除         "), &KLFolderTree::Slot_MenuFolderDel, !bRoot);
    add("rename.png", QStringLiteral("   改名        "), &KLFolderTree::Slot_MenuFolderReName, !bRoot);
    add("move.gif", QStringLiteral("   移动        "), &KLFolderTree::Slot_MenuFolderMove, !bRoot);
    menu->addSeparator();
    add("download.png", QStringLiteral("   下载        "), &KLFolderTree::Slot_MenuDownFolder, !bRoot);
    // Kept so the next right press can hide and delete this menu.
    m_menu = menu;
    menu->popup(ptGlobal);
}

void KLFolderTree::mousePressEvent(QMouseEvent* event)
{
    clearFocus();
    // The base class runs first, so selection and the branch arrow are handled before editors are
    // committed and the item is read.
    QTreeWidget::mousePressEvent(event);
    CommitOpenEditors();
    m_pressPos = event->pos();

    QTreeWidgetItem* item = itemAt(event->pos());
    if (event->button() == Qt::RightButton) {
        // The menu is built anew on every right click.
        if (m_menu) {
            // deleteLater rather than delete, as the menu may still be handling events.
            m_menu->hide();
            m_menu->deleteLater();
            m_menu = nullptr;
        }
        // The fixed nodes get no menu, so m_menu stays null after a right press on them.
        if (item && item != m_recycle && item != m_hotFiles) {
            m_rightIndex = indexFromItem(item);
            // The menu's entries act on the current item: the one clicked.
            setCurrentItem(item);
            m_currentId = IdOf(item);
            ShowContextMenu(item, event->globalPos());
        }
    } else if (event->button() == Qt::LeftButton && item) {
        setCurrentItem(item);
        m_currentId = IdOf(item);
        // A press on the branch arrow leaves the expansion to the arrow.
        const int x = visualItemRect(item).x();
        // The arrow is taken as 2 to 15 pixels left of the item's rectangle. Example: with the
        // item at x=40, presses at x=25 to 38 count as the arrow. Any other press opens the item
        // and never closes it.
        const bool bOnArrow = event->pos().x() >= x - 15 && event->pos().x() <= x - 2;
        if (!bOnArrow)
            item->setExpanded(true);
        // The fixed nodes show the wait notice before emitting their pseudo ids.
        if (item == m_hotFiles) {
            ShowWaitNotice();
            ShowHotFilesBar();
            emit FolderClick(kHotFilesText);
        } else if (item == m_recycle) {
            ShowWaitNotice();
            emit FolderClick(kRecycleText);
        } else {
            emit FolderClick(IdOf(item));
        }
    }
    // Cleared again after the handlers, which may have given the tree focus.
    clearFocus();
}

void KLFolderTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Double-click expansion is switched off, so this only navigates, emitting the folder's id or
    // a fixed node's pseudo id.
    QTreeWidget::mouseDoubleClickEvent(event);
    if (QTreeWidgetItem* item = itemAt(event->pos()))
        emit FolderClick(IdOf(item));
}
