#pragma once

#include <QString>
#include <QStringList>

// The temporary files that running downloads write, recorded so that a
// program ending in the middle of them (keldo on an interrupt, the client
// quitting with downloads running) can take them away at once. Every
// operation is thread-safe and short; none holds the lock across a transfer.
namespace InFlightFiles {

// Creates a new empty "<ten random digits>.tmp" in qsFolder (never an
// existing file) and records it. qsPath names it, or the last name tried
// when none could be made (false); false as well once RemoveAll has run.
bool Create(const QString& qsFolder, QString& qsPath);
// Renames a recorded file to qsTarget, replacing what is there in one step
// where the platform allows it, and forgets it. False, with the target
// untouched, when the file is no longer recorded or cannot be renamed.
bool Place(const QString& qsPath, const QString& qsTarget);
// Deletes a recorded file and forgets it; a path not recorded is left alone.
void Discard(const QString& qsPath);
QStringList Paths();

// Deletes every recorded file and refuses new ones from then on (the
// program is ending). Returns how many were deleted.
int RemoveAll();
// Accepts new files again after RemoveAll (tests).
void Reopen();

} // namespace InFlightFiles
