/*
 * Wraps each remote change in one client call and, only on a zero result, the matching cache
 * update, so the cache never records a change the service refused. Creation builds the new record
 * locally from the path and the returned id. A move keeps the cached subtree when the folder id is
 * unchanged and otherwise replaces the record. Recycle operations only prune the cached recycle
 * page.
 */
#include "RemoteOps.h"

#include <QDateTime>

#include "KLApiClient.h"
#include "RemoteTreeCache.h"

namespace RemoteOps {

QString ParentName(const QString& qsParentId)
{
    // Id "0" is the root and gets a fixed name instead of a cache lookup.
    if (qsParentId == QLatin1String("0"))
        return QStringLiteral("我的柯朵");
    FileInfo parent;
    if (RemoteTreeCache::instance().FindById(qsParentId, parent))
        return parent.name;
    return QString();
}

int CreateFolder(const QString& qsPath, const QString& qsParentId, FileInfo& created)
{
    QString newId;
    const int result = KLApiClient::instance().CreateDir(qsPath, ParentName(qsParentId), qsParentId, newId);
    if (result != 0)
        return result;
    // A record without an id would poison the cache's indexes.
    if (newId.isEmpty())
        return KLApiClient::NoReply;
    QString name = qsPath;
    // Trailing slashes go before the last component is taken: "a/b/" gives "b", a path without "/"
    // is kept whole, and a lone "/" is not chopped.
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1)
        name.chop(1);
    created = FileInfo();
    created.name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    created.id = newId;
    created.parentId = qsParentId;
    // The creation time is the local clock in seconds since the epoch, as text.
    created.ltime = QString::number(QDateTime::currentSecsSinceEpoch());
    created.isDir = true;
    RemoteTreeCache::instance().AddItem(newId, qsParentId, created);
    return 0;
}

int Rename(const FileInfo& item, const QString& qsNewName)
{
    KLApiClient& api = KLApiClient::instance();
    const int result = item.isDir ? api.RenameDir(item.id, qsNewName) : api.RenameFile(item.id, qsNewName);
    if (result == 0)
        RemoteTreeCache::instance().RenameItem(item.id, qsNewName);
    return result;
}

int Delete(const FileInfo& item)
{
    KLApiClient& api = KLApiClient::instance();
    const int result = item.isDir ? api.DeleteDir(item.id) : api.DeleteFile(item.id);
    if (result == 0)
        RemoteTreeCache::instance().RemoveItem(item.id, item.parentId);
    return result;
}

int Move(const FileInfo& item, const QString& qsTargetFolderId, FileInfo& moved)
{
    KLApiClient& api = KLApiClient::instance();
    // A copy, because the move call may replace it with the id the service hands back; it is
    // compared with item.id below.
    QString id = item.id;
    const int result = item.isDir ? api.MoveDir(id, item.name, qsTargetFolderId)
                                  : api.MoveFile(id, item.name, qsTargetFolderId);
    if (result != 0)
        return result;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    moved = item;
    moved.id = id;
    moved.parentId = qsTargetFolderId;
    // Same folder id: the cache moves the record and its subtree in place.
    if (item.isDir && id == item.id) {
        cache.MoveItem(id, item.parentId, qsTargetFolderId, moved);
    } else {
        // A file, or a folder the service handed back under another id: the
        // old record is gone.
        cache.RemoveItem(item.id, item.parentId);
        cache.AddItem(id, qsTargetFolderId, moved);
    }
    return 0;
}

int Restore(const QString& qsId, bool bFolder)
{
    KLApiClient& api = KLApiClient::instance();
    const int result = bFolder ? api.RestoreDir(qsId) : api.RestoreFile(qsId);
    if (result == 0)
        RemoteTreeCache::instance().RemoveRecycleItem(qsId);
    return result;
}

int Purge(const QString& qsId, bool bFolder)
{
    KLApiClient& api = KLApiClient::instance();
    const int result = bFolder ? api.RecycleDeleteDir(qsId) : api.RecycleDeleteFile(qsId);
    if (result == 0)
        RemoteTreeCache::instance().RemoveRecycleItem(qsId);
    return result;
}

int EmptyRecycle()
{
    const int result = KLApiClient::instance().TruncateRecycle();
    if (result == 0) {
        RemoteTreeCache& cache = RemoteTreeCache::instance();
        // The ids are copied out first and removed one by one from that copy.
        const QStringList ids = cache.RecycleIds();
        for (const QString& id : ids)
            cache.RemoveRecycleItem(id);
    }
    return result;
}

} // namespace RemoteOps
