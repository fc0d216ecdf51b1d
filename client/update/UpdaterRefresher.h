#pragma once

#include <QString>

#include "UpdateList.h"

// The client's refresh of the installed updater program from the update
// host. Each step runs only when the one before returned true:
// FetchList, UpdaterIsOutdated, DownloadUpdater, VerifyDownloadedUpdater,
// ReplaceUpdater. What it stages is removed again when it is not installed,
// at the latest when the object goes.
class UpdaterRefresher {
public:
    // qsProgramDir: the folder holding the installed programs; empty means
    // the folder of the running executable.
    explicit UpdaterRefresher(const QString& qsProgramDir = QString());
    ~UpdaterRefresher();
    UpdaterRefresher(const UpdaterRefresher&) = delete;
    UpdaterRefresher& operator=(const UpdaterRefresher&) = delete;

    // Replaces the local list with a fresh download and reads its
    // "UpdaterFile" entries; true when there is at least one. A list that
    // does not load (too large or deep, malformed, or refused by its
    // signature) is deleted.
    bool FetchList();
    // True when the installed updater is missing, carries no version, or is
    // older than the first listed updater entry.
    bool UpdaterIsOutdated();
    // Fetches the updater into the staging folder (created owner-only when
    // missing); true on HTTP 200.
    bool DownloadUpdater();
    // True when the staged file carries a version block equal to the listed
    // version and the listed digest (in either case); otherwise the staged
    // file is discarded.
    bool VerifyDownloadedUpdater();
    // Puts the staged updater in place of the installed one.
    bool ReplaceUpdater();

    QString InstalledUpdaterPath() const;
    QString StagedUpdaterPath() const;
    const UpdateEntryMap& Entries() const { return m_entries; }

private:
    void DiscardStaged();

    QString m_programDir;
    UpdateEntryMap m_entries;
    bool m_staged = false; // this object downloaded into the staging folder
};
