#include "QDownLoadThread.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include "KLApiClient.h"
#include "LocalNames.h"
#include "QKLWorkingThreadMgr.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

namespace {
// Replaces the target in one step where the platform allows it, so a reader
// sees either the old file or the complete new one.
bool replaceFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    QFile::remove(to);
    return QFile::rename(from, to);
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

    if (file.length == QLatin1String("0")) {
        QFile empty(target);
        if (empty.open(QIODevice::ReadWrite)) {
            empty.close();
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

    const QString folder = QDir(action.localFolder).absolutePath();
    QString temp = folder;
    const int status = api.DownloadFile(url, temp, SafeLocalName(file.name), m_taskKey);
    // Only a temporary file of the client's own making is ever deleted.
    const bool haveTemp = temp != folder && temp.endsWith(QLatin1String(".tmp"));
    bool placed = false;
    if (status == 200 && haveTemp) {
        if (QFile::exists(temp)) {
            placed = replaceFile(temp, target);
        } else {
            // An empty body makes no temporary file: the file is empty.
            QFile empty(target);
            placed = empty.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
    }
    if (placed) {
        TransferListStore::instance().FinishDownload(m_taskKey);
        TaskQueue::instance().Remove(m_entry.taskId);
    } else {
        if (haveTemp)
            QFile::remove(temp);
        Fail();
    }
    if (action.openAfterDownload && m_manager)
        emit m_manager->SigOpenLocalFile(target);
}
