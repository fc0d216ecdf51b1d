/*
 * Finds and kills the current user's processes by scanning /proc. Each numeric entry owned by the
 * caller's uid is matched on the file name of its executable. That name comes from the exe link
 * or, when the link cannot be read, from the first argument in cmdline. TerminateFirst chains the
 * search with a SIGKILL of the first id found.
 */
#include "ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The file name a process was started from. A replaced executable shows as
// "name (deleted)", which still names the same program.
QString ExeNameOf(const QString& procDir)
{
    QString target = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    if (target.isEmpty()) {
        QFile cmdline(procDir + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            return QString();
        // cmdline holds the arguments separated by NUL bytes; value(0) yields an empty array when
        // the file is empty.
        const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
        target = QString::fromLocal8Bit(argv0);
    }
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

} // namespace

namespace ProcessList {

QList<qint64> FindByExeName(const QString& qsExeName)
{
    QList<qint64> found;
    if (qsExeName.isEmpty())
        return found;
    const uid_t me = getuid();
    const qint64 self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        struct stat st;
        // A /proc directory's owner is the process's user, so this test keeps other users'
        // processes out.
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        if (ExeNameOf(dir) == qsExeName)
            found.append(pid);
    }
    return found;
}

bool Terminate(qint64 nPid)
{
    if (nPid <= 0)
        return false;
    return ::kill(pid_t(nPid), SIGKILL) == 0;
}

bool TerminateFirst(const QString& qsExeName)
{
    const QList<qint64> pids = FindByExeName(qsExeName);
    return !pids.isEmpty() && Terminate(pids.first());
}

} // namespace ProcessList
