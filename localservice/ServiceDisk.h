#pragma once

// Writes that know about a full disk: every body, record and start-up file
// goes through here, so a lack of space is seen, reported and survivable.
//
// A reserve file holds some space back. The first write that fails for lack
// of space releases it, so the calls that free space (deletes, emptying the
// bin) and sign-in still have room to write their records; new bodies are
// refused until the reserve can be made again.
//
// For tests the disk can be declared full: from then on only the space freed
// since (the reserve, removed bodies) can be written, exactly as on a disk
// with no free block left.

#include <QFileDevice>
#include <QString>

namespace svc::disk {

// Name of the SQLite VFS that routes the database's writes through here.
const char* sqliteVfsName();

void setReserve(const QString& path, qint64 bytes);
// Makes the reserve when it is missing, and only when as much again stays
// free; false when there is not that much room.
bool ensureReserve();
bool reserveHeld();
void releaseReserve();

// Test hook: a full disk (true) or a normal one (false). Declaring it full
// makes the reserve first, so the state is "full, reserve held".
void setSimulatedFull(bool full);
bool simulatedFull();

// A write failed for lack of space: releases the reserve and marks the
// calling thread, so the request can be tried once more.
void noteNoSpace();
// Whether the calling thread saw a lack of space since the last call; clears it.
bool takeNoSpace();
// Space given back (a body removed); counts only on a simulated full disk.
void freed(qint64 bytes);

// The whole buffer, or false with errno set (ENOSPC when out of space).
bool writeAll(int fd, const char* data, size_t len);
bool syncData(int fd);
// Written next to `path`, flushed, renamed over it and read back: true only
// when the file holds exactly `bytes`.
bool writeFileDurably(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions);

} // namespace svc::disk
