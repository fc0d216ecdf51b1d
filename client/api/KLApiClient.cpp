#include "KLApiClient.h"
#include "DeployConfig.h"

KLApiClient &KLApiClient::instance()
{
    static KLApiClient client;
    return client;
}

KLApiClient::KLApiClient() = default;
KLApiClient::~KLApiClient() = default;

int KLApiClient::GetToken(const QByteArray &account, const QByteArray &password)
{
    Q_UNUSED(account);
    Q_UNUSED(password);
    return NoReply;
}

int KLApiClient::GetNowTime(qint64 &nSeconds)
{
    Q_UNUSED(nSeconds);
    return NoReply;
}

int KLApiClient::GetDirList(const QString &qsDirId, FileInfoMap &items, ChildIdMap &children, QMutex *childLock)
{
    Q_UNUSED(qsDirId);
    Q_UNUSED(items);
    Q_UNUSED(children);
    Q_UNUSED(childLock);
    return NoReply;
}

int KLApiClient::GetQuota(quint64 &nUsed, quint64 &nTotal)
{
    Q_UNUSED(nUsed);
    Q_UNUSED(nTotal);
    return NoReply;
}

int KLApiClient::CreateDir(const QString &qsPath, const QString &qsParentName, const QString &qsParentId, QString &qsNewDirId)
{
    Q_UNUSED(qsPath);
    Q_UNUSED(qsParentName);
    Q_UNUSED(qsParentId);
    Q_UNUSED(qsNewDirId);
    return NoReply;
}

int KLApiClient::RenameDir(const QString &qsDirId, const QString &qsNewName)
{
    Q_UNUSED(qsDirId);
    Q_UNUSED(qsNewName);
    return NoReply;
}

int KLApiClient::MoveDir(QString &qsDirId, const QString &qsNewName, const QString &qsNewParentId)
{
    Q_UNUSED(qsDirId);
    Q_UNUSED(qsNewName);
    Q_UNUSED(qsNewParentId);
    return NoReply;
}

int KLApiClient::DeleteDir(const QString &qsDirId)
{
    Q_UNUSED(qsDirId);
    return NoReply;
}

int KLApiClient::RenameFile(const QString &qsFileId, const QString &qsNewName)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsNewName);
    return NoReply;
}

int KLApiClient::MoveFile(QString &qsFileId, const QString &qsNewName, const QString &qsToDirId)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsNewName);
    Q_UNUSED(qsToDirId);
    return NoReply;
}

int KLApiClient::DeleteFile(const QString &qsFileId)
{
    Q_UNUSED(qsFileId);
    return NoReply;
}

int KLApiClient::UploadSign(const QString &qsLocalPath, SignedForm &form)
{
    Q_UNUSED(qsLocalPath);
    Q_UNUSED(form);
    return NoReply;
}

int KLApiClient::UploadFile(SignedForm form, const QString &qsDirId, QString &qsPath, QString &qsFileId, QString &qsSha1, QString &qsSize, QString &qsLtime, const QString &qsTaskKey)
{
    Q_UNUSED(form);
    Q_UNUSED(qsDirId);
    Q_UNUSED(qsPath);
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsSha1);
    Q_UNUSED(qsSize);
    Q_UNUSED(qsLtime);
    Q_UNUSED(qsTaskKey);
    return NoReply;
}

int KLApiClient::PostToStore(const QString &qsUrl, const SignedForm &form, const QString &qsLocalPath, const QString &qsTaskKey)
{
    Q_UNUSED(qsUrl);
    Q_UNUSED(form);
    Q_UNUSED(qsLocalPath);
    Q_UNUSED(qsTaskKey);
    return NoReply;
}

int KLApiClient::UploadBack(const QString &qsUrl, const QString &qsDirId, QString &qsPath, const QString &qsKey, bool bOverwrite, QString &qsFileId, QString &qsSha1, QString &qsSize, QString &qsLtime)
{
    Q_UNUSED(qsUrl);
    Q_UNUSED(qsDirId);
    Q_UNUSED(qsPath);
    Q_UNUSED(qsKey);
    Q_UNUSED(bOverwrite);
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsSha1);
    Q_UNUSED(qsSize);
    Q_UNUSED(qsLtime);
    return NoReply;
}

void KLApiClient::CancelUpload(const QString &qsKey)
{
    Q_UNUSED(qsKey);
}

int KLApiClient::GetFileInfo(const QString &qsFileId, QString &qsUrl)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsUrl);
    return NoReply;
}

int KLApiClient::GetFileInfoAnon(const QString &qsFileId, const QString &qsOwnerUid, QString &qsUrl)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsOwnerUid);
    Q_UNUSED(qsUrl);
    return NoReply;
}

int KLApiClient::DownloadFile(const QString &qsUrl, QString &qsFolder, const QString &qsFileName, const QString &qsTaskKey)
{
    Q_UNUSED(qsUrl);
    Q_UNUSED(qsFolder);
    Q_UNUSED(qsFileName);
    Q_UNUSED(qsTaskKey);
    return NoReply;
}

void KLApiClient::CancelDownload(const QString &qsKey)
{
    Q_UNUSED(qsKey);
}

int KLApiClient::GetRecycleList(const QString &qsPage, const QString &qsPageSize, ListItemMap &items, QStringList &ids)
{
    Q_UNUSED(qsPage);
    Q_UNUSED(qsPageSize);
    Q_UNUSED(items);
    Q_UNUSED(ids);
    return NoReply;
}

int KLApiClient::RecycleDeleteDir(const QString &qsDirId)
{
    Q_UNUSED(qsDirId);
    return NoReply;
}

int KLApiClient::RecycleDeleteFile(const QString &qsFileId)
{
    Q_UNUSED(qsFileId);
    return NoReply;
}

int KLApiClient::RestoreDir(const QString &qsDirId)
{
    Q_UNUSED(qsDirId);
    return NoReply;
}

int KLApiClient::RestoreFile(const QString &qsFileId)
{
    Q_UNUSED(qsFileId);
    return NoReply;
}

int KLApiClient::TruncateRecycle()
{
    return NoReply;
}

int KLApiClient::GetCateList(const QString &qsParentId, CateMap &cates)
{
    Q_UNUSED(qsParentId);
    Q_UNUSED(cates);
    return NoReply;
}

int KLApiClient::GetHotFiles(const QString &qsPageNo, const QString &qsPageSize, ListItemMap &items, QStringList &ids, int &nTotal, const QString &qsCateId)
{
    Q_UNUSED(qsPageNo);
    Q_UNUSED(qsPageSize);
    Q_UNUSED(items);
    Q_UNUSED(ids);
    Q_UNUSED(nTotal);
    Q_UNUSED(qsCateId);
    return NoReply;
}

int KLApiClient::SaveFileToMyBox(QString &qsFileId, QString &qsName)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsName);
    return NoReply;
}

int KLApiClient::ShareFile(const QString &qsFileId, QString &qsUrl)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsUrl);
    return NoReply;
}

int KLApiClient::EmailShareFile(const QString &qsFileId, const QString &qsEmail)
{
    Q_UNUSED(qsFileId);
    Q_UNUSED(qsEmail);
    return NoReply;
}

int KLApiClient::ShowProfile(const QString &qsAccount, const QString &qsPassword, QString &qsScreenName, QString &qsImageUrl)
{
    Q_UNUSED(qsAccount);
    Q_UNUSED(qsPassword);
    Q_UNUSED(qsScreenName);
    Q_UNUSED(qsImageUrl);
    return NoReply;
}

int KLApiClient::DownloadToFile(const QString &qsUrl, const QString &qsLocalPath)
{
    Q_UNUSED(qsUrl);
    Q_UNUSED(qsLocalPath);
    return NoReply;
}

int KLApiClient::UpdateStatus(const QString &qsAccount, const QString &qsPassword, const QString &qsStatus)
{
    Q_UNUSED(qsAccount);
    Q_UNUSED(qsPassword);
    Q_UNUSED(qsStatus);
    return NoReply;
}

int KLApiClient::TestProxy(const QString &qsUrl, const QString &qsProxyAddr, const QString &qsProxyPort, const QString &qsProxyUserName, const QString &qsProxyPassword)
{
    Q_UNUSED(qsUrl);
    Q_UNUSED(qsProxyAddr);
    Q_UNUSED(qsProxyPort);
    Q_UNUSED(qsProxyUserName);
    Q_UNUSED(qsProxyPassword);
    return NoReply;
}

QByteArray KLApiClient::Token() const
{
    return {};
}

QByteArray KLApiClient::Uid() const
{
    return {};
}

QString KLApiClient::Host() const
{
    return {};
}

bool KLApiClient::IsUploadCancelPending(const QString &qsKey) const
{
    Q_UNUSED(qsKey);
    return false;
}

bool KLApiClient::IsDownloadCancelPending(const QString &qsKey) const
{
    Q_UNUSED(qsKey);
    return false;
}

bool KLApiClient::UploadProgress(const QString &qsKey, double dTotal, double dDone)
{
    Q_UNUSED(qsKey);
    Q_UNUSED(dTotal);
    Q_UNUSED(dDone);
    return false;
}

bool KLApiClient::DownloadProgress(const QString &qsKey, double dTotal, double dDone)
{
    Q_UNUSED(qsKey);
    Q_UNUSED(dTotal);
    Q_UNUSED(dDone);
    return false;
}

void KLApiClient::setCredentials(const QByteArray &token, const QByteArray &uid)
{
    Q_UNUSED(token);
    Q_UNUSED(uid);
}

bool KLApiClient::takeCancel(std::set<QString> &keys, const QString &qsKey)
{
    Q_UNUSED(keys);
    Q_UNUSED(qsKey);
    return false;
}

void KLApiClient::ReLogin()
{
}

