#include "UpdateIpc.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace UpdateIpc {

QString UpdaterSemaphoreName()
{
    return QStringLiteral("KeldoPcLiteUpdater");
}

QString UpdaterSegmentName()
{
    return QStringLiteral("KeldoPcLitUpdaterShareMem");
}

QString UserScopedKey(const QString& qsName)
{
#ifdef Q_OS_UNIX
    return qsName + QStringLiteral(".uid%1").arg(ulong(getuid()));
#else
    return qsName;
#endif
}

bool CreateSegment(QSharedMemory& segment, const QString& qsName)
{
    if (segment.isAttached())
        segment.detach();
    segment.setKey(UserScopedKey(qsName));
    // Attaching and detaching drops a segment nobody holds any more (its
    // owner was killed); a live owner keeps it.
    if (segment.attach())
        segment.detach();
    return segment.create(1, QSharedMemory::ReadWrite);
}

} // namespace UpdateIpc
