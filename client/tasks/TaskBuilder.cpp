/*
 * Builds queue entries from user picks. An upload adds one entry for the picked path and, for a
 * folder, walks the local tree depth first, adding each folder's entry before its contents. Only
 * the top entry knows its remote parent id; the others carry their parent's remote path and are
 * resolved by that path when they run. A folder download walks the cached remote tree with an
 * explicit stack, making each local folder at queue time. A move becomes a single entry.
 */
#include "TaskBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVector>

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
    // The name is also the queue's upload index key, so files are known by their full local path;
    // nested folders are given only their own name.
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
    // Symbolic links are left out and hidden entries kept; folders come first, and each level is
    // sorted by name.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
            QDir::DirsFirst | QDir::Name);
    // Computed once per folder: with base "R" and names ["pics", "2020"], every entry directly
    // inside 2020 gets "R\pics\2020" as its parent's path.
    const QString remote = qsRemoteBase + QLatin1Char('\\') + names.join(QLatin1Char('\\'));
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            ActionInfo action = uploadAction(entry.fileName(), true);
            action.remotePath = remote;
            // The folder's entry is added before recursing, so it precedes everything inside it in
            // the upload list.
            ids.append(queue.Add(action));
            names.append(entry.fileName());
            walkFolder(entry.filePath(), qsRemoteBase, names, ids, skipped);
            names.removeLast();
        } else if (entry.isFile()) {
            // Only files are checked against the queue; folders are always added.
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
    // "dir/", "." and "../x" name the same folder as its clean path; left as
    // typed, the folder's own name comes out empty or "." and nothing lands.
    const QString path = QDir::cleanPath(QFileInfo(qsLocalPath).absoluteFilePath());
    const QFileInfo info(path);
    // A path already queued or no longer on disk yields no entries.
    if (queue.HasUpload(path) || !info.exists()) {
        if (skipped)
            skipped->append(path);
        return ids;
    }
    const QString base = RemoteTreeCache::instance().PathOfFolder(qsFolderId);
    ActionInfo action = uploadAction(path, info.isDir());
    // Only this entry gets a parent id; walked entries find theirs by remotePath.
    action.file.parentId = qsFolderId;
    action.remotePath = base;
    ids.append(queue.Add(action));
    if (info.isDir()) {
        QStringList names { info.fileName() };
        walkFolder(path, base, names, ids, skipped);
    }
    return ids;
}

QList<int> QueueDownload(
    const FileInfo& item, const QString& qsLocalFolder, bool bOpen, bool* ok, QStringList* cycles)
{
    QList<int> ids;
    TaskQueue& queue = TaskQueue::instance();
    auto queueFile = [&](const FileInfo& file, const QString& qsFolder, bool bOpenIt) {
        if (queue.HasDownload(file.id))
            return;
        ActionInfo action;
        action.kind = ActionInfo::Download;
        action.localPath = file.name;
        action.localFolder = qsFolder;
        action.openAfterDownload = bOpenIt;
        action.file = file;
        ids.append(queue.Add(action));
    };
    if (!item.isDir) {
        queueFile(item, qsLocalFolder, bOpen);
        return ids;
    }

    // Walked with a stack of its own and a set of the folders met: hostile
    // listings may nest a folder inside itself, and a deep tree must not
    // exhaust the thread's stack.
    struct Frame {
        QStringList children;
        int next = 0;
        QString localFolder;
        QString remotePath;
    };
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QSet<QString> seen;
    QVector<Frame> stack;
    // Takes the parent's paths by value: appending to the stack moves the frames.
    auto enter = [&](const FileInfo& folder, QString qsParentLocal, QString qsParentRemote) {
        const QString remote = qsParentRemote + QLatin1Char('\\') + folder.name;
        if (seen.contains(folder.id)) {
            if (cycles)
                cycles->append(remote);
            return;
        }
        seen.insert(folder.id);
        const QString local = SafeLocalPath(qsParentLocal, folder.name);
        // A folder that cannot be made is not entered, so none of its files are queued; the walk
        // goes on with its siblings.
        if (!QDir().mkpath(local)) {
            if (ok)
                *ok = false;
            return;
        }
        Frame frame;
        cache.ChildrenOf(folder.id, frame.children);
        frame.localFolder = local;
        frame.remotePath = remote;
        stack.append(frame);
    };
    // The starting folder's remote path is built from its parent's cached path.
    enter(item, qsLocalFolder, cache.PathOfFolder(item.parentId));
    // The root holds everything, so it is met again when listed below.
    seen.insert(QStringLiteral("0"));
    while (!stack.isEmpty()) {
        Frame& top = stack.last();
        // A frame with all children visited is popped. Otherwise its next child is read, and a
        // subfolder pushes a new frame that is handled before the remaining siblings.
        if (top.next == top.children.size()) {
            stack.removeLast();
            continue;
        }
        FileInfo child;
        // Ids the cache no longer knows are skipped.
        if (!cache.FindById(top.children.at(top.next++), child))
            continue;
        if (child.isDir)
            enter(child, top.localFolder, top.remotePath);
        else
            queueFile(child, top.localFolder, false);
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
    // A move adds no transfer-store row and, not being an upload, lands in the download list.
    return TaskQueue::instance().Add(action);
}

} // namespace TaskBuilder
