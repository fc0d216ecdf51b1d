/*
 * Field-by-field equality for FileInfo, and a once-only registration of the type with Qt's
 * meta-type system.
 */
#include "FileInfo.h"

#include <mutex>

bool FileInfo::operator==(const FileInfo& other) const
{
    return name == other.name && checksum == other.checksum && sha1 == other.sha1 && ltime == other.ltime
        && id == other.id && parentId == other.parentId && isDir == other.isDir && length == other.length
        && spare1 == other.spare1 && ownerUid == other.ownerUid && shareLink == other.shareLink;
}

void RegisterFileInfoMetaType()
{
    // std::call_once runs the registration a single time, even when several threads call at once.
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<FileInfo>("FileInfo"); });
}
