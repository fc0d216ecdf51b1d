/*
 * Runs the client's background work on its own thread pool. A timer polls the task queue and
 * starts at most one upload and one download at a time; moves and the main-frame load start
 * untracked. Runnables report their end through TransferEnded, which drops them from the running
 * maps under the run lock and can ask for an extra poll. Stop calls take a task out of those maps
 * before cancelling it through the API client. Signals reach the file view and folder tree through
 * queued connections made by signature.
 */
#include "QKLWorkingThreadMgr.h"

#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMutexLocker>

#include "KLApiClient.h"
#include "QDownLoadThread.h"
#include "QLoadMainFrameThread.h"
#include "QMoveFileThread.h"
#include "QUploadThread.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

namespace {
Q_LOGGING_CATEGORY(lcWiring, "keldo.tasks.wiring")

// Connects signal to the receiver's method of the given signature, queued and
// at most once. A receiver without that method is a wiring mistake (a
// misspelt or re-typed slot): warned about always, fatal in debug builds.
void connectOrWarn(QObject* sender, const char* signal, QObject* receiver, const char* method)
{
    const QMetaObject* mo = receiver->metaObject();
    // Both signatures are normalized before lookup, so spacing or const-ref spelling in the
    // strings still finds the method; indexOfMethod accepts any method of that signature, not only
    // slots.
    const int slotIndex = mo->indexOfMethod(QMetaObject::normalizedSignature(method).constData());
    const int signalIndex
        = sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    Q_ASSERT_X(signalIndex >= 0, "QKLWorkingThreadMgr", signal);
    if (slotIndex < 0 || signalIndex < 0) {
        qCWarning(lcWiring, "%s has no %s for %s: not connected", mo->className(), method, signal);
        Q_ASSERT_X(false, "QKLWorkingThreadMgr", "view without the engine's slot");
        return;
    }
    // UniqueConnection keeps a second SetFileView with the same view from adding a duplicate
    // connection; queued delivery runs the slot in the receiver's thread, whichever thread emits.
    QObject::connect(sender, sender->metaObject()->method(signalIndex), receiver, mo->method(slotIndex),
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}
}

QKLWorkingThreadMgr* QKLWorkingThreadMgr::instance()
{
    static QKLWorkingThreadMgr manager;
    return &manager;
}

QKLWorkingThreadMgr::QKLWorkingThreadMgr(QObject* parent)
    : QThreadPool(parent)
{
    // Queued connections copy their arguments, which needs FileInfo and ActionInfo registered as
    // meta types.
    RegisterFileInfoMetaType();
    qRegisterMetaType<ActionInfo>("ActionInfo");
    m_dueTimer.setInterval(500);
    connect(&m_dueTimer, &QTimer::timeout, this, &QKLWorkingThreadMgr::DueTask);
    m_dueTimer.start();
}

QKLWorkingThreadMgr::~QKLWorkingThreadMgr()
{
    // Stopping the timer first keeps DueTask from starting new work while the pool drains.
    m_dueTimer.stop();
    // Runnables call back into the manager when they end.
    waitForDone();
}

void QKLWorkingThreadMgr::SetFileView(QObject* view)
{
    m_fileView = view;
    if (!view)
        return;
    connectOrWarn(this, "SigAddFileView(FileInfo)", view, "AddFileItem(FileInfo)");
    connectOrWarn(this, "SigFreshDir(QString)", view, "FreshDir(QString)");
    connectOrWarn(this, "SigFolderAdd(QString,QString)", view, "FolderAdd(QString,QString)");
    connectOrWarn(this, "SigDelFileView(FileInfo)", view, "DelFileItem(FileInfo)");
}

void QKLWorkingThreadMgr::SetFolderTree(QObject* tree)
{
    m_folderTree = tree;
    if (tree)
        connectOrWarn(
            this, "SigMoveFolder(QString,QString,QString)", tree, "SlotFolderMove(QString,QString,QString)");
}

void QKLWorkingThreadMgr::SetDueInterval(int nMs)
{
    m_dueTimer.setInterval(nMs);
}

bool QKLWorkingThreadMgr::HasRows() const
{
    TransferMap uploads;
    TransferMap downloads;
    TransferListStore::instance().CopyUploads(uploads);
    TransferListStore::instance().CopyDownloads(downloads);
    return !uploads.isEmpty() || !downloads.isEmpty();
}

// Each tick may start one download and one upload. The panel is hidden only on a tick that took no
// upload, finds no rows and had it shown, so it is not hidden twice.
void QKLWorkingThreadMgr::DueTask()
{
    TaskQueue& queue = TaskQueue::instance();
    TaskEntry entry;
    if (queue.TakeNextDownload(entry)) {
        if (HasRows()) {
            m_panelShown = 1;
            emit SigShowTransferPanel(true);
        }
        StartTask(entry);
    }
    if (queue.TakeNextUpload(entry)) {
        if (HasRows()) {
            m_panelShown = 1;
            emit SigShowTransferPanel(true);
        }
        StartTask(entry);
    } else if (!HasRows() && m_panelShown != 0) {
        m_panelShown = 0;
        emit SigShowTransferPanel(false);
    }
}

void QKLWorkingThreadMgr::StartTask(const TaskEntry& entry)
{
    // A kind that already has a running task sends the entry back to Pending for a later tick. The
    // map entry is inserted under the lock before start, so a concurrent call sees it; the lock is
    // dropped before start.
    switch (entry.action.kind) {
    case ActionInfo::Upload: {
        QMutexLocker lock(&m_runLock);
        if (!m_runningUploads.isEmpty()) {
            lock.unlock();
            TaskQueue::instance().SetState(entry.taskId, TaskEntry::Pending);
            return;
        }
        auto* task = new QUploadThread(entry, this);
        task->setAutoDelete(true);
        m_runningUploads.insert(entry.taskId, task);
        lock.unlock();
        start(task);
        break;
    }
    case ActionInfo::Download: {
        QMutexLocker lock(&m_runLock);
        if (!m_runningDownloads.isEmpty()) {
            lock.unlock();
            TaskQueue::instance().SetState(entry.taskId, TaskEntry::Pending);
            return;
        }
        auto* task = new QDownLoadThread(entry, this);
        task->setAutoDelete(true);
        m_runningDownloads.insert(entry.taskId, task);
        lock.unlock();
        start(task);
        break;
    }
    // Moves never enter the running maps, so several can run at once, up to the pool's threads,
    // and no Stop call reaches them.
    case ActionInfo::Move: {
        auto* task = new QMoveFileThread(entry, this);
        task->setAutoDelete(true);
        start(task);
        break;
    }
    default:
        break;
    }
}

void QKLWorkingThreadMgr::StartLoadMainFrame()
{
    auto* task = new QLoadMainFrameThread(this);
    task->setAutoDelete(true);
    start(task);
}

void QKLWorkingThreadMgr::StopAllUploads()
{
    QList<int> ids;
    {
        QMutexLocker lock(&m_runLock);
        // Ids are copied and the map cleared under the lock, then each is cancelled outside it,
        // keyed by its task id in decimal.
        ids = m_runningUploads.keys();
        m_runningUploads.clear();
    }
    for (int id : qAsConst(ids))
        KLApiClient::instance().CancelUpload(QString("%1").arg(id));
}

void QKLWorkingThreadMgr::StopAllDownloads()
{
    QList<int> ids;
    {
        QMutexLocker lock(&m_runLock);
        ids = m_runningDownloads.keys();
        m_runningDownloads.clear();
    }
    for (int id : qAsConst(ids))
        KLApiClient::instance().CancelDownload(QString("%1").arg(id));
}

void QKLWorkingThreadMgr::StopUpload(const QString& qsTaskId)
{
    {
        QMutexLocker lock(&m_runLock);
        if (m_runningUploads.remove(qsTaskId.toInt()) == 0)
            return;
    }
    KLApiClient::instance().CancelUpload(qsTaskId);
}

void QKLWorkingThreadMgr::StopDownload(const QString& qsTaskId)
{
    {
        QMutexLocker lock(&m_runLock);
        if (m_runningDownloads.remove(qsTaskId.toInt()) == 0)
            return;
    }
    KLApiClient::instance().CancelDownload(qsTaskId);
}

int QKLWorkingThreadMgr::RunningUploadCount() const
{
    QMutexLocker lock(&m_runLock);
    return m_runningUploads.size();
}

int QKLWorkingThreadMgr::RunningDownloadCount() const
{
    QMutexLocker lock(&m_runLock);
    return m_runningDownloads.size();
}

void QKLWorkingThreadMgr::TransferEnded(int nTaskId, int nKind, QRunnable* runnable, bool bRescheduleNow)
{
    {
        QMutexLocker lock(&m_runLock);
        // The entry is erased only while it still points at this runnable, so after a Stop and a
        // restart of the same id, the old runnable's end leaves the new entry in place.
        QMap<int, QRunnable*>& running = nKind == ActionInfo::Upload ? m_runningUploads : m_runningDownloads;
        const auto it = running.find(nTaskId);
        if (it != running.end() && it.value() == runnable)
            running.erase(it);
    }
    // A queued DueTask lets the next entry start without waiting for the timer; a download
    // rejected for its token passes false and waits for a later tick.
    if (bRescheduleNow)
        QMetaObject::invokeMethod(this, "DueTask", Qt::QueuedConnection);
}

void QKLWorkingThreadMgr::NotifyTaskEnded(int nTaskId, int nKind)
{
    emit SigTaskEnded(nTaskId, nKind);
}
