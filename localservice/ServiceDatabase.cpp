/*
 * Wraps one SQLite connection. open goes through the disk layer's VFS, sets WAL, full sync and
 * foreign keys, then creates or upgrades the schema. Query prepares one statement, binds, steps
 * and reads columns; once a prepare, bind or step fails, m_ok stays false, next returns false and
 * exec reports failure. Transaction begins an immediate transaction, and its destructor rolls back
 * unless commit ran.
 */
#include "ServiceDatabase.h"

#include "ServiceDisk.h"

#include <sqlite3.h>

#include <cstdio>

namespace {

// Every statement is IF NOT EXISTS, so running it on an existing file changes nothing; a column
// added to an old table needs its own ALTER in createSchema.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  uid INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT UNIQUE NOT NULL,
  password TEXT NOT NULL,
  microblog INTEGER NOT NULL,
  quota INTEGER NOT NULL,
  screen_name TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens(
  token TEXT PRIMARY KEY,
  uid INTEGER NOT NULL,
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS entries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid INTEGER NOT NULL,
  pid INTEGER NOT NULL,
  name TEXT NOT NULL,
  is_dir INTEGER NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  sha1 TEXT NOT NULL DEFAULT '',
  blob TEXT NOT NULL DEFAULT '',
  ctime INTEGER NOT NULL DEFAULT 0,
  mtime INTEGER NOT NULL DEFAULT 0,
  trashed INTEGER NOT NULL DEFAULT 0,
  trash_group INTEGER NOT NULL DEFAULT 0,
  dtime INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS entries_by_parent ON entries(uid, pid, trashed);
CREATE INDEX IF NOT EXISTS entries_by_blob ON entries(blob);
CREATE TABLE IF NOT EXISTS objects(
  key TEXT PRIMARY KEY,
  uid INTEGER NOT NULL,
  blob TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha1 TEXT NOT NULL,
  created INTEGER NOT NULL,
  claimed INTEGER NOT NULL DEFAULT 0,
  expires INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS objects_by_blob ON objects(blob);
CREATE TABLE IF NOT EXISTS categories(
  id INTEGER PRIMARY KEY,
  pid INTEGER NOT NULL,
  name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS hot(
  id INTEGER PRIMARY KEY,
  cid INTEGER NOT NULL,
  type TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS shares(
  code TEXT PRIMARY KEY,
  uid INTEGER NOT NULL,
  fid INTEGER NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS outbox(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid INTEGER NOT NULL,
  fid INTEGER NOT NULL,
  to_email TEXT NOT NULL,
  link TEXT NOT NULL,
  sent INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS statuses(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid INTEGER NOT NULL,
  text TEXT NOT NULL,
  created INTEGER NOT NULL);
)SQL";

} // namespace

ServiceDatabase::~ServiceDatabase()
{
    close();
}

bool ServiceDatabase::open(const QString& path, QString* error)
{
    // Closing first lets open be called again on the same object.
    close();
    // Through the disk gate, so a full disk is seen (and can be simulated).
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, svc::disk::sqliteVfsName())
        != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails, so the message is read before
        // close frees it.
        if (error)
            *error = lastError();
        close();
        return false;
    }
    // For up to 10 s, locked calls wait and retry instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 10000);
    // FULL: a reply of success means the change survives a power cut.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")
        || !exec("PRAGMA foreign_keys=ON") || !createSchema()) {
        if (error)
            *error = lastError();
        close();
        return false;
    }
    return true;
}

void ServiceDatabase::close()
{
    if (m_db) {
        // sqlite3_close_v2 postpones the real close until the connection's statements are
        // finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool ServiceDatabase::exec(const char* sql)
{
    char* msg = nullptr;
    // Runs every statement in the text, which lets kSchema be given in one call.
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", msg ? msg : "error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

QString ServiceDatabase::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
}

qint64 ServiceDatabase::lastInsertId() const
{
    // Gives the rowid of the most recent successful insert on this connection.
    return sqlite3_last_insert_rowid(m_db);
}

bool ServiceDatabase::createSchema()
{
    if (!exec(kSchema))
        return false;
    // Folders made before store objects carried their form's expiry: an hour
    // after storing, the forms' default life.
    bool hasExpires = false;
    {
        // Lists the objects table's column names, so the upgrade runs only on files without
        // expires.
        Query q(*this, "SELECT name FROM pragma_table_info('objects')");
        while (q.next())
            hasExpires = hasExpires || q.text(0) == QLatin1String("expires");
    }
    // Example: an old row created at 5000 gets expires 8600.
    if (!hasExpires
        && (!exec("ALTER TABLE objects ADD COLUMN expires INTEGER NOT NULL DEFAULT 0")
            || !exec("UPDATE objects SET expires=created+3600")))
        return false;
    // Created only after the expires column is known to exist.
    return exec("CREATE INDEX IF NOT EXISTS objects_pending ON objects(uid, claimed, expires)");
}

Query::Query(ServiceDatabase& db, const char* sql)
    : m_db(db)
{
    // On failure m_stmt stays null; the later finalize call on it does nothing.
    m_ok = sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) == SQLITE_OK;
    if (!m_ok)
        std::fprintf(stderr, "sqlite prepare: %s\n", sqlite3_errmsg(db.handle()));
}

Query::~Query()
{
    sqlite3_finalize(m_stmt);
}

Query& Query::bind(int pos, qint64 value)
{
    if (m_ok)
        m_ok = sqlite3_bind_int64(m_stmt, pos, value) == SQLITE_OK;
    return *this;
}

Query& Query::bind(int pos, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // Once m_ok is false, later binds are skipped, so in a chain of binds the first failure is
    // what next and exec report.
    if (m_ok)
        m_ok = sqlite3_bind_text(m_stmt, pos, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
}

Query& Query::bind(int pos, const char* value)
{
    return bind(pos, QString::fromUtf8(value));
}

bool Query::next()
{
    if (!m_ok)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is a normal end and leaves m_ok true; any other code marks the query failed.
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite step: %s\n", sqlite3_errmsg(m_db.handle()));
        m_ok = false;
    }
    return false;
}

bool Query::exec()
{
    // Steps through all rows. It fits statements that return none, such as an INSERT.
    while (next()) { }
    return m_ok;
}

qint64 Query::integer(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

QString Query::text(int col) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    // A NULL column gives a null QString; the length comes from sqlite3_column_bytes, so embedded
    // zero bytes are kept.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray Query::bytes(int col) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

bool Query::isNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

Transaction::Transaction(ServiceDatabase& db)
    : m_db(db)
{
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database waits here under the busy
    // timeout instead of failing at the first write.
    m_ok = db.exec("BEGIN IMMEDIATE");
}

// Rolls back only if the transaction began and commit was never called.
Transaction::~Transaction()
{
    // SQLite may have rolled back already (a full disk does that).
    if (m_ok && !m_done && !sqlite3_get_autocommit(m_db.handle()))
        m_db.exec("ROLLBACK");
}

bool Transaction::commit()
{
    if (!m_ok || m_done)
        return false;
    // Set before COMMIT, so a failed commit is not rolled back a second time by the destructor.
    m_done = true;
    if (m_db.exec("COMMIT"))
        return true;
    // A COMMIT that fails can leave the transaction open; it is rolled back only in that case.
    if (!sqlite3_get_autocommit(m_db.handle()))
        m_db.exec("ROLLBACK");
    return false;
}
