#pragma once

#include <QString>

#include "UpdateList.h"

// The client's refresh of the installed updater program from the update
// host. Each step runs only when the one before returned true:
// FetchList, UpdaterIsOutdated, DownloadUpdater, VerifyDownloadedUpdater,
// ReplaceUpdater.
class UpdaterRefresher {
public:
    // qsProgramDir: the folder holding the installed programs; empty means
    // the folder of the running executable.
    explicit UpdaterRefresher(const QString& qsProgramDir = QString());

    // Replaces the local list with a fresh download and reads its
    // "UpdaterFile" entries; true when there is at least one.
    bool FetchList();
    // True when the installed updater is missing, carries no version, or is
    // older than the first listed updater entry.
    bool UpdaterIsOutdated();
    // Fetches the updater into the staging folder; true on HTTP 200. The
    // staging folder is the updater's to create; without it this fails.
    bool DownloadUpdater();
    // True when the staged file carries no version, or carries the listed
    // version and the listed digest.
    bool VerifyDownloadedUpdater();
    // Puts the staged updater in place of the installed one.
    bool ReplaceUpdater();

    QString InstalledUpdaterPath() const;
    QString StagedUpdaterPath() const;
    const UpdateEntryMap& Entries() const { return m_entries; }

private:
    QString m_programDir;
    UpdateEntryMap m_entries;
};
