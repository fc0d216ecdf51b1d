/*
 * Carries an update from list to installed files: GetList reads the update list and its entries,
 * NeedUpdate drops the entries already current, DownloadAll stages and verifies the rest, and
 * InstallAll copies them over the installed files. Every file and folder staging creates is
 * recorded in m_stagedFiles and m_stagedDirs, and DiscardStaged removes them on failure, after
 * installing and when the manager is destroyed. The notice pointer receives download progress, and
 * the instance lock is released at most once.
 */
#include "UpdateManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSystemSemaphore>

#include "DeployConfig.h"
#include "HttpFileDownload.h"
#include "KLUpdateDlg.h"
#include "ProcessList.h"
#include "Utilities.h"

// Only warnings and above are logged by default, so the qCDebug messages here need a logging rule
// to appear.
Q_LOGGING_CATEGORY(lcUpdater, "keldo.updater", QtWarningMsg)

UpdateManager& UpdateManager::instance()
{
    // Built on first use and destroyed at program exit, when its destructor discards anything
    // still staged.
    static UpdateManager manager;
    return manager;
}

UpdateManager::UpdateManager(const QString& qsProgramDir)
    : m_programDir(qsProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : qsProgramDir)
{
}

UpdateManager::~UpdateManager()
{
    DiscardStaged();
}

QString UpdateManager::ClientProgramPath() const
{
    return QDir(m_programDir).filePath(UpdateList::ClientExeName());
}

// An empty path from EntryPath marks an entry that would leave its folder; every caller here
// treats it as refusal.
QString UpdateManager::InstalledPath(const UpdateFileEntry& entry) const
{
    return UpdateList::EntryPath(m_programDir, entry, true);
}

QString UpdateManager::StagedPath(const UpdateFileEntry& entry) const
{
    return UpdateList::EntryPath(UpdateList::StagingDir(), entry, false);
}

bool UpdateManager::GetList()
{
    // State is reset first so a failed call leaves no entries or notes from an earlier list.
    m_entries.clear();
    m_productVersion.clear();
    m_updateInfo.clear();
    m_doc = QDomDocument();

    const QString listPath = UpdateList::ListPath();
    // An existing local list is used as it is; the list is fetched only when absent, and only HTTP
    // 200 counts as fetched.
    if (!QFile::exists(listPath) && UpdateList::Fetch(DeployConfig::instance().updateHost(), listPath) != 200)
        return false;
    if (!UpdateList::Load(listPath, m_doc)) {
        // A list that cannot be read now never will be; kept, it would stop
        // every later run the same way.
        DeleteListFile();
        return false;
    }

    const QDomElement root = m_doc.documentElement();
    m_productVersion = root.attribute(QStringLiteral("Version"));
    m_updateInfo = root.attribute(QStringLiteral("UpdateInfo"));
    m_entries = UpdateList::ReadEntries(m_doc, QStringLiteral("UpdateFileNode"));
    for (const UpdateFileEntry& entry : qAsConst(m_entries)) {
        // One entry that escapes the program or staging folder refuses the whole list.
        if (InstalledPath(entry).isEmpty() || StagedPath(entry).isEmpty()) {
            qCWarning(lcUpdater) << "update list refused: entry" << entry.name << "with folder"
                                 << entry.ProductPath << "leaves its folder";
            m_entries.clear();
            return false;
        }
    }
    return !m_entries.isEmpty();
}

bool UpdateManager::NeedUpdate()
{
    if (!m_productVersion.isEmpty()
        && VersionIsNewer(FileVersionString(ClientProgramPath()), m_productVersion))
        return false;
    UpdateList::MakeStagingDir();

    // Per entry: a missing installed file is always kept; with a listed version it is kept when
    // that version is newer than the installed file's; otherwise the digest decides, and an entry
    // with neither version nor digest is dropped.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const UpdateFileEntry& entry = it.value();
        const QString installed = InstalledPath(entry);
        bool keep = false;
        if (installed.isEmpty()) {
            keep = true; // refused by GetList already; never judged from disk
        } else if (!QFileInfo::exists(installed)) {
            keep = true;
        } else if (!entry.Version.isEmpty()) {
            keep = VersionIsNewer(entry.Version, FileVersionString(installed));
        } else {
            QString digest;
            FileMd5Hex(installed, digest);
            keep = !entry.MD5.isEmpty() && !UpdateList::DigestsEqual(digest, entry.MD5);
        }
        // erase returns the following entry, so the loop steps forward itself only when it keeps
        // one.
        it = keep ? std::next(it) : m_entries.erase(it);
    }
    return !m_entries.isEmpty();
}

bool UpdateManager::DownloadAll()
{
    const DeployConfig& deploy = DeployConfig::instance();
    const int total = m_entries.size();
    int count = 0;
    for (const UpdateFileEntry& entry : qAsConst(m_entries)) {
        ++count;
        const QString staged = StagedPath(entry);
        if (staged.isEmpty() || !MakeStagedFolder(QFileInfo(staged).absolutePath())) {
            DiscardStaged();
            return false;
        }
        // The client executable comes from the file host, every other file from the update host.
        const QString host
            = entry.name == UpdateList::ClientExeName() ? deploy.updateFileHost() : deploy.updateHost();
        // Recorded before downloading so a partial download is removed too.
        m_stagedFiles.append(staged);
        const int result = HttpFileDownload(UpdateList::FileUrl(host, entry.name), staged);
        if (result != 200) {
            qCDebug(lcUpdater) << "download of" << entry.name << "gave" << result;
            DiscardStaged();
            return false;
        }
        // Reported after each successful download: with 3 entries the bar reads 33, 66, then 100.
        if (m_notice)
            m_notice->SetProgress(count, total);
    }
    if (VerifyAll())
        return true;
    DiscardStaged();
    return false;
}

bool UpdateManager::MakeStagedFolder(const QString& qsFolder)
{
    // Remember the folders this run adds, deepest last, to take them away
    // again with the files.
    QStringList missing;
    const QString staging = QDir::cleanPath(UpdateList::StagingDir());
    // Walks up from the target while it lies inside the staging folder and does not exist,
    // prepending each, so for staging /s and a new /s/a/b the list becomes /s/a, /s/a/b. The
    // staging folder itself is never listed. The walk must come before mkpath, after which all of
    // them exist.
    for (QString dir = QDir::cleanPath(qsFolder);
         dir.startsWith(staging + QLatin1Char('/')) && !QFileInfo::exists(dir); dir = QFileInfo(dir).path())
        missing.prepend(dir);
    if (!UpdateList::MakeStagingDir() || !QDir().mkpath(qsFolder))
        return false;
    // Folders are recorded only once mkpath succeeded.
    m_stagedDirs += missing;
    return true;
}

void UpdateManager::DiscardStaged()
{
    // Files go first so the folders can empty; folders are removed deepest first because rmdir
    // removes only empty folders, which also leaves any folder holding other files. Clearing the
    // lists makes a second call do nothing.
    for (const QString& file : qAsConst(m_stagedFiles))
        QFile::remove(file);
    for (auto it = m_stagedDirs.crbegin(); it != m_stagedDirs.crend(); ++it)
        QDir().rmdir(*it);
    m_stagedFiles.clear();
    m_stagedDirs.clear();
}

bool UpdateManager::VerifyAll() const
{
    // No entries means nothing verified, which counts as failure.
    if (m_entries.isEmpty())
        return false;
    for (const UpdateFileEntry& entry : m_entries) {
        const QString staged = StagedPath(entry);
        if (staged.isEmpty())
            return false;
        // A listed version must equal the staged file's version string exactly; the digest is
        // checked for every entry.
        if (!entry.Version.isEmpty() && FileVersionString(staged) != entry.Version) {
            qCDebug(lcUpdater) << entry.name << "has version" << FileVersionString(staged);
            return false;
        }
        QString digest;
        if (!FileMd5Hex(staged, digest) || !UpdateList::DigestsEqual(digest, entry.MD5)) {
            qCDebug(lcUpdater) << entry.name << "has digest" << digest;
            return false;
        }
    }
    return true;
}

bool UpdateManager::InstallAll()
{
    for (const UpdateFileEntry& entry : qAsConst(m_entries)) {
        const QString installed = InstalledPath(entry);
        const QString staged = StagedPath(entry);
        if (installed.isEmpty() || staged.isEmpty()) {
            DiscardStaged();
            return false;
        }
        // Creates the installed file's folder first, for entries that go into new subfolders.
        QDir().mkpath(QFileInfo(installed).absolutePath());
        if (!UpdateList::InstallCopy(staged, installed)) {
            qCDebug(lcUpdater) << "cannot install" << installed;
            DiscardStaged();
            return false;
        }
    }
    // Installed copies were made; the staged ones have served.
    DiscardStaged();
    return true;
}

bool UpdateManager::TerminateClient()
{
    const QList<qint64> pids = ProcessList::FindByExeName(UpdateList::ClientExeName());
    if (pids.isEmpty())
        return false;
    // When no process matches below, or off Linux, the first process found is the one ended.
    qint64 chosen = pids.first();
#ifdef Q_OS_LINUX
    // Another installation's client, if any, is not ours to end.
    const QString ours = QFileInfo(ClientProgramPath()).absoluteFilePath();
    // Linux appends this suffix to the /proc/<pid>/exe target when the running executable's file
    // was replaced or removed; stripping it lets such a client still match.
    const QString deleted = QStringLiteral(" (deleted)");
    for (qint64 pid : pids) {
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.endsWith(deleted))
            exe.chop(deleted.size());
        if (exe == ours) {
            chosen = pid;
            break;
        }
    }
#endif
    return ProcessList::Terminate(chosen);
}

bool UpdateManager::MarkFailure()
{
    QFile marker(UpdateList::FailMarkerPath());
    // An existing marker is left untouched and reported as false; opening for read-write creates
    // an empty file.
    if (marker.exists())
        return false;
    const bool made = marker.open(QIODevice::ReadWrite);
    marker.close();
    return made;
}

bool UpdateManager::StartClient()
{
    return QProcess::startDetached(ClientProgramPath(), QStringList());
}

void UpdateManager::DeleteListFile()
{
    UpdateList::Discard(UpdateList::ListPath());
}

// The manager only releases the semaphore and never deletes it.
void UpdateManager::SetInstanceLock(QSystemSemaphore* pSemaphore)
{
    m_lock = pSemaphore;
}

void UpdateManager::ReleaseInstanceLock()
{
    // A second release would let two updaters in at once.
    if (m_lock)
        m_lock->release();
    m_lock = nullptr;
}
