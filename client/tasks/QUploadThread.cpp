#include "QUploadThread.h"

#include <QFileInfo>

#include "AppSettings.h"
#include "KLApiClient.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

QUploadThread::QUploadThread(const TaskEntry& entry, QKLWorkingThreadMgr* manager)
    : m_entry(entry)
    , m_manager(manager)
    , m_taskKey(QString("%1").arg(entry.taskId))
{
}

QUploadThread::~QUploadThread()
{
    if (m_manager) {
        m_manager->TransferEnded(m_entry.taskId, ActionInfo::Upload, this, m_rescheduleNow);
        m_manager->NotifyTaskEnded(m_entry.taskId, ActionInfo::Upload);
    }
}

void QUploadThread::run()
{
    if (m_entry.action.kind != ActionInfo::Upload)
        return;
    if (m_entry.action.isFolder)
        CreateFolder();
    else
        UploadOneFile();
}

bool QUploadThread::ResolveParent()
{
    FileInfo& file = m_entry.action.file;
    if (!file.parentId.isEmpty())
        return true;
    // A file of that name is no parent.
    FileInfo parent;
    if (RemoteTreeCache::instance().FindByPath(m_entry.action.remotePath, parent) && parent.isDir) {
        file.parentId = parent.id;
        return true;
    }
    // The parent folder is not known yet (its own entry has not run or
    // failed): wait at the end of the list. Retrying at once would spin.
    m_rescheduleNow = false;
    TaskQueue::instance().Requeue(m_entry.taskId);
    return false;
}

void QUploadThread::RenewTokenAndRequeue()
{
    AppSettings& settings = AppSettings::instance();
    KLApiClient::instance().GetToken(settings.AccountName().toLocal8Bit(), settings.Password().toLocal8Bit());
    m_rescheduleNow = false;
    TaskQueue::instance().Requeue(m_entry.taskId);
}

void QUploadThread::Fail()
{
    TaskQueue::instance().SetState(m_entry.taskId, TaskEntry::UploadFailed);
    TransferListStore::instance().SetUploadState(m_taskKey, TransferListStore::UploadFailed);
}

void QUploadThread::CreateFolder()
{
    if (!ResolveParent())
        return;
    const QString parentId = m_entry.action.file.parentId;
    FileInfo folder;
    const int result = RemoteOps::CreateFolder(m_entry.action.localPath, parentId, folder);
    if (result == 0) {
        TransferListStore::instance().FinishUpload(m_taskKey);
        TaskQueue::instance().Remove(m_entry.taskId);
        if (m_manager) {
            emit m_manager->SigFolderAdd(folder.id, parentId);
            emit m_manager->SigAddFileView(folder);
        }
    } else if (result == 6) {
        // The name exists already. Entries beneath find an existing folder of
        // that name by its path; the entry itself is done rather than left
        // running for ever.
        TransferListStore::instance().FinishUpload(m_taskKey);
        TaskQueue::instance().Remove(m_entry.taskId);
    } else {
        // An expired token (the call has signed in again already) or any
        // other error: the entry waits for a later tick.
        m_rescheduleNow = false;
        TaskQueue::instance().Requeue(m_entry.taskId);
    }
}

void QUploadThread::UploadOneFile()
{
    FileInfo& file = m_entry.action.file;
    KLApiClient& api = KLApiClient::instance();
    SignedForm form;
    int result = api.UploadSign(m_entry.action.localPath, form);
    if (result == KLApiClient::TokenRejected) {
        RenewTokenAndRequeue();
        return;
    }
    if (result != 0) {
        Fail();
        return;
    }
    if (!ResolveParent())
        return;

    QString path = file.name;
    QString fileId, sha1, size, ltime;
    result = api.UploadFile(form, file.parentId, path, fileId, sha1, size, ltime, m_taskKey);
    if (result == KLApiClient::TokenRejected) {
        RenewTokenAndRequeue();
        return;
    }
    if (result != 0) {
        Fail();
        return;
    }
    if (sha1.isEmpty()) {
        // Accepted without a content hash: shown as failed so it can be
        // retried, instead of staying "running" for ever.
        Fail();
        return;
    }

    FileInfo added;
    added.name = QFileInfo(file.name).fileName();
    added.checksum = sha1;
    added.sha1 = sha1;
    added.ltime = ltime;
    added.length = size;
    added.id = fileId;
    added.parentId = file.parentId;
    added.isDir = false;

    RemoteTreeCache& cache = RemoteTreeCache::instance();
    FileInfo replaced;
    if (cache.FindByPath(cache.PathOf(added), replaced)) {
        cache.RemoveItem(replaced.id, replaced.parentId);
        if (m_manager && replaced.id != added.id)
            emit m_manager->SigDelFileView(replaced);
    }
    cache.AddItem(fileId, file.parentId, added);
    if (m_manager)
        emit m_manager->SigAddFileView(added);
    TransferListStore::instance().FinishUpload(m_taskKey);
    TaskQueue::instance().Remove(m_entry.taskId);
}
