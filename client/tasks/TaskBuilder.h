#pragma once

#include <QList>
#include <QString>

#include "ActionInfo.h"
#include "FileInfo.h"

// Turns what the user picked into queue entries, the way the file view and
// the command-line tool both queue work. Each returns the ids of the entries
// it added, in queue order.
namespace TaskBuilder {

// A local file, or a folder expanded into one entry per folder and per file
// beneath it (folders before what they contain), uploaded into the remote
// folder qsFolderId. Paths already queued (HasUpload) and symbolic links are
// skipped; skipped paths are appended to skipped when given.
QList<int> QueueUpload(const QString& qsLocalPath, const QString& qsFolderId, QStringList* skipped = nullptr);

// A remote file, or a remote folder recreated under qsLocalFolder with every
// file beneath it queued. Local names are made safe (see SafeLocalName).
// Files already queued (HasDownload) are skipped. False in ok when a local
// folder could not be made. A folder met again beneath itself (or twice) in
// the cache's listing is skipped; the remote path where it was met again is
// appended to cycles when given.
QList<int> QueueDownload(const FileInfo& item, const QString& qsLocalFolder, bool bOpen = false,
    bool* ok = nullptr, QStringList* cycles = nullptr);

int QueueMove(const FileInfo& item, const QString& qsTargetFolderId);

} // namespace TaskBuilder
