#pragma once

#include <QDomDocument>
#include <QString>
#include <QStringList>

#include "UpdateList.h"

class KLUpdateDlg;
class QSystemSemaphore;

// The updater's work: reading the update list, choosing the client files that
// are out of date, fetching them into the staging folder with progress,
// verifying and installing them, ending and restarting the client, and the
// failure marker. One object serves the program (instance()); tests make
// their own with a program folder of their choosing.
class UpdateManager {
public:
    static UpdateManager& instance();

    // qsProgramDir: the folder of the installed programs; empty means the
    // folder of the running executable.
    explicit UpdateManager(const QString& qsProgramDir = QString());
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // Loads the local list, downloading it (and its signature, when the
    // deployment names an update key) first when it is missing, and reads
    // the root's "Version" and "UpdateInfo" and the "UpdateFileNode" entries.
    // True when there is at least one entry. A list that does not load is
    // deleted. A list with an entry whose file would lie outside the program
    // or staging folder is refused as a whole.
    bool GetList();
    // Drops the entries whose installed files are current (digests compared
    // in either case); true when any remain. Creates the staging folder,
    // owner-only.
    bool NeedUpdate();
    // Fetches every entry into the staging folder in name order, reporting
    // progress to the notice, then verifies versions and digests; false on
    // the first failed download or mismatch, after removing what it staged.
    bool DownloadAll();
    // Copies every staged file over its installed file; false on the first
    // failed copy (files already copied stay replaced). Either way the
    // staged files are removed afterwards.
    bool InstallAll();
    // Ends the running client (exact executable name, current user), the one
    // installed in the program folder first. False when none was ended.
    bool TerminateClient();
    // Creates "UpdateFail.txt"; true when it was created.
    bool MarkFailure();
    // Starts the client program from the program folder, detached.
    bool StartClient();
    void DeleteListFile();

    // The instance lock taken at program start; released at most once.
    void SetInstanceLock(QSystemSemaphore* pSemaphore);
    void ReleaseInstanceLock();

    void SetNotice(KLUpdateDlg* pNotice) { m_notice = pNotice; }
    KLUpdateDlg* Notice() const { return m_notice; }
    void SetRestartFlag(bool bRestart) { m_restart = bRestart; }
    bool RestartFlag() const { return m_restart; }

    QString ProductVersion() const { return m_productVersion; }
    QString UpdateInfo() const { return m_updateInfo; }
    const UpdateEntryMap& Entries() const { return m_entries; }

    QString ProgramDir() const { return m_programDir; }
    QString ClientProgramPath() const;
    QString InstalledPath(const UpdateFileEntry& entry) const;
    QString StagedPath(const UpdateFileEntry& entry) const;

private:
    bool VerifyAll() const;
    bool MakeStagedFolder(const QString& qsFolder);
    // Removes the files this run staged and the folders it made for them.
    void DiscardStaged();

    QString m_programDir;
    QDomDocument m_doc;
    UpdateEntryMap m_entries;
    QString m_productVersion;
    QString m_updateInfo;
    KLUpdateDlg* m_notice = nullptr;
    QSystemSemaphore* m_lock = nullptr;
    bool m_restart = false;
    QStringList m_stagedFiles;
    QStringList m_stagedDirs; // outermost first
};
