/*
 * Keeps a process-wide, mutex-guarded set of temporary download files. Create makes and records a
 * file, and each file then leaves the set through Place (renamed into its target) or Discard
 * (deleted). RemoveAll deletes whatever is still recorded and closes the registry so Create
 * refuses new files until Reopen runs.
 */
#include "InFlightFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cstdio>

#include "AppUtils.h"

namespace InFlightFiles {

namespace {

struct Registry {
    QMutex lock;
    QSet<QString> paths;
    // Set by RemoveAll and cleared by Reopen; while true, Create makes nothing.
    bool closed = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

bool Create(const QString& qsFolder, QString& qsPath)
{
    Registry& r = registry();
    const QDir folder(qsFolder);
    // Created and recorded under the lock, so RemoveAll never misses a file
    // that exists.
    QMutexLocker locker(&r.lock);
    // NewOnly fails on a name already taken, so a clash just draws another name, up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        qsPath = folder.filePath(RandomDigits(10) + QStringLiteral(".tmp"));
        if (r.closed)
            return false;
        QFile file(qsPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            r.paths.insert(qsPath);
            return true;
        }
        // A missing folder would make every later try fail too, so it stops early.
        if (!folder.exists())
            return false;
    }
    return false;
}

bool Place(const QString& qsPath, const QString& qsTarget)
{
    Registry& r = registry();
    QMutexLocker locker(&r.lock);
    if (!r.paths.contains(qsPath))
        return false;
    bool placed
        = std::rename(QFile::encodeName(qsPath).constData(), QFile::encodeName(qsTarget).constData()) == 0;
    // Where a rename does not replace (Windows), the old file goes first; never
    // without a new one to take its place.
    if (!placed && QFile::exists(qsPath)) {
        QFile::remove(qsTarget);
        placed = QFile::rename(qsPath, qsTarget);
    }
    // The path stays recorded on failure, so Discard or RemoveAll can still delete it.
    if (placed)
        r.paths.remove(qsPath);
    return placed;
}

void Discard(const QString& qsPath)
{
    Registry& r = registry();
    QMutexLocker locker(&r.lock);
    if (r.paths.remove(qsPath))
        QFile::remove(qsPath);
}

QStringList Paths()
{
    Registry& r = registry();
    QMutexLocker locker(&r.lock);
    return r.paths.values();
}

int RemoveAll()
{
    Registry& r = registry();
    QMutexLocker locker(&r.lock);
    r.closed = true;
    int removed = 0;
    for (const QString& path : qAsConst(r.paths))
        removed += QFile::remove(path) ? 1 : 0;
    r.paths.clear();
    return removed;
}

void Reopen()
{
    Registry& r = registry();
    QMutexLocker locker(&r.lock);
    r.closed = false;
}

} // namespace InFlightFiles
