#include "QKLWorkingThreadMgr.h"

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
// Connects signal to the receiver's method of the given signature, queued and
// at most once, when the receiver has it.
void connectIfPresent(QObject* sender, const char* signal, QObject* receiver, const char* method)
{
    const QMetaObject* mo = receiver->metaObject();
    const QByteArray normalized = QMetaObject::normalizedSignature(method);
    const int index = mo->indexOfMethod(normalized.constData());
    if (index < 0)
        return;
    const QMetaMethod sig = sender->metaObject()->method(
        sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal).constData()));
    QObject::connect(sender, sig, receiver, mo->method(index),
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
    RegisterFileInfoMetaType();
    qRegisterMetaType<ActionInfo>("ActionInfo");
    m_dueTimer.setInterval(500);
    connect(&m_dueTimer, &QTimer::timeout, this, &QKLWorkingThreadMgr::DueTask);
    m_dueTimer.start();
}

QKLWorkingThreadMgr::~QKLWorkingThreadMgr()
{
    m_dueTimer.stop();
    // Runnables call back into the manager when they end.
    waitForDone();
}

void QKLWorkingThreadMgr::SetFileView(QObject* view)
{
    m_fileView = view;
    if (!view)
        return;
    connectIfPresent(this, "SigAddFileView(FileInfo)", view, "AddFileItem(FileInfo)");
    connectIfPresent(this, "SigFreshDir(QString)", view, "FreshDir(QString)");
    connectIfPresent(this, "SigFolderAdd(QString,QString)", view, "FolderAdd(QString,QString)");
    connectIfPresent(this, "SigDelFileView(FileInfo)", view, "DelFileItem(FileInfo)");
}

void QKLWorkingThreadMgr::SetFolderTree(QObject* tree)
{
    m_folderTree = tree;
    if (tree)
        connectIfPresent(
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
        QMap<int, QRunnable*>& running = nKind == ActionInfo::Upload ? m_runningUploads : m_runningDownloads;
        const auto it = running.find(nTaskId);
        if (it != running.end() && it.value() == runnable)
            running.erase(it);
    }
    if (bRescheduleNow)
        QMetaObject::invokeMethod(this, "DueTask", Qt::QueuedConnection);
}

void QKLWorkingThreadMgr::NotifyTaskEnded(int nTaskId, int nKind)
{
    emit SigTaskEnded(nTaskId, nKind);
}
