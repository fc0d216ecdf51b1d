#include "TaskBuilder.h"

#include <QDir>
#include <QFileInfo>

#include "LocalNames.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"

namespace TaskBuilder {

namespace {

// nSize: the file's size when the caller has it already (no second stat).
ActionInfo uploadAction(const QString& qsLocalPath, bool bFolder, qint64 nSize = -1)
{
    ActionInfo action;
    action.kind = ActionInfo::Upload;
    action.isFolder = bFolder;
    action.localPath = qsLocalPath;
    action.file.name = qsLocalPath;
    action.file.isDir = bFolder;
    if (!bFolder)
        action.file.length = QString::number(nSize >= 0 ? nSize : QFileInfo(qsLocalPath).size());
    return action;
}

void walkFolder(const QString& qsDir, const QString& qsRemoteBase, QStringList& names, QList<int>& ids,
    QStringList* skipped)
{
    TaskQueue& queue = TaskQueue::instance();
    const QDir dir(qsDir);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
            QDir::DirsFirst | QDir::Name);
    const QString remote = qsRemoteBase + QLatin1Char('\\') + names.join(QLatin1Char('\\'));
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            ActionInfo action = uploadAction(entry.fileName(), true);
            action.remotePath = remote;
            ids.append(queue.Add(action));
            names.append(entry.fileName());
            walkFolder(entry.filePath(), qsRemoteBase, names, ids, skipped);
            names.removeLast();
        } else if (entry.isFile()) {
            if (queue.HasUpload(entry.filePath())) {
                if (skipped)
                    skipped->append(entry.filePath());
                continue;
            }
            ActionInfo action = uploadAction(entry.filePath(), false, entry.size());
            action.remotePath = remote;
            ids.append(queue.Add(action));
        }
    }
}

} // namespace

QList<int> QueueUpload(const QString& qsLocalPath, const QString& qsFolderId, QStringList* skipped)
{
    QList<int> ids;
    TaskQueue& queue = TaskQueue::instance();
    const QFileInfo info(qsLocalPath);
    const QString path = info.absoluteFilePath();
    if (queue.HasUpload(path) || !info.exists()) {
        if (skipped)
            skipped->append(path);
        return ids;
    }
    const QString base = RemoteTreeCache::instance().PathOfFolder(qsFolderId);
    ActionInfo action = uploadAction(path, info.isDir());
    action.file.parentId = qsFolderId;
    action.remotePath = base;
    ids.append(queue.Add(action));
    if (info.isDir()) {
        QStringList names { info.fileName() };
        walkFolder(path, base, names, ids, skipped);
    }
    return ids;
}

QList<int> QueueDownload(const FileInfo& item, const QString& qsLocalFolder, bool bOpen, bool* ok)
{
    QList<int> ids;
    TaskQueue& queue = TaskQueue::instance();
    if (!item.isDir) {
        if (queue.HasDownload(item.id))
            return ids;
        ActionInfo action;
        action.kind = ActionInfo::Download;
        action.localPath = item.name;
        action.localFolder = qsLocalFolder;
        action.openAfterDownload = bOpen;
        action.file = item;
        ids.append(queue.Add(action));
        return ids;
    }
    const QString folder = SafeLocalPath(qsLocalFolder, item.name);
    if (!QDir().mkpath(folder)) {
        if (ok)
            *ok = false;
        return ids;
    }
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QStringList children;
    cache.ChildrenOf(item.id, children);
    for (const QString& id : qAsConst(children)) {
        FileInfo child;
        if (cache.FindById(id, child))
            ids += QueueDownload(child, folder, false, ok);
    }
    return ids;
}

int QueueMove(const FileInfo& item, const QString& qsTargetFolderId)
{
    ActionInfo action;
    action.kind = ActionInfo::Move;
    action.isFolder = item.isDir;
    action.targetFolderId = qsTargetFolderId;
    action.localPath = item.name;
    action.file = item;
    return TaskQueue::instance().Add(action);
}

} // namespace TaskBuilder
