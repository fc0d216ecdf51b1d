#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One remote file or folder, a plain value copied freely between threads and
// passed by value through queued signals (call RegisterFileInfoMetaType() once
// before the first queued connection that carries it). Ids and sizes are
// decimal text; the root folder has the id "0" and is never a record.
struct FileInfo {
    QString name; // display name; the local path in an upload built from a local file
    QString checksum; // content hash returned by an upload
    QString sha1; // content hash from the listing; empty for folders
    QString ltime; // modification time, decimal seconds since the epoch
    QString id;
    QString parentId; // "pid" of a folder, "dir_id" of a file
    bool isDir = false;
    QString length; // bytes as decimal text; empty for folders
    QString spare1; // carried unchanged, never read by the engine
    QString ownerUid; // owner of another user's file (public catalogue)
    QString shareLink;

    bool operator==(const FileInfo& other) const;
    bool operator!=(const FileInfo& other) const { return !(*this == other); }
};

// Remote entries by id, and child ids by parent id in the order they were added.
using FileInfoMap = QMap<QString, FileInfo>;
using ChildIdMap = QMap<QString, QStringList>;

Q_DECLARE_METATYPE(FileInfo)

// Registers FileInfo with the meta-type system; safe to call any number of times.
void RegisterFileInfoMetaType();
