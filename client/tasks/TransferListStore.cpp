/*
 * Holds the process-wide transfer rows in three QMaps keyed by decimal task id: uploads, downloads
 * and finished transfers. Each map has its own mutex, and every public call delegates to one
 * static helper that takes that map's lock. The finished table is filled only by finish, which
 * moves a row out of the upload or download map. The store registers itself as the protocol
 * client's transfer sink when constructed, so progress reports arrive through ReportUploadProgress
 * and ReportDownloadProgress.
 */
#include "TransferListStore.h"

#include "KLApiClient.h"

#include <QMutexLocker>

TransferListStore& TransferListStore::instance()
{
    // A function-local static, so it is built on first use and its thread-safe initialisation is
    // guaranteed by C++11.
    static TransferListStore store;
    return store;
}

// The protocol client is created first, so it outlives the store.
TransferListStore::TransferListStore()
{
    KLApiClient::instance().SetTransferSink(this);
}

TransferListStore::~TransferListStore()
{
    // Unregisters before the store is gone, so the client holds no pointer to a destroyed sink.
    KLApiClient::instance().SetTransferSink(nullptr);
}

void TransferListStore::ReportUploadProgress(const QString& qsKey, float fProgress, const QString& qsSizeText)
{
    // The result is dropped: progress for a row already removed or finished is simply discarded.
    SetUploadProgress(qsKey, fProgress, qsSizeText);
}

void TransferListStore::ReportDownloadProgress(
    const QString& qsKey, float fProgress, const QString& qsSizeText)
{
    SetDownloadProgress(qsKey, fProgress, qsSizeText);
}

bool TransferListStore::add(QMutex& lock, TransferMap& map, const TransferRecord& rec)
{
    QMutexLocker locker(&lock);
    // An existing row is never overwritten. Re-adding an id keeps the old name, size, state and
    // progress.
    if (map.contains(rec.id))
        return false;
    map.insert(rec.id, rec);
    return true;
}

bool TransferListStore::remove(QMutex& lock, TransferMap& map, const QString& qsId)
{
    QMutexLocker locker(&lock);
    return map.remove(qsId) > 0;
}

bool TransferListStore::setState(QMutex& lock, TransferMap& map, const QString& qsId, int nState)
{
    QMutexLocker locker(&lock);
    auto it = map.find(qsId);
    if (it == map.end())
        return false;
    it->state = nState;
    return true;
}

bool TransferListStore::setProgress(
    QMutex& lock, TransferMap& map, const QString& qsId, float fProgress, const QString& qsText)
{
    QMutexLocker locker(&lock);
    auto it = map.find(qsId);
    if (it == map.end())
        return false;
    it->progress = fProgress;
    // Progress reports can pass an empty text to update only the fraction. The last non-empty size
    // text then stays.
    if (!qsText.isEmpty())
        it->sizeText = qsText;
    return true;
}

bool TransferListStore::finish(QMutex& lock, TransferMap& map, const QString& qsId)
{
    // The row is copied and erased inside the inner scope, so the source lock is released before
    // m_finishedLock is taken. Only one of the two locks is held at any moment.
    TransferRecord rec;
    {
        QMutexLocker locker(&lock);
        auto it = map.find(qsId);
        if (it == map.end())
            return false;
        rec = it.value();
        map.erase(it);
    }
    QMutexLocker locker(&m_finishedLock);
    // insert replaces an earlier finished row with the same id, so a task finished twice keeps
    // only its latest record.
    m_finished.insert(qsId, rec);
    return true;
}

void TransferListStore::copy(QMutex& lock, const TransferMap& map, TransferMap& out)
{
    QMutexLocker locker(&lock);
    // The whole map is assigned while the lock is held, so the caller gets a consistent picture of
    // one table. The three tables can still differ in timing from each other.
    out = map;
}

static TransferRecord makeRecord(
    const QString& qsId, const QString& qsName, const QString& qsSizeText, int nKind, int nState)
{
    // progress stays at its default 0.
    TransferRecord rec;
    rec.id = qsId;
    rec.name = qsName;
    rec.sizeText = qsSizeText;
    rec.kind = nKind;
    rec.state = nState;
    return rec;
}

bool TransferListStore::AddUpload(
    const QString& qsId, const QString& qsName, const QString& qsSizeText, int nKind, int nState)
{
    return add(m_uploadLock, m_uploads, makeRecord(qsId, qsName, qsSizeText, nKind, nState));
}

bool TransferListStore::AddDownload(
    const QString& qsId, const QString& qsName, const QString& qsSizeText, int nKind, int nState)
{
    return add(m_downloadLock, m_downloads, makeRecord(qsId, qsName, qsSizeText, nKind, nState));
}

bool TransferListStore::RemoveUpload(const QString& qsId)
{
    return remove(m_uploadLock, m_uploads, qsId);
}

bool TransferListStore::RemoveDownload(const QString& qsId)
{
    return remove(m_downloadLock, m_downloads, qsId);
}

bool TransferListStore::SetUploadState(const QString& qsId, int nState)
{
    return setState(m_uploadLock, m_uploads, qsId, nState);
}

bool TransferListStore::SetDownloadState(const QString& qsId, int nState)
{
    return setState(m_downloadLock, m_downloads, qsId, nState);
}

bool TransferListStore::SetUploadProgress(const QString& qsId, float fProgress, const QString& qsText)
{
    return setProgress(m_uploadLock, m_uploads, qsId, fProgress, qsText);
}

bool TransferListStore::SetDownloadProgress(const QString& qsId, float fProgress, const QString& qsText)
{
    return setProgress(m_downloadLock, m_downloads, qsId, fProgress, qsText);
}

bool TransferListStore::FinishUpload(const QString& qsId)
{
    return finish(m_uploadLock, m_uploads, qsId);
}

bool TransferListStore::FinishDownload(const QString& qsId)
{
    return finish(m_downloadLock, m_downloads, qsId);
}

void TransferListStore::CopyUploads(TransferMap& out) const
{
    copy(m_uploadLock, m_uploads, out);
}

void TransferListStore::CopyDownloads(TransferMap& out) const
{
    copy(m_downloadLock, m_downloads, out);
}

void TransferListStore::CopyFinished(TransferMap& out) const
{
    copy(m_finishedLock, m_finished, out);
}

void TransferListStore::ClearUploads()
{
    QMutexLocker locker(&m_uploadLock);
    m_uploads.clear();
}

void TransferListStore::ClearDownloads()
{
    QMutexLocker locker(&m_downloadLock);
    m_downloads.clear();
}

void TransferListStore::ClearAll()
{
    // Each table is cleared under its own lock in turn. A concurrent copy may see uploads emptied
    // while downloads or finished rows are still present.
    ClearUploads();
    ClearDownloads();
    QMutexLocker locker(&m_finishedLock);
    m_finished.clear();
}
