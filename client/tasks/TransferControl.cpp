/*
 * Cancels and retries transfers by changing three places for each task: the task queue, the row
 * table in TransferListStore and the running workers in the working thread manager. Each cancel
 * touches all three. The row key is always the task id in decimal, the same text
 * TransferRecord::id holds. TransferRetryPolicy keeps per-task counters of retries, turns and
 * waits in its own hashes. It calls Retry to put a failed entry back to pending, and GiveUp
 * removes an entry that has run out of turns, together with the pending uploads queued beneath a
 * folder upload.
 */
#include "TransferControl.h"

#include "InFlightFiles.h"
#include "QKLWorkingThreadMgr.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

namespace TransferControl {

void CancelAllUploads()
{
    TaskQueue::instance().RemoveAllUploads();
    TransferListStore::instance().ClearUploads();
    QKLWorkingThreadMgr::instance()->StopAllUploads();
}

// Unlike CancelAllUploads, this removes the row before the queue entry. The running upload is
// stopped last, so it is stopped after its row is already gone.
void CancelUpload(int nTaskId)
{
    const QString key = QString::number(nTaskId);
    TransferListStore::instance().RemoveUpload(key);
    TaskQueue::instance().Remove(nTaskId);
    QKLWorkingThreadMgr::instance()->StopUpload(key);
}

void CancelAllDownloads()
{
    TaskQueue::instance().RemoveAllDownloads();
    TransferListStore::instance().ClearDownloads();
    QKLWorkingThreadMgr::instance()->StopAllDownloads();
}

void CancelDownload(int nTaskId)
{
    const QString key = QString::number(nTaskId);
    TransferListStore::instance().RemoveDownload(key);
    TaskQueue::instance().Remove(nTaskId);
    QKLWorkingThreadMgr::instance()->StopDownload(key);
}

// Uploads are cancelled before downloads. The returned count is whatever InFlightFiles::RemoveAll
// reports, after both kinds are cancelled.
int AbandonAll()
{
    CancelAllUploads();
    CancelAllDownloads();
    return InFlightFiles::RemoveAll();
}

bool Retry(int nTaskId)
{
    // When the queue has no such entry, nothing else is touched and neither table's row changes.
    if (!TaskQueue::instance().SetState(nTaskId, TaskEntry::Pending))
        return false;
    const QString key = QString::number(nTaskId);
    // Both tables are set because the caller need not know the kind. The call on the table that
    // lacks the id simply returns false, and that result is ignored.
    TransferListStore::instance().SetUploadState(key, TransferListStore::Normal);
    TransferListStore::instance().SetDownloadState(key, TransferListStore::Normal);
    return true;
}

} // namespace TransferControl

TransferRetryPolicy::TransferRetryPolicy(int nRetries, int nMaxTurns)
    : m_retries(nRetries)
    , m_maxTurns(nMaxTurns)
{
}

bool TransferRetryPolicy::RetryFailed(int nTaskId)
{
    // An id never seen reads 0. With m_retries 2, the first two calls retry and the third returns
    // false.
    const int used = m_retriesUsed.value(nTaskId);
    if (used >= m_retries)
        return false;
    // The retry is counted before Retry runs, so it is used up even when the entry turns out to be
    // gone.
    m_retriesUsed.insert(nTaskId, used + 1);
    return TransferControl::Retry(nTaskId);
}

bool TransferRetryPolicy::CountTurn(int nTaskId)
{
    // With m_maxTurns 8, the eighth call returns true, and every later call for the same id stays
    // true.
    const int n = m_turns.value(nTaskId) + 1;
    m_turns.insert(nTaskId, n);
    return n >= m_maxTurns;
}

bool TransferRetryPolicy::CountWait(int nTaskId)
{
    const int n = m_waits.value(nTaskId) + 1;
    m_waits.insert(nTaskId, n);
    // The limit here is the constant kDefaultMaxTurns, not m_maxTurns, so a policy built with
    // another nMaxTurns still gives up waits after 8.
    return n >= kDefaultMaxTurns;
}

QList<int> TransferRetryPolicy::GiveUp(const TaskEntry& entry)
{
    TaskQueue& queue = TaskQueue::instance();
    TransferListStore& store = TransferListStore::instance();
    const QString key = QString::number(entry.taskId);
    queue.Remove(entry.taskId);
    if (entry.action.kind == ActionInfo::Upload)
        store.RemoveUpload(key);
    else
        store.RemoveDownload(key);

    // Only a folder upload can leave children in the queue. Every other entry returns an empty
    // list.
    QList<int> dropped;
    if (entry.action.kind != ActionInfo::Upload || !entry.action.isFolder)
        return dropped;
    // The remote folder the entry would have made, as its children name it.
    QString name = entry.action.localPath;
    // Trailing slashes are stripped, but a lone "/" is kept, so the last path segment becomes the
    // folder name. With no "/", lastIndexOf gives -1 and mid(0) keeps the whole name.
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1)
        name.chop(1);
    // Example: localPath "C:/docs/photos/" and remotePath "\A" give below "\A\photos". Uploads
    // into "\A\photos" or any path starting "\A\photos\" match; "\A\photosX" does not.
    const QString below
        = entry.action.remotePath + QLatin1Char('\\') + name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const QString belowPrefix = below + QLatin1Char('\\');
    for (const TaskEntry& q : queue.Uploads()) {
        // Only pending children are dropped. Entries already running, or in any other state, stay
        // queued and keep their rows.
        if (q.state == TaskEntry::Pending
            && (q.action.remotePath == below || q.action.remotePath.startsWith(belowPrefix))) {
            queue.Remove(q.taskId);
            store.RemoveUpload(QString::number(q.taskId));
            dropped.append(q.taskId);
        }
    }
    return dropped;
}
