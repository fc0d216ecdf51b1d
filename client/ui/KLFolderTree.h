#pragma once

#include <QAbstractItemDelegate>
#include <QHash>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <vector>

#include "FileInfo.h"

class KLMyMainWindow;
class QMenu;
class QTreeWidgetItem;

// The main window's navigation tree: the user's folders under "我的柯朵"
// (folder id "0") and two fixed nodes, "回收站" and "热门文件". It is always
// rebuilt from the remote tree cache and keeps nothing of its own beyond two
// hashes, folder id -> item and item -> record. Every item carries its id in
// Qt::UserRole + 1; the fixed nodes carry their texts as pseudo ids.
// GUI thread only.
class KLFolderTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole + 1;

    // Registers the tree with the working thread manager, which delivers the
    // end of every queued folder move to SlotFolderMove.
    explicit KLFolderTree(QWidget* parent = nullptr);
    ~KLFolderTree() override;

    // The main window the wait notice is shown over.
    void set(KLMyMainWindow* pMainWindow);
    void SetMainWindow(KLMyMainWindow* pMainWindow) { set(pMainWindow); }
    KLMyMainWindow* MainWindow() const;

    // Rebuilds the tree from the cache: the three fixed items, then every
    // folder whose chain of parents reaches the root, siblings in the cache's
    // order; a folder whose parent is missing (or that sits in a parent cycle)
    // is not shown. Only the root is expanded. Emits nothing.
    void RebuildTree();
    // Makes the item of that id (a folder id, "0" or a fixed node's text) the
    // current and selected one and opens its ancestors; emits nothing. False
    // when the tree does not show it.
    bool SelectFolder(const QString& qsId);

    QTreeWidgetItem* RootItem() const { return m_root; }
    QTreeWidgetItem* RecycleItem() const { return m_recycle; }
    QTreeWidgetItem* HotFilesItem() const { return m_hotFiles; }
    // The item of a folder id ("0": the root); null when not shown.
    QTreeWidgetItem* ItemOf(const QString& qsId) const;
    // The record kept for a folder item; false for the fixed items.
    bool RecordOf(const QTreeWidgetItem* item, FileInfo& info) const;
    static QString IdOf(const QTreeWidgetItem* item);
    int FolderCount() const { return m_idItems.size(); }
    // The id of the item last pressed; empty when none or when it was removed.
    QString CurrentId() const { return m_currentId; }
    // The context menu of the last right click; null when that click showed none.
    QMenu* ContextMenu() const;

signals:
    // A folder id, or "热门文件" / "回收站" for the fixed nodes.
    void FolderClick(QString qsFolderName);

public slots:
    // Adds the item of a folder the cache already holds (qsDirName is the new
    // folder's id) under its parent's item. Ignored when the cache does not
    // hold the folder, when it is shown already or when its parent is not.
    void SlotFolderAdd(QString qsDirName, QString qsParentID);
    // Removes the items of those ids, with everything below them.
    void SlotFoldersDel(std::vector<QString> vFileID);
    void SlotFolderReName(QString qsFolderID, QString qsNewName);
    // Moves the folder's item under the new parent's item ("0": the root).
    // Ids that are not shown folders are ignored; a folder moved under a
    // parent that is not shown leaves the tree, as a rebuild would leave it
    // out.
    void SlotFolderMove(QString qsFolderID, QString qsOldParentID, QString qsNewParentID);

    void Slot_MenuFolderAdd();
    void Slot_MenuFolderDel();
    void Slot_MenuFolderReName();
    void Slot_MenuFolderMove();
    void Slot_MenuDownFolder();

    // Rebuilds from the cache, re-selects the cache's current folder, emits
    // FolderClick with it and closes the wait notice.
    void FreshAll();
    // Reloads the cache from the service on a worker while the window keeps
    // painting, then rebuilds; emits nothing. The current folder falls back
    // to the root when the reload no longer holds it.
    void FreshAllOnly();

protected slots:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void RebuildFrom(const FileInfoMap& folders);
    QTreeWidgetItem* MakeItem(const QString& qsText, const QString& qsId, const QIcon& icon) const;
    bool IsFixed(const QTreeWidgetItem* item) const;
    // The item the menu acts on: the one last pressed.
    QTreeWidgetItem* MenuItem() const;
    bool IsInSubtree(const QTreeWidgetItem* item, const QTreeWidgetItem* top) const;
    // Drops the item and everything below it from both hashes (the item
    // itself is left to the caller).
    void ForgetSubtree(QTreeWidgetItem* item);
    void ShowContextMenu(QTreeWidgetItem* item, const QPoint& ptGlobal);
    void CommitOpenEditors();
    void ShowWaitNotice();
    void ShowHotFilesBar();

    QIcon m_folderIcon;
    QIcon m_hotFilesIcon;
    QIcon m_recycleIcon;
    QPoint m_pressPos;
    QString m_oldText;
    // The folder being renamed in place; empty when none.
    QString m_renameId;
    QHash<QTreeWidgetItem*, FileInfo> m_itemRecords;
    QHash<QString, QTreeWidgetItem*> m_idItems;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_hotFiles = nullptr;
    QTreeWidgetItem* m_recycle = nullptr;
    // By id, never by pointer: a rebuild or a removal may delete the item.
    QString m_currentId;
    QPersistentModelIndex m_rightIndex;
    QPointer<QMenu> m_menu;
    QPointer<KLMyMainWindow> m_mainWindow;
    bool m_bReloading = false;
    bool m_bFreshPending = false;
};
