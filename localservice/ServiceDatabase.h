#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

// The service's records in one SQLite file (WAL). All access goes through
// one connection; callers hold lock() for a whole request so that every change
// is one transaction and readers never see half of one.
class ServiceDatabase {
public:
    ServiceDatabase() = default;
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    bool open(const QString& path, QString* error);
    void close();
    std::recursive_mutex& lock() { return m_mutex; }
    sqlite3* handle() const { return m_db; }
    bool exec(const char* sql);
    QString lastError() const;
    qint64 lastInsertId() const;

private:
    bool createSchema();

    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
};

// One prepared statement; bind by position (1-based), step with next().
class Query {
public:
    Query(ServiceDatabase& db, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int pos, qint64 value);
    Query& bind(int pos, const QString& value);
    Query& bind(int pos, const char* value);
    bool next(); // true while a row is available
    bool exec(); // runs to completion; false on error
    bool ok() const { return m_ok; }
    qint64 integer(int col) const;
    QString text(int col) const;
    QByteArray bytes(int col) const;
    bool isNull(int col) const;

private:
    ServiceDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when not committed.
class Transaction {
public:
    explicit Transaction(ServiceDatabase& db);
    ~Transaction();
    bool commit();
    bool ok() const { return m_ok; }

private:
    ServiceDatabase& m_db;
    bool m_ok = false;
    bool m_done = false;
};
