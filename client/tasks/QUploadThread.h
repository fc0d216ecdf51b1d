#pragma once

#include <QRunnable>

#include "ActionInfo.h"

class QKLWorkingThreadMgr;

// Carries out one upload entry on a pool thread: creates one remote folder or
// uploads one local file, then updates the queue, the transfer store and the
// cache and reports the new item through the manager's signals. Its
// destruction frees the manager's upload slot.
class QUploadThread : public QRunnable {
public:
    QUploadThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager);
    ~QUploadThread() override;

    void run() override;

private:
    bool ResolveParent();
    void CreateFolder();
    void UploadOneFile();
    void RenewTokenAndRequeue();
    void Fail();

    TaskEntry m_entry;
    QKLWorkingThreadMgr* m_manager;
    QString m_taskKey;
    bool m_rescheduleNow = true;
};
