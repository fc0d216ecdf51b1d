#include "TaskQueue.h"

#include <QMutexLocker>

#include "TransferListStore.h"

TaskQueue& TaskQueue::instance()
{
    static TaskQueue queue;
    return queue;
}

int TaskQueue::Add(const ActionInfo& action)
{
    TaskEntry entry;
    {
        QMutexLocker lock(&m_lock);
        entry.taskId = m_nextId++;
    }
    entry.action = action;
    entry.state = TaskEntry::Pending;
    // The row exists before the entry can be taken, and the two locks are
    // never held together.
    const QString id = QString("%1").arg(entry.taskId);
    if (action.kind == ActionInfo::Download) {
        TransferListStore::instance().AddDownload(
            id, action.localPath, action.file.length, ActionInfo::Download, 0);
    } else if (action.kind == ActionInfo::Upload && !action.isFolder) {
        TransferListStore::instance().AddUpload(
            id, action.localPath, action.file.length, ActionInfo::Upload, 0);
    }
    QMutexLocker lock(&m_lock);
    if (action.kind == ActionInfo::Upload)
        m_uploads.append(entry);
    else
        m_downloads.append(entry);
    IndexLocked(entry);
    return entry.taskId;
}

void TaskQueue::IndexLocked(const TaskEntry& entry)
{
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
    if (it != index->end() && --*it <= 0)
        index->erase(it);
}

bool TaskQueue::TakeFirstPending(QList<TaskEntry>& list, TaskEntry& entry)
{
    for (TaskEntry& e : list) {
        if (e.state == TaskEntry::Running || e.state == TaskEntry::UploadFailed
            || e.state == TaskEntry::DownloadFailed)
            continue;
        e.state = TaskEntry::Running;
        entry = e;
        return true;
    }
    return false;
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
    for (QList<TaskEntry>* list : { &m_downloads, &m_uploads }) {
        for (TaskEntry& e : *list) {
            if (e.taskId == nTaskId) {
                e.state = nState;
                return true;
            }
        }
    }
    return false;
}

bool TaskQueue::Requeue(int nTaskId)
{
    QMutexLocker lock(&m_lock);
    for (QList<TaskEntry>* list : { &m_downloads, &m_uploads }) {
        for (int i = 0; i < list->size(); ++i) {
            if (list->at(i).taskId == nTaskId) {
                TaskEntry e = list->takeAt(i);
                e.state = TaskEntry::Pending;
                list->append(e);
                return true;
            }
        }
    }
    return false;
}

bool TaskQueue::Remove(int nTaskId)
{
    QMutexLocker lock(&m_lock);
    bool found = false;
    for (QList<TaskEntry>* list : { &m_downloads, &m_uploads }) {
        for (int i = 0; i < list->size(); ++i) {
            if (list->at(i).taskId == nTaskId) {
                UnindexLocked(list->at(i));
                list->removeAt(i);
                found = true;
                break;
            }
        }
    }
    return found;
}

void TaskQueue::RemoveAllUploads()
{
    QMutexLocker lock(&m_lock);
    m_uploads.clear();
    m_uploadPaths.clear();
}

void TaskQueue::RemoveAllDownloads()
{
    QMutexLocker lock(&m_lock);
    for (int i = m_downloads.size() - 1; i >= 0; --i) {
        if (m_downloads.at(i).action.kind == ActionInfo::Download)
            m_downloads.removeAt(i);
    }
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
    return m_uploads;
}

QList<TaskEntry> TaskQueue::Downloads() const
{
    QMutexLocker lock(&m_lock);
    return m_downloads;
}

bool TaskQueue::Find(int nTaskId, TaskEntry& entry) const
{
    QMutexLocker lock(&m_lock);
    for (const QList<TaskEntry>* list : { &m_downloads, &m_uploads }) {
        for (const TaskEntry& e : *list) {
            if (e.taskId == nTaskId) {
                entry = e;
                return true;
            }
        }
    }
    return false;
}
