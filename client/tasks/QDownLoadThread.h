#pragma once

#include <QRunnable>

#include "ActionInfo.h"

class QKLWorkingThreadMgr;

// Downloads one remote file into a local folder on a pool thread. The body
// goes to a temporary file in that folder, which replaces the target only
// after a complete transfer. The file name from the service is made safe
// first, so it never points outside the folder.
class QDownLoadThread : public QRunnable {
public:
    QDownLoadThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager);
    ~QDownLoadThread() override;

    void run() override;

    // The local file a download of this action writes.
    static QString TargetPath(const ActionInfo& action);

private:
    void Fail();

    TaskEntry m_entry;
    QKLWorkingThreadMgr* m_manager;
    QString m_taskKey;
    bool m_rescheduleNow = true;
};
