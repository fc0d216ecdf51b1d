#include "QDownLoadThread.h"

#include <QDir>
#include <QFile>

#include "InFlightFiles.h"
#include "KLApiClient.h"
#include "LocalNames.h"
#include "QKLWorkingThreadMgr.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

namespace {
// An empty file put in place the way a downloaded one is: a new temporary
// file renamed over the target, so an older file of that name is replaced.
bool placeEmpty(const QString& qsFolder, const QString& qsTarget)
{
    QString temp;
    if (!InFlightFiles::Create(qsFolder, temp))
        return false;
    if (InFlightFiles::Place(temp, qsTarget))
        return true;
    InFlightFiles::Discard(temp);
    return false;
}

// The listing's size in bytes; -1 when it gives none that reads as one.
qint64 listedSize(const QString& qsLength)
{
    bool ok = false;
    const qint64 size = qsLength.toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}
}

QDownLoadThread::QDownLoadThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager)
    : m_entry(entry)
    , m_manager(manager)
    , m_taskKey(QString("%1").arg(entry.taskId))
{
}

QDownLoadThread::~QDownLoadThread()
{
    if (m_manager) {
        m_manager->TransferEnded(m_entry.taskId, ActionInfo::Download, this, m_rescheduleNow);
        m_manager->NotifyTaskEnded(m_entry.taskId, ActionInfo::Download);
    }
}

QString QDownLoadThread::TargetPath(const ActionInfo& action)
{
    return SafeLocalPath(action.localFolder, action.file.name);
}

void QDownLoadThread::Fail()
{
    TaskQueue::instance().SetState(m_entry.taskId, TaskEntry::DownloadFailed);
    TransferListStore::instance().SetDownloadState(m_taskKey, TransferListStore::DownloadFailed);
}

void QDownLoadThread::run()
{
    const ActionInfo& action = m_entry.action;
    if (action.kind != ActionInfo::Download)
        return;
    const FileInfo& file = action.file;
    const QString target = TargetPath(action);
    // The folder may have gone since the entry was queued.
    QDir().mkpath(action.localFolder);

    const QString folder = QDir(action.localFolder).absolutePath();
    if (file.length == QLatin1String("0")) {
        if (placeEmpty(folder, target)) {
            TransferListStore::instance().FinishDownload(m_taskKey);
            TaskQueue::instance().Remove(m_entry.taskId);
            if (action.openAfterDownload && m_manager)
                emit m_manager->SigOpenLocalFile(target);
            return;
        }
    }

    KLApiClient& api = KLApiClient::instance();
    QString url;
    const int lookup = file.ownerUid.isEmpty() ? api.GetFileInfo(file.id, url)
                                               : api.GetFileInfoAnon(file.id, file.ownerUid, url);
    if (lookup == KLApiClient::TokenRejected) {
        // The lookup has signed in again already; like an upload, the entry
        // waits for a later tick instead of failing on an expired token.
        m_rescheduleNow = false;
        TaskQueue::instance().Requeue(m_entry.taskId);
        return;
    }
    if (lookup != 0) {
        Fail();
        return;
    }

    QString temp = folder;
    const int status = api.DownloadFile(
        url, temp, SafeLocalName(file.name), m_taskKey, listedSize(file.length), file.sha1);
    bool placed = false;
    if (status == 200) {
        // An empty body makes no temporary file: the file is empty.
        placed = QFile::exists(temp) ? InFlightFiles::Place(temp, target) : placeEmpty(folder, target);
    }
    if (placed) {
        TransferListStore::instance().FinishDownload(m_taskKey);
        TaskQueue::instance().Remove(m_entry.taskId);
    } else {
        // Only a temporary file of the client's own making is ever deleted.
        InFlightFiles::Discard(temp);
        Fail();
    }
    if (action.openAfterDownload && m_manager)
        emit m_manager->SigOpenLocalFile(target);
}
