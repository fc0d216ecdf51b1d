/*
 * Stages and installs a newer updater executable. It fetches the update list from the configured
 * host and compares the first UpdaterFile entry's version with the installed file's. It then
 * downloads the file into the staging folder, checks it against the entry's version and digest,
 * and copies it over the installed one. m_staged records that this object wrote to the staging
 * folder, so DiscardStaged, which the destructor also runs, removes only what this object
 * downloaded.
 */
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

UpdaterRefresher::~UpdaterRefresher()
{
    DiscardStaged();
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
    // The old list is deleted first, so a failed fetch leaves no stale list behind.
    UpdateList::Discard(listPath);
    // Any status other than 200 counts as failure.
    if (UpdateList::Fetch(DeployConfig::instance().updateHost(), listPath) != 200)
        return false;
    QDomDocument doc;
    if (!UpdateList::Load(listPath, doc)) {
        // Left in place it would be the updater's to stumble over.
        UpdateList::Discard(listPath);
        return false;
    }
    m_entries = UpdateList::ReadEntries(doc, QStringLiteral("UpdaterFile"));
    // m_entries stays empty on every failure path, which makes UpdaterIsOutdated return false.
    return !m_entries.isEmpty();
}

bool UpdaterRefresher::UpdaterIsOutdated()
{
    if (m_entries.isEmpty())
        return false;
    const QString installed = FileVersionString(InstalledUpdaterPath());
    // A version that cannot be read, including from a missing file, counts as outdated, so the
    // updater is reinstalled.
    if (installed.isEmpty())
        return true;
    // Only the first entry is compared, and only a strictly newer listed version asks for a
    // replacement.
    return VersionIsNewer(m_entries.first().Version, installed);
}

bool UpdaterRefresher::DownloadUpdater()
{
    if (!UpdateList::MakeStagingDir())
        return false;
    const QString url
        = UpdateList::FileUrl(DeployConfig::instance().updateHost(), UpdateList::UpdaterExeName());
    // Set before the download, so a partial file is removed when the download fails.
    m_staged = true;
    if (HttpFileDownload(url, StagedUpdaterPath()) == 200)
        return true;
    DiscardStaged();
    return false;
}

bool UpdaterRefresher::VerifyDownloadedUpdater()
{
    const QString staged = StagedUpdaterPath();
    if (!QFile::exists(staged) || m_entries.isEmpty())
        return false;
    const UpdateFileEntry& entry = m_entries.first();
    // The file is about to be run: it must be the listed updater, by its
    // version block and its digest; a file without a block is not one.
    const QString version = FileVersionString(staged);
    QString digest;
    // The digest is computed only after the versions match; an empty version never passes.
    if (version.isEmpty() || version != entry.Version || !FileMd5Hex(staged, digest)
        || !UpdateList::DigestsEqual(digest, entry.MD5)) {
        DiscardStaged();
        return false;
    }
    return true;
}

bool UpdaterRefresher::ReplaceUpdater()
{
    const bool replaced = UpdateList::InstallCopy(StagedUpdaterPath(), InstalledUpdaterPath());
    // The staged file is removed whether or not the copy succeeded.
    DiscardStaged();
    return replaced;
}

void UpdaterRefresher::DiscardStaged()
{
    if (m_staged)
        QFile::remove(StagedUpdaterPath());
    m_staged = false;
}
