/*
 * Serializes updater runs with a user-scoped system semaphore lent to the manager, then shows the
 * notice and runs the event loop only when the list loads and reports out-of-date files.
 */
#include "UpdaterProgram.h"

#include <QApplication>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include "KLUpdateDlg.h"
#include "UpdateIpc.h"
#include "UpdateManager.h"

int RunUpdaterProgram(UpdateManager& manager)
{
    QSystemSemaphore lock(
        UpdateIpc::UserScopedKey(UpdateIpc::UpdaterSemaphoreName()), 1, QSystemSemaphore::Open);
    // Blocks while another updater holds the semaphore.
    lock.acquire();
    manager.SetInstanceLock(&lock);

    // Tells the waiting client that an updater runs; held to the end.
    QSharedMemory running;
    UpdateIpc::CreateSegment(running, UpdateIpc::UpdaterSegmentName());

    int code = 0;
    if (manager.GetList() && manager.NeedUpdate()) {
        KLUpdateDlg notice(&manager);
        notice.ShowNotice();
        manager.DeleteListFile();
        code = QApplication::exec();
    } else {
        manager.DeleteListFile();
    }
    // Must run before returning, because the manager holds a pointer to this stack-local
    // semaphore.
    manager.ReleaseInstanceLock();
    return code;
}
