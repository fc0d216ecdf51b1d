/*
 * Routes every file and database write through one process-wide gate that can refuse it for lack
 * of space, and keeps a preallocated reserve file that is given up at the first out-of-space
 * failure. The Gate holds, under its mutex, the reserve's path, size and whether it exists, plus
 * the byte budget `room` that writes draw from on a simulated full disk; freed bodies and a
 * released reserve add to that budget. Bodies go through writeAll, syncData and writeFileDurably,
 * and the database through a wrapping SQLite VFS whose writes call the same allow(). Both paths
 * call noteNoSpace, which releases the reserve and sets a per-thread flag that takeNoSpace reports
 * once. sqliteVfsName must run before any database is opened under the name it returns.
 */
#include "ServiceDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace svc::disk {

namespace {

// Process-wide state; every field is read and written only with `mutex` held.
struct Gate {
    std::mutex mutex;
    bool full = false; // simulated: only `room` bytes may still be written
    // Meaningful only while `full` is set; setSimulatedFull resets it to 0 either way.
    qint64 room = 0;
    QString reservePath;
    qint64 reserveBytes = 0;
    // True once the reserve file exists at full size. setReserve clears it without touching any
    // file, so the next ensureReserve measures the file and tops it up.
    bool held = false;
};

Gate& gate()
{
    // A function-local static is initialised on first use, and that initialisation is thread-safe
    // in C++11.
    static Gate g;
    return g;
}

// Per thread, so a lack of space met by one request is reported only to the thread that met it.
thread_local bool t_noSpace = false;

// Takes `bytes` of the room left on a simulated full disk.
bool allow(qint64 bytes)
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    if (!g.full)
        return true;
    // A write larger than the room left is refused whole and takes nothing. For example, with room
    // 4096 a request for 8192 returns false and room stays 4096.
    if (g.room < bytes)
        return false;
    g.room -= bytes;
    return true;
}

bool isNoSpace(int error)
{
    // A quota running out is treated the same as a full disk.
    return error == ENOSPC || error == EDQUOT;
}

mode_t modeOf(QFileDevice::Permissions p)
{
    // Only owner read/write and group/other read are carried over; execute and group/other write
    // bits drop out, so the result never exceeds 0644.
    mode_t m = 0;
    if (p & QFileDevice::ReadOwner)
        m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner)
        m |= S_IWUSR;
    if (p & QFileDevice::ReadGroup)
        m |= S_IRGRP;
    if (p & QFileDevice::ReadOther)
        m |= S_IROTH;
    return m;
}

// ---- SQLite: the database's writes pass the same gate as the bodies --------

struct GateFile {
    // `base` must come first so SQLite's sqlite3_file* can be cast to GateFile*. `real` points
    // just past this struct, into the same block SQLite allocated (see szOsFile and vfsOpen).
    sqlite3_file base;
    sqlite3_file* real;
};

// The default VFS, found once in sqliteVfsName; g_vfs is a copy of it with only the open entry and
// the name replaced.
sqlite3_vfs* g_root = nullptr;
sqlite3_vfs g_vfs;

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<GateFile*>(f)->real;
}

int fileClose(sqlite3_file* f)
{
    sqlite3_file* r = realOf(f);
    // The real file is closed only if its open installed methods.
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}

// Calls the gate has no say in go straight to the real file.
template <auto Method, typename... Args> int passOn(sqlite3_file* f, Args... args)
{
    sqlite3_file* r = realOf(f);
    // `Method` is a member pointer into sqlite3_io_methods. Every argument is forwarded unchanged,
    // so one template fills each slot the gate does not need to inspect.
    return (r->pMethods->*Method)(r, args...);
}

int fileWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 offset)
{
    // A refused write never reaches the file. It still releases the reserve, and SQLITE_FULL makes
    // SQLite fail the statement.
    if (!allow(amt)) {
        noteNoSpace();
        return SQLITE_FULL;
    }
    sqlite3_file* r = realOf(f);
    const int rc = r->pMethods->xWrite(r, buf, amt, offset);
    // The real disk being full is reported the same way as a refusal by the gate.
    if (rc == SQLITE_FULL)
        noteNoSpace();
    return rc;
}

int fileShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out)
{
    sqlite3_file* r = realOf(f);
    // The shared-memory slots exist only from iVersion 2 and fetch/unfetch only from 3. Fetch
    // falls back to a null pointer with SQLITE_OK, which makes SQLite read the page normally
    // instead of mapping it.
    return r->pMethods->iVersion >= 2 ? r->pMethods->xShmMap(r, page, pageSize, extend, out) : SQLITE_IOERR;
}

int fileShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 2 ? r->pMethods->xShmLock(r, offset, n, flags) : SQLITE_IOERR;
}

void fileShmBarrier(sqlite3_file* f)
{
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion >= 2)
        r->pMethods->xShmBarrier(r);
}

int fileShmUnmap(sqlite3_file* f, int deleteFlag)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 2 ? r->pMethods->xShmUnmap(r, deleteFlag) : SQLITE_OK;
}

int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amt, void** out)
{
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion >= 3)
        return r->pMethods->xFetch(r, offset, amt, out);
    *out = nullptr;
    return SQLITE_OK;
}

int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 3 ? r->pMethods->xUnfetch(r, offset, p) : SQLITE_OK;
}

// Version 3, so SQLite uses the shared-memory (WAL) and fetch slots. Entries follow the field
// order of sqlite3_io_methods.
const sqlite3_io_methods g_methods = {
    3,
    fileClose,
    passOn<&sqlite3_io_methods::xRead>,
    fileWrite,
    passOn<&sqlite3_io_methods::xTruncate>,
    passOn<&sqlite3_io_methods::xSync>,
    passOn<&sqlite3_io_methods::xFileSize>,
    passOn<&sqlite3_io_methods::xLock>,
    passOn<&sqlite3_io_methods::xUnlock>,
    passOn<&sqlite3_io_methods::xCheckReservedLock>,
    passOn<&sqlite3_io_methods::xFileControl>,
    passOn<&sqlite3_io_methods::xSectorSize>,
    passOn<&sqlite3_io_methods::xDeviceCharacteristics>,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    GateFile* g = reinterpret_cast<GateFile*>(f);
    // The real file lives in the bytes right after the GateFile header.
    g->real = reinterpret_cast<sqlite3_file*>(g + 1);
    const int rc = g_root->xOpen(g_root, name, g->real, flags, outFlags);
    // Leaving pMethods null when the real open failed keeps SQLite from calling fileClose on a
    // file that was never opened.
    g->base.pMethods = g->real->pMethods ? &g_methods : nullptr;
    return rc;
}

} // namespace

const char* sqliteVfsName()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_root = sqlite3_vfs_find(nullptr);
        // Everything but opening is the default VFS's own (same pAppData).
        g_vfs = *g_root;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "keldo-disk";
        // One allocation holds both the wrapper and the default VFS's own file structure.
        g_vfs.szOsFile = int(sizeof(GateFile)) + g_root->szOsFile;
        g_vfs.xOpen = vfsOpen;
        // Registered without making it the default (0), so only databases opened under this name
        // pass through the gate.
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return "keldo-disk";
}

void setReserve(const QString& path, qint64 bytes)
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    g.reservePath = path;
    g.reserveBytes = bytes;
    g.held = false;
}

bool ensureReserve()
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    if (g.held)
        return true;
    if (g.reservePath.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(g.reservePath);
    struct stat st { };
    // st_blocks*512 counts space actually allocated, so a sparse or shortened file counts only its
    // real blocks, and a missing file counts as 0.
    const qint64 present = ::stat(path.constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
    const qint64 needed = std::max<qint64>(0, g.reserveBytes - present);
    if (needed > 0) {
        // Only with as much again to spare: taking back the last free bytes
        // would leave the deletes without room once more.
        qint64 free = g.room;
        if (!g.full) {
            struct statvfs fs { };
            const QByteArray dir = QFile::encodeName(QFileInfo(g.reservePath).absolutePath());
            free = ::statvfs(dir.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : 0;
        }
        // Example: a 64 MiB reserve with no file needs 128 MiB free. On a simulated full disk
        // `room` stands in for the free space.
        if (free < needed + g.reserveBytes)
            return false;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // posix_fallocate returns an error number rather than setting errno. On failure the file is
    // removed, so `held` stays false and the partial allocation is given back.
    const int rc = ::posix_fallocate(fd, 0, off_t(g.reserveBytes));
    const bool ok = rc == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.constData());
        return false;
    }
    // Only the newly allocated part is drawn from the simulated room.
    if (g.full)
        g.room -= needed;
    g.held = true;
    return true;
}

bool reserveHeld()
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    return g.held;
}

void releaseReserve()
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    // Releasing a reserve that is not held does nothing, so repeated noteNoSpace calls cannot
    // inflate `room`.
    if (!g.held)
        return;
    ::unlink(QFile::encodeName(g.reservePath).constData());
    g.held = false;
    if (g.full)
        g.room += g.reserveBytes;
}

void setSimulatedFull(bool full)
{
    if (full)
        ensureReserve();
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    g.full = full;
    g.room = 0;
}

bool simulatedFull()
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    return g.full;
}

void noteNoSpace()
{
    t_noSpace = true;
    // Reached only after allow() has released the gate mutex, since releaseReserve locks it again.
    releaseReserve();
}

bool takeNoSpace()
{
    const bool seen = t_noSpace;
    t_noSpace = false;
    return seen;
}

void freed(qint64 bytes)
{
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    if (g.full)
        g.room += bytes;
}

bool writeAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        // Each pass asks the gate for everything still unwritten; after a partial write, only the
        // remainder is asked for.
        if (!allow(qint64(len))) {
            noteNoSpace();
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write for a non-empty buffer gets errno ENOSPC, so callers always see a
            // meaningful errno.
            if (n == 0)
                errno = ENOSPC;
            if (isNoSpace(errno))
                noteNoSpace();
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

bool syncData(int fd)
{
    // fdatasync can report ENOSPC for blocks that were allocated late.
    if (::fdatasync(fd) == 0)
        return true;
    if (isNoSpace(errno))
        noteNoSpace();
    return false;
}

bool writeFileDurably(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // A hidden file in the same directory, so the rename stays on one filesystem; the pid keeps
    // two processes apart. Example: /a/b.json is written first as /a/.b.json.1234.tmp.
    const QByteArray tmp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
        + QStringLiteral(".%1.tmp").arg(::getpid()));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The file is created 0600 and then fchmod sets the requested mode, which the umask does not
    // affect.
    bool ok = ::fchmod(fd, modeOf(permissions)) == 0 && writeAll(fd, bytes.constData(), size_t(bytes.size()))
        && syncData(fd);
    // close runs even after a failure, and a failed close also fails the write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    // Syncing the directory makes the rename itself durable; failures here are ignored.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // What matters is what a reader finds, not what write() said.
    QFile check(info.absoluteFilePath());
    return check.open(QIODevice::ReadOnly) && check.readAll() == bytes;
}

} // namespace svc::disk
