#include "UpdaterRefresher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "DeployConfig.h"
#include "HttpFileDownload.h"
#include "Utilities.h"

UpdaterRefresher::UpdaterRefresher(const QString& qsProgramDir)
    : m_programDir(qsProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : qsProgramDir)
{
}

QString UpdaterRefresher::InstalledUpdaterPath() const
{
    return QDir(m_programDir).filePath(UpdateList::UpdaterExeName());
}

QString UpdaterRefresher::StagedUpdaterPath() const
{
    return QDir(UpdateList::StagingDir()).filePath(UpdateList::UpdaterExeName());
}

bool UpdaterRefresher::FetchList()
{
    m_entries.clear();
    const QString listPath = UpdateList::ListPath();
    QFile::remove(listPath);
    const QString url
        = UpdateList::FileUrl(DeployConfig::instance().updateHost(), UpdateList::ListFileName());
    if (HttpFileDownload(url, listPath) != 200)
        return false;
    QDomDocument doc;
    if (UpdateList::Load(listPath, doc))
        m_entries = UpdateList::ReadEntries(doc, QStringLiteral("UpdaterFile"));
    return !m_entries.isEmpty();
}

bool UpdaterRefresher::UpdaterIsOutdated()
{
    if (m_entries.isEmpty())
        return false;
    const QString installed = FileVersionString(InstalledUpdaterPath());
    if (installed.isEmpty())
        return true;
    return VersionIsNewer(m_entries.first().Version, installed);
}

bool UpdaterRefresher::DownloadUpdater()
{
    const QString url
        = UpdateList::FileUrl(DeployConfig::instance().updateHost(), UpdateList::UpdaterExeName());
    return HttpFileDownload(url, StagedUpdaterPath()) == 200;
}

bool UpdaterRefresher::VerifyDownloadedUpdater()
{
    const QString staged = StagedUpdaterPath();
    if (!QFile::exists(staged) || m_entries.isEmpty())
        return false;
    const UpdateFileEntry& entry = m_entries.first();
    const QString version = FileVersionString(staged);
    if (version.isEmpty())
        return true;
    if (version != entry.Version)
        return false;
    QString digest;
    return FileMd5Hex(staged, digest) && digest == entry.MD5;
}

bool UpdaterRefresher::ReplaceUpdater()
{
    return UpdateList::InstallCopy(StagedUpdaterPath(), InstalledUpdaterPath());
}
