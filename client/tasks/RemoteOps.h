#pragma once

#include <QString>

#include "FileInfo.h"

// The remote changes that the file view, the folder tree, the runnables and
// keldo all make: one protocol call each, followed by the matching change to
// the remote tree cache when (and only when) the call succeeded. Each returns
// the protocol client's result code unchanged. Synchronous; any thread. No
// signal is sent: callers tell their views themselves.
namespace RemoteOps {

// The parent name the folder-creation call carries: "我的柯朵" for the root,
// else the cached folder's name (empty when unknown).
QString ParentName(const QString& qsParentId);

// Creates the folder named by the last "/" component of qsPath inside
// qsParentId and adds it to the cache; created holds the new record on 0.
// A reply without the new id counts as no usable reply (99).
int CreateFolder(const QString& qsPath, const QString& qsParentId, FileInfo& created);
int Rename(const FileInfo& item, const QString& qsNewName);
// To the recycle bin; the cache drops the item and, for a folder, its subtree.
int Delete(const FileInfo& item);
// moved holds the record in its new place on 0 (the service may hand back
// another id); a moved folder's subtree follows it in the cache.
int Move(const FileInfo& item, const QString& qsTargetFolderId, FileInfo& moved);

// Recycle-bin entries, by id; the cached recycle page forgets the entry on 0.
int Restore(const QString& qsId, bool bFolder);
int Purge(const QString& qsId, bool bFolder);
int EmptyRecycle();

} // namespace RemoteOps
