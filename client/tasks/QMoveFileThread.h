#pragma once

#include <QRunnable>

#include "ActionInfo.h"

class QKLWorkingThreadMgr;

// Moves one remote file or folder into another folder on a pool thread, then
// brings the cache up to date and reports through the manager's signals.
// Moves are not limited by the manager; the entry leaves the queue when the
// move ends, whatever its result.
class QMoveFileThread : public QRunnable {
public:
    QMoveFileThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager);
    ~QMoveFileThread() override;

    void run() override;
    int Result() const { return m_result; }

private:
    TaskEntry m_entry;
    QKLWorkingThreadMgr* m_manager;
    int m_result = -1;
};
