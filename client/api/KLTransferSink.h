#pragma once

#include <QString>

// Where the protocol client reports transfer progress, keyed by the task key
// the caller gave the transfer. The task engine's transfer store implements
// it, so the protocol client knows nothing of the engine. Called on the
// transferring thread from inside libcurl's progress callback: keep it cheap
// and never block on a lock held across I/O.
class KLTransferSink {
public:
    virtual ~KLTransferSink() = default;
    // fProgress is the fraction done (0 to 1); qsSizeText the total as the
    // store shows it (bytes for uploads, "<n>M"/"<n>K" for downloads).
    virtual void ReportUploadProgress(const QString& qsKey, float fProgress, const QString& qsSizeText) = 0;
    virtual void ReportDownloadProgress(const QString& qsKey, float fProgress, const QString& qsSizeText) = 0;
};
