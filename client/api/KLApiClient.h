#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <set>

#include "FileInfo.h"
#include "ListItemInfo.h"

class KLTransferSink;

namespace Json {
class Value;
}
struct KLField;

// The signed upload form: field name -> value, sent in map order.
using SignedForm = QMap<QString, QString>;

// The protocol client: one synchronous operation per remote action of the
// storage service, its object store and the microblog proxy. Reached through
// KLApiClient::instance() (a function-local static, created on first use;
// libcurl is initialised there once). Every operation may run on any thread;
// each builds and frees its own transfer.
//
// Results: 0 success, NoReply (99) no usable reply, TokenRejected (702) the
// token was refused (standard calls have already signed in again, the failed
// request is not repeated), otherwise the service's err_code. PostToStore,
// DownloadFile, DownloadToFile and TestProxy return the HTTP status instead;
// DownloadFile returns TransferFailed (23) when the transfer itself failed.
//
// Out-parameters are written only on the paths documented per operation, so
// callers initialise them. Hosts come from DeployConfig at call time.
class KLApiClient {
public:
    enum Result { Ok = 0, TransferFailed = 23, NoReply = 99, TokenRejected = 702 };

    static KLApiClient& instance();

    // --- sign-in -------------------------------------------------------
    // account and password in the local 8-bit encoding. Replaces token and
    // uid whenever the reply parses (empty when it carries none).
    int GetToken(const QByteArray& account, const QByteArray& password);
    // Service clock in seconds since the epoch; untouched unless 0 is returned.
    int GetNowTime(qint64& nSeconds);

    // --- listing and quota ---------------------------------------------
    // Reads the folder and everything below it depth-first into items (an id
    // already present keeps its record) and children. Returns the first
    // non-zero result met; the walk stops there. childLock, when given, is
    // held around each append to children.
    int GetDirList(
        const QString& qsDirId, FileInfoMap& items, ChildIdMap& children, QMutex* childLock = nullptr);
    // The same walk, taking the folders in walked (the ancestors of qsDirId,
    // say) as already walked, so a listing that nests one of them below is
    // not followed into it.
    int GetDirList(const QString& qsDirId, FileInfoMap& items, ChildIdMap& children, QMutex* childLock,
        QSet<QString> walked);
    // One folder's own entries, in the listing's order; nothing below it.
    int ListFolder(const QString& qsDirId, QList<FileInfo>& entries);
    // The same without signing in again on 702.
    int ListFolderOnce(const QString& qsDirId, QList<FileInfo>& entries);
    // How many folder listings a walk keeps in flight at once (1: one after
    // another). The result never depends on it, only the order of the
    // requests does. Process-wide.
    static constexpr int kDefaultListingParallelism = 6;
    static constexpr int kMaxListingParallelism = 16;
    static void SetListingParallelism(int nListings);
    static int ListingParallelism();
    // Written whenever the reply parses, whatever err_code says.
    int GetQuota(quint64& nUsed, quint64& nTotal);

    // --- folder and file changes ---------------------------------------
    // Sends only the last "/" component of qsPath as the new name; qsNewDirId
    // is written whenever the reply parses.
    int CreateDir(
        const QString& qsPath, const QString& qsParentName, const QString& qsParentId, QString& qsNewDirId);
    int RenameDir(const QString& qsDirId, const QString& qsNewName);
    // qsDirId becomes the id of the reply when it carries one.
    int MoveDir(QString& qsDirId, const QString& qsNewName, const QString& qsNewParentId);
    int DeleteDir(const QString& qsDirId);
    int RenameFile(const QString& qsFileId, const QString& qsNewName);
    // qsFileId becomes the id of the reply when it carries one.
    int MoveFile(QString& qsFileId, const QString& qsNewName, const QString& qsToDirId);
    int DeleteFile(const QString& qsFileId);

    // --- upload --------------------------------------------------------
    // No ReLogin here: the caller renews the token itself on 702.
    int UploadSign(const QString& qsLocalPath, SignedForm& form);
    // Store POST then upload_back. Returns the store's status when it is not
    // 201 (99 without a reply), else the result of UploadBack. On success
    // qsPath holds the remote name.
    int UploadFile(SignedForm form, const QString& qsDirId, QString& qsPath, QString& qsFileId,
        QString& qsSha1, QString& qsSize, QString& qsLtime, const QString& qsTaskKey);
    // HTTP status of the object-store POST (file streamed from disk), or 99.
    int PostToStore(
        const QString& qsUrl, const SignedForm& form, const QString& qsLocalPath, const QString& qsTaskKey);
    int UploadBack(const QString& qsUrl, const QString& qsDirId, QString& qsPath, const QString& qsKey,
        bool bOverwrite, QString& qsFileId, QString& qsSha1, QString& qsSize, QString& qsLtime);
    void CancelUpload(const QString& qsKey);

    // --- download ------------------------------------------------------
    // qsUrl is written only for err_code 0.
    int GetFileInfo(const QString& qsFileId, QString& qsUrl);
    int GetFileInfoAnon(const QString& qsFileId, const QString& qsOwnerUid, QString& qsUrl);
    // GET into a temporary file "<ten digits>.tmp" inside the folder qsFolder
    // (recorded in InFlightFiles); once the transfer is set up qsFolder is
    // replaced by that file's path, whatever the result. Returns the HTTP
    // status (200 success; any body, even an error page, is in the file), 23
    // when the transfer failed or was cancelled, 99 when no transfer could
    // be made. An empty body creates no file. With the listing's size
    // (nExpectedSize >= 0) and sha1 (forty hex digits), a 200 body that
    // differs from them is a failed transfer: 23, and the file is deleted.
    int DownloadFile(const QString& qsUrl, QString& qsFolder, const QString& qsFileName,
        const QString& qsTaskKey, qint64 nExpectedSize = -1, const QString& qsExpectedSha1 = QString());
    void CancelDownload(const QString& qsKey);

    // --- recycle bin ---------------------------------------------------
    // Entries are read whenever the reply parses. No ReLogin.
    int GetRecycleList(
        const QString& qsPage, const QString& qsPageSize, ListItemMap& items, QStringList& ids);
    int RecycleDeleteDir(const QString& qsDirId);
    int RecycleDeleteFile(const QString& qsFileId); // no ReLogin
    int RestoreDir(const QString& qsDirId);
    int RestoreFile(const QString& qsFileId);
    int TruncateRecycle(); // no ReLogin

    // --- catalogue -----------------------------------------------------
    int GetCateList(const QString& qsParentId, CateMap& cates);
    int GetHotFiles(const QString& qsPageNo, const QString& qsPageSize, ListItemMap& items, QStringList& ids,
        int& nTotal, const QString& qsCateId);
    // qsFileId becomes the id of the saved copy; qsName is set when the reply has one.
    int SaveFileToMyBox(QString& qsFileId, QString& qsName);

    // --- sharing, microblog, proxy check -------------------------------
    // qsUrl is written whenever the reply parses.
    int ShareFile(const QString& qsFileId, QString& qsUrl);
    int EmailShareFile(const QString& qsFileId, const QString& qsEmail);
    // Out-parameters change only when a profile arrived (result 0); otherwise
    // the proxy's error_code or 99. Callers need not look at the result.
    int ShowProfile(
        const QString& qsAccount, const QString& qsPassword, QString& qsScreenName, QString& qsImageUrl);
    // Plain GET into qsLocalPath (no file when no body came); HTTP status or 99.
    int DownloadToFile(const QString& qsUrl, const QString& qsLocalPath);
    // 0 posted, the proxy's "error_code" as a number, or 99.
    int UpdateStatus(const QString& qsAccount, const QString& qsPassword, const QString& qsStatus);
    // Always through the given HTTP proxy; the HTTP status of any completed
    // exchange (407 included), 99 when none completed.
    int TestProxy(const QString& qsUrl, const QString& qsProxyAddr, const QString& qsProxyPort,
        const QString& qsProxyUserName, const QString& qsProxyPassword);

    // --- state ---------------------------------------------------------
    QByteArray Token() const;
    QByteArray Uid() const;
    // The API host ("host[:port]") used for composed addresses.
    QString Host() const;
    // Whether a cancellation is still waiting to be noticed by a transfer.
    bool IsUploadCancelPending(const QString& qsKey) const;
    bool IsDownloadCancelPending(const QString& qsKey) const;

    // Where transfers report progress; null (the default) reports nowhere.
    // The sink must outlive every transfer that runs while it is set.
    void SetTransferSink(KLTransferSink* sink);
    // Progress callbacks' entry points (also used by tests): report to the
    // sink and answer whether the transfer must stop.
    bool UploadProgress(const QString& qsKey, double dTotal, double dDone);
    bool DownloadProgress(const QString& qsKey, double dTotal, double dDone);

    KLApiClient(const KLApiClient&) = delete;
    KLApiClient& operator=(const KLApiClient&) = delete;

private:
    KLApiClient();
    ~KLApiClient();

    // The standard storage call: multipart POST, JSON envelope, ReLogin on
    // 702 when bReLogin. Returns 99 or the err_code; root holds the reply.
    int call(const QString& qsPath, const QList<KLField>& fields, bool bReLogin, Json::Value& root,
        long nTimeout = 0);
    int listFolder(const QString& qsDirId, FileInfoMap& items, ChildIdMap& children, QMutex* childLock,
        QSet<QString>& visited, int nDepth, class ListingPrefetch* prefetch);
    int listOne(const QString& qsDirId, QList<FileInfo>& entries, bool bReLogin);
    void setCredentials(const QByteArray& token, const QByteArray& uid);
    bool takeCancel(std::set<QString>& keys, const QString& qsKey);
    void ReLogin();

    std::set<QString> m_uploadCancels;
    std::set<QString> m_downloadCancels;
    mutable QMutex m_cancelLock;
    std::atomic<KLTransferSink*> m_sink { nullptr };
    QByteArray m_token;
    QByteArray m_uid;
    mutable QMutex m_credLock;
};
