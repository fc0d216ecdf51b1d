#include "QMoveFileThread.h"

#include "KLApiClient.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"

QMoveFileThread::QMoveFileThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager)
    : m_entry(entry)
    , m_manager(manager)
{
}

QMoveFileThread::~QMoveFileThread()
{
    if (m_manager)
        m_manager->NotifyTaskEnded(m_entry.taskId, ActionInfo::Move);
}

void QMoveFileThread::run()
{
    const ActionInfo& action = m_entry.action;
    if (action.kind != ActionInfo::Move)
        return;
    // Nothing reads a finished move entry; keeping them would grow the queue.
    struct RemoveEntry {
        int id;
        ~RemoveEntry() { TaskQueue::instance().Remove(id); }
    } removeEntry { m_entry.taskId };

    const FileInfo& file = action.file;
    const QString target = action.targetFolderId;
    const QString oldParent = file.parentId;
    QString id = file.id;
    KLApiClient& api = KLApiClient::instance();
    RemoteTreeCache& cache = RemoteTreeCache::instance();

    m_result = action.isFolder ? api.MoveDir(id, file.name, target) : api.MoveFile(id, file.name, target);
    if (m_result != 0)
        return;

    FileInfo moved = file;
    moved.id = id;
    moved.parentId = target;
    if (action.isFolder) {
        if (id != file.id) {
            // The service handed back another id: the old one is gone.
            cache.RemoveItem(file.id, oldParent);
            cache.AddItem(id, target, moved);
        } else {
            cache.MoveItem(id, oldParent, target, moved);
        }
    } else {
        cache.RemoveItem(file.id, oldParent);
        cache.AddItem(id, target, moved);
    }
    if (m_manager) {
        emit m_manager->SigDelFileView(file);
        emit m_manager->SigAddFileView(moved);
        emit m_manager->SigMoveFolder(id, oldParent, target);
    }
}
