#pragma once

#include <QSharedMemory>
#include <QString>

// The inter-process objects between the client and the updater.
namespace UpdateIpc {

QString UpdaterSemaphoreName(); // "KeldoPcLiteUpdater"
QString UpdaterSegmentName(); // "KeldoPcLitUpdaterShareMem"

// The native key for one of the names above, scoped to the current user: the
// names are machine-wide here, and one user's updater must not hold up
// another user's client.
QString UserScopedKey(const QString& qsName);

// Creates a 1-byte read-write segment for the name in segment. A segment left
// behind by a process that was killed is removed first; one that a live
// process holds stays, and creation then fails.
bool CreateSegment(QSharedMemory& segment, const QString& qsName);

} // namespace UpdateIpc
