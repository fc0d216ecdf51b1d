#pragma once

#include <QRunnable>

class QKLWorkingThreadMgr;

// Fills the remote tree cache from the service on a pool thread, then emits
// the manager's SigLoadTreeItems() so the main window builds its folder tree.
class QLoadMainFrameThread : public QRunnable {
public:
    explicit QLoadMainFrameThread(QKLWorkingThreadMgr* manager);
    void run() override;

private:
    QKLWorkingThreadMgr* m_manager;
};
