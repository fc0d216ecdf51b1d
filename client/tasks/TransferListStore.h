#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

#include "KLTransferSink.h"

// One row of the transfer views.
struct TransferRecord {
    QString name; // local path of an upload, remote file name of a download
    QString sizeText; // total size: bytes for uploads, "<n>M"/"<n>K" for downloads
    QString id; // task id in decimal
    float progress = 0.0f; // fraction done, 0 to 1
    int kind = 0; // 0 upload, 1 download
    int state = 0; // 0 normal, 4 failed upload, 5 failed download
};

using TransferMap = QMap<QString, TransferRecord>;

// The process-wide table of transfer rows: uploads, downloads and finished
// transfers, each map behind its own mutex and ordered by id text. Tasks and
// the protocol client's progress callbacks write; views poll copies. No call
// holds two of the mutexes at once. Callable from any thread. The single
// instance is the protocol client's transfer sink from its creation on.
class TransferListStore : public KLTransferSink {
public:
    enum Kind { Upload = 0, Download = 1 };
    enum State { Normal = 0, UploadFailed = 4, DownloadFailed = 5 };

    static TransferListStore& instance();

    // False (and nothing changes) when the id is already present.
    bool AddUpload(const QString& qsId, const QString& qsName, const QString& qsSizeText, int nKind = Upload,
        int nState = Normal);
    bool AddDownload(const QString& qsId, const QString& qsName, const QString& qsSizeText,
        int nKind = Download, int nState = Normal);

    bool RemoveUpload(const QString& qsId);
    bool RemoveDownload(const QString& qsId);

    bool SetUploadState(const QString& qsId, int nState);
    bool SetDownloadState(const QString& qsId, int nState);

    // Sets the fraction, and the size text when qsText is not empty; false
    // when the row is gone (cancelled), which changes nothing.
    bool SetUploadProgress(const QString& qsId, float fProgress, const QString& qsText);
    bool SetDownloadProgress(const QString& qsId, float fProgress, const QString& qsText);

    // Moves the row, as it last was, to the finished table; false when absent.
    bool FinishUpload(const QString& qsId);
    bool FinishDownload(const QString& qsId);

    void CopyUploads(TransferMap& out) const;
    void CopyDownloads(TransferMap& out) const;
    void CopyFinished(TransferMap& out) const;

    void ClearUploads();
    void ClearDownloads();
    // Empties the finished table too; for tests and a fresh account only.
    void ClearAll();

    void ReportUploadProgress(const QString& qsKey, float fProgress, const QString& qsSizeText) override;
    void ReportDownloadProgress(const QString& qsKey, float fProgress, const QString& qsSizeText) override;

    TransferListStore(const TransferListStore&) = delete;
    TransferListStore& operator=(const TransferListStore&) = delete;

private:
    TransferListStore();
    ~TransferListStore() override;

    static bool add(QMutex& lock, TransferMap& map, const TransferRecord& rec);
    static bool remove(QMutex& lock, TransferMap& map, const QString& qsId);
    static bool setState(QMutex& lock, TransferMap& map, const QString& qsId, int nState);
    static bool setProgress(
        QMutex& lock, TransferMap& map, const QString& qsId, float fProgress, const QString& qsText);
    bool finish(QMutex& lock, TransferMap& map, const QString& qsId);
    static void copy(QMutex& lock, const TransferMap& map, TransferMap& out);

    mutable QMutex m_uploadLock;
    mutable QMutex m_downloadLock;
    mutable QMutex m_finishedLock;
    TransferMap m_uploads;
    TransferMap m_downloads;
    TransferMap m_finished;
};
