/*
 * Pool task that reloads the whole remote tree cache, then emits the manager's SigLoadTreeItems()
 * for its listeners.
 */
#include "QLoadMainFrameThread.h"

#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"

QLoadMainFrameThread::QLoadMainFrameThread(QKLWorkingThreadMgr* manager)
    : m_manager(manager)
{
}

void QLoadMainFrameThread::run()
{
    RemoteTreeCache::instance().ReloadAll();
    if (m_manager)
        emit m_manager->SigLoadTreeItems();
}
