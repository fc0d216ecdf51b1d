#pragma once

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "FileInfo.h"
#include "ListItemInfo.h"

// The process-wide copy of the user's remote tree: every known folder and file
// by id, by remote path (\A\B\name) and by parent folder. Tasks and the GUI
// share it from any thread. The item lock guards items and paths, the child
// lock the child lists; the item lock is always taken first. The plain values below the tree (current folder,
// last folders, account, history, recycle and catalogue pages) belong to the GUI thread and take no lock.
class RemoteTreeCache {
public:
    static RemoteTreeCache& instance();
    RemoteTreeCache() = default;

    // Inserts or overwrites the record, lists it under its parent and indexes
    // its path. Always true.
    bool AddItem(const QString& qsId, const QString& qsParentId, const FileInfo& info);
    // Drops the item, the whole subtree of a folder, and every path at or
    // below the item's. Always true.
    bool RemoveItem(const QString& qsId, const QString& qsParentId);
    // info already carries the new parent id. The paths of a moved folder's
    // subtree follow it.
    bool MoveItem(const QString& qsId, const QString& qsOldParentId, const QString& qsNewParentId,
        const FileInfo& info);
    bool RenameItem(const QString& qsId, const QString& qsNewName);

    bool FindById(const QString& qsId, FileInfo& info) const;
    bool FindByPath(const QString& qsPath, FileInfo& info) const;
    bool FolderIdByPath(const QString& qsPath, QString& qsId) const;
    bool ChildrenOf(const QString& qsFolderId, QStringList& ids) const;
    void AllFolders(FileInfoMap& folders) const;
    int ItemCount() const;

    // "\" + the names of the known ancestors + "\" + name; an unknown parent
    // ends the walk as if it were the root.
    QString PathOf(const FileInfo& info) const;
    // The folder's own path; empty for "0".
    QString PathOfFolder(const QString& qsFolderId) const;

    // Lists the whole tree from the root, then merges it into the cache under
    // the locks (the listing itself holds none, so readers never wait on the
    // network) and rebuilds the paths. Returns the listing's result through
    // nResult when given.
    bool ReloadAll(int* nResult = nullptr);
    // Lists one folder's own entries into the cache, once until Clear (a
    // folder already listed, alone or in a walk, is not asked again).
    bool LoadFolder(const QString& qsFolderId, int* nResult = nullptr);
    // Lists the folder and everything below it, as ReloadAll does from the
    // root; its known ancestors count as walked, so a listing that nests one
    // of them below is not followed.
    bool LoadSubtree(const QString& qsFolderId, int* nResult = nullptr);
    // Finds the item at qsPath (\A\B\name, not the root) listing only the
    // folders on its way, root first, each once until Clear. False with
    // nResult 0 when there is no such item, with the listing's result when
    // a listing failed.
    bool ResolvePath(const QString& qsPath, FileInfo& info, int* nResult = nullptr);
    void RebuildPaths();
    void Clear();

    QString CurrentFolderId() const { return m_currentFolderId; }
    void SetCurrentFolderId(const QString& qsId) { m_currentFolderId = qsId; }
    QString LastDownloadFolder() const { return m_lastDownloadFolder; }
    void SetLastDownloadFolder(const QString& qsFolder) { m_lastDownloadFolder = qsFolder; }
    QString LastUploadFolder() const { return m_lastUploadFolder; }
    void SetLastUploadFolder(const QString& qsFolder) { m_lastUploadFolder = qsFolder; }
    void SetAccount(const QString& qsName, const QString& qsPassword);
    QString AccountName() const { return m_accountName; }
    QString AccountPassword() const { return m_accountPassword; }

    // Navigation history of the file view: adding removes an earlier copy.
    void AddHistory(const QString& qsFolderId);
    void ResetHistory(const QStringList& ids) { m_history = ids; }
    QStringList History() const { return m_history; }

    bool LoadRecyclePage(int nPage, int nPageSize);
    ListItemMap RecycleItems() const { return m_recycleItems; }
    QStringList RecycleIds() const { return m_recycleIds; }
    bool FindRecycleItem(const QString& qsId, ListItemInfo& item) const;
    void RemoveRecycleItem(const QString& qsId);

    bool LoadHotPage(int nPage, int nPageSize, const QString& qsCateId, int& nTotal);
    ListItemMap HotItems() const { return m_hotItems; }
    QStringList HotIds() const { return m_hotIds; }
    bool FindHotItem(const QString& qsId, ListItemInfo& item) const;

    bool LoadCategories();
    CateMap Categories() const { return m_categories; }

private:
    // One immutable copy of a record, shared by the id and path indexes: a
    // copy between them is one reference count, not eleven; a change
    // replaces the whole record.
    using Record = std::shared_ptr<const FileInfo>;

    struct PathEntry {
        QString path;
        QHash<QString, Record>::const_iterator item;
    };

    QString PathOfLocked(const FileInfo& info) const;
    // Every item's path, already in path order; false (entries unusable)
    // when the tree's shape does not allow that without a full sort.
    bool PathsInOrderLocked(QVector<PathEntry>& entries) const;
    QString PrefixOfLocked(const QString& qsParentId, const QString* qsName = nullptr) const;
    void ErasePathTreeLocked(const QString& qsPath);
    // Every id below the folder, each once, however the lists nest.
    QStringList SubtreeLocked(const QString& qsFolderId) const;
    // Mirrors one record into the folder index (info null: the id is gone).
    void SyncFolderLocked(const QString& qsId, const FileInfo* info);
    // Adds what a listing found; ids already listed under a parent are not
    // listed twice, records already held keep their place.
    void MergeListed(const FileInfoMap& listed, const ChildIdMap& listedChildren);

    mutable QMutex m_itemLock;
    mutable QMutex m_childLock;
    // By id; hashed, since every path walk looks parents up one by one.
    QHash<QString, Record> m_items;
    // The folders among them, ordered, so the folder tree gets them at once.
    FileInfoMap m_folders;
    QMap<QString, Record> m_paths;
    QHash<QString, QStringList> m_children;
    // Folders whose own listing is merged (under the child lock).
    QSet<QString> m_listedFolders;

    QString m_currentFolderId = QStringLiteral("0");
    QString m_lastDownloadFolder;
    QString m_lastUploadFolder;
    QString m_accountName;
    QString m_accountPassword;
    QStringList m_history;
    ListItemMap m_recycleItems;
    QStringList m_recycleIds;
    ListItemMap m_hotItems;
    QStringList m_hotIds;
    CateMap m_categories;
};
