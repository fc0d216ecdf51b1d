#pragma once

#include <QList>
#include <QString>

// The current user's running processes, found by executable file name.
namespace ProcessList {

// Ids of the current user's processes whose executable file name is exactly
// qsExeName (no folder), the calling process excluded.
QList<qint64> FindByExeName(const QString& qsExeName);

// Ends a process at once, as a hard kill; true when the signal was delivered.
bool Terminate(qint64 nPid);

// Ends the first of the current user's processes named qsExeName; false when
// none runs or it could not be ended.
bool TerminateFirst(const QString& qsExeName);

} // namespace ProcessList
