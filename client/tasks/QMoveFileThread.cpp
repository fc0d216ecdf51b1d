/*
 * Pool task for one move entry. It asks RemoteOps to move the item and drops the entry from the
 * queue once the move has been tried. On success it reports the old record, the new record and the
 * folder change through the manager's signals.
 */
#include "QMoveFileThread.h"

#include "QKLWorkingThreadMgr.h"
#include "RemoteOps.h"
#include "TaskQueue.h"

QMoveFileThread::QMoveFileThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager)
    : m_entry(entry)
    , m_manager(manager)
{
}

QMoveFileThread::~QMoveFileThread()
{
    // Reported from the destructor, so the end is signalled whatever path run() took.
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
        // Runs on every return below, so a failed move leaves the queue as well.
        ~RemoveEntry() { TaskQueue::instance().Remove(id); }
    } removeEntry { m_entry.taskId };

    const FileInfo& file = action.file;
    FileInfo moved;
    m_result = RemoteOps::Move(file, action.targetFolderId, moved);
    if (m_result != 0)
        return;
    if (m_manager) {
        emit m_manager->SigDelFileView(file);
        emit m_manager->SigAddFileView(moved);
        emit m_manager->SigMoveFolder(moved.id, file.parentId, moved.parentId);
    }
}
