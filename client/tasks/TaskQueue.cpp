/*
 * Holds pending work in two linked lists guarded by one mutex, with an id map pointing at each
 * entry's list and position, and two counting indexes for duplicate checks. Add stores the
 * transfer row before taking the lock to append, so the store and queue locks never nest. Workers
 * take the first entry that is neither running nor failed and mark it running in place. Requeue
 * splices an entry to the back, and Remove unlinks it while keeping the indexes in step.
 */
#include "TaskQueue.h"

#include <QMutexLocker>

#include "TransferListStore.h"

TaskQueue& TaskQueue::instance()
{
    // Function-local static, built on the first call and shared by every caller.
    static TaskQueue queue;
    return queue;
}

int TaskQueue::Add(const ActionInfo& action)
{
    TaskEntry entry;
    {
        QMutexLocker lock(&m_lock);
        // Only the id is drawn under the lock, so the store call below runs without it.
        entry.taskId = m_nextId++;
    }
    entry.action = action;
    entry.state = TaskEntry::Pending;
    // The row exists before the entry can be taken, and the two locks are
    // never held together.
    const QString id = QString("%1").arg(entry.taskId);
    // Folder uploads and moves get no transfer row.
    if (action.kind == ActionInfo::Download) {
        TransferListStore::instance().AddDownload(
            id, action.localPath, action.file.length, ActionInfo::Download, 0);
    } else if (action.kind == ActionInfo::Upload && !action.isFolder) {
        TransferListStore::instance().AddUpload(
            id, action.localPath, action.file.length, ActionInfo::Upload, 0);
    }
    QMutexLocker lock(&m_lock);
    List& list = action.kind == ActionInfo::Upload ? m_uploads : m_downloads;
    list.push_back(entry);
    // A std::list iterator stays valid while other entries are added, moved or erased, so the map
    // can keep it.
    m_byId.insert(entry.taskId, { &list, std::prev(list.end()) });
    IndexLocked(entry);
    return entry.taskId;
}

void TaskQueue::IndexLocked(const TaskEntry& entry)
{
    // Counts, not flags: two entries with the same path give 2, and removing one leaves the path
    // marked.
    if (entry.action.kind == ActionInfo::Upload)
        ++m_uploadPaths[entry.action.file.name];
    else if (entry.action.kind == ActionInfo::Download)
        ++m_downloadIds[entry.action.file.id];
}

void TaskQueue::UnindexLocked(const TaskEntry& entry)
{
    QHash<QString, int>* index = nullptr;
    QString key;
    if (entry.action.kind == ActionInfo::Upload) {
        index = &m_uploadPaths;
        key = entry.action.file.name;
    } else if (entry.action.kind == ActionInfo::Download) {
        index = &m_downloadIds;
        key = entry.action.file.id;
    } else {
        return;
    }
    const auto it = index->find(key);
    // The key goes once its count reaches zero.
    if (it != index->end() && --*it <= 0)
        index->erase(it);
}

bool TaskQueue::TakeFirstPending(List& list, TaskEntry& entry)
{
    for (TaskEntry& e : list) {
        // Any state other than these three is taken, Pending included, in list order, so requeued
        // entries come last.
        if (e.state == TaskEntry::Running || e.state == TaskEntry::UploadFailed
            || e.state == TaskEntry::DownloadFailed)
            continue;
        e.state = TaskEntry::Running;
        // The entry is marked running in the list, and the caller gets a copy.
        entry = e;
        return true;
    }
    return false;
}

QList<TaskEntry> TaskQueue::Snapshot(const List& list)
{
    QList<TaskEntry> copy;
    copy.reserve(int(list.size()));
    for (const TaskEntry& e : list)
        copy.append(e);
    return copy;
}

bool TaskQueue::TakeNextDownload(TaskEntry& entry)
{
    QMutexLocker lock(&m_lock);
    return TakeFirstPending(m_downloads, entry);
}

bool TaskQueue::TakeNextUpload(TaskEntry& entry)
{
    QMutexLocker lock(&m_lock);
    return TakeFirstPending(m_uploads, entry);
}

bool TaskQueue::SetState(int nTaskId, int nState)
{
    QMutexLocker lock(&m_lock);
    const auto slot = m_byId.constFind(nTaskId);
    if (slot == m_byId.constEnd())
        return false;
    slot->at->state = nState;
    return true;
}

bool TaskQueue::Requeue(int nTaskId)
{
    QMutexLocker lock(&m_lock);
    const auto slot = m_byId.constFind(nTaskId);
    if (slot == m_byId.constEnd())
        return false;
    // The state goes back to Pending whatever it was before, running or failed included.
    slot->at->state = TaskEntry::Pending;
    // Moved, not copied: the iterator stays valid.
    slot->list->splice(slot->list->end(), *slot->list, slot->at);
    return true;
}

bool TaskQueue::Remove(int nTaskId)
{
    QMutexLocker lock(&m_lock);
    const auto slot = m_byId.find(nTaskId);
    if (slot == m_byId.end())
        return false;
    // Unindexed first, while the entry it reads still exists.
    UnindexLocked(*slot->at);
    slot->list->erase(slot->at);
    m_byId.erase(slot);
    return true;
}

void TaskQueue::RemoveAllUploads()
{
    QMutexLocker lock(&m_lock);
    // Every upload goes, running ones included, and the path index is emptied whole.
    for (const TaskEntry& e : m_uploads)
        m_byId.remove(e.taskId);
    m_uploads.clear();
    m_uploadPaths.clear();
}

void TaskQueue::RemoveAllDownloads()
{
    QMutexLocker lock(&m_lock);
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        // This list also holds moves, which stay along with their ids.
        if (it->action.kind == ActionInfo::Download) {
            m_byId.remove(it->taskId);
            it = m_downloads.erase(it);
        } else {
            ++it;
        }
    }
    // Moves are never indexed, so the whole download index can go.
    m_downloadIds.clear();
}

bool TaskQueue::HasUpload(const QString& qsLocalPath) const
{
    QMutexLocker lock(&m_lock);
    return m_uploadPaths.contains(qsLocalPath);
}

bool TaskQueue::HasDownload(const QString& qsFileId) const
{
    QMutexLocker lock(&m_lock);
    return m_downloadIds.contains(qsFileId);
}

QList<TaskEntry> TaskQueue::Uploads() const
{
    QMutexLocker lock(&m_lock);
    return Snapshot(m_uploads);
}

QList<TaskEntry> TaskQueue::Downloads() const
{
    QMutexLocker lock(&m_lock);
    return Snapshot(m_downloads);
}

bool TaskQueue::Find(int nTaskId, TaskEntry& entry) const
{
    QMutexLocker lock(&m_lock);
    const auto slot = m_byId.constFind(nTaskId);
    if (slot == m_byId.constEnd())
        return false;
    entry = *slot->at;
    return true;
}

bool TaskQueue::StateOf(int nTaskId, int& nState) const
{
    QMutexLocker lock(&m_lock);
    const auto slot = m_byId.constFind(nTaskId);
    if (slot == m_byId.constEnd())
        return false;
    nState = slot->at->state;
    return true;
}
