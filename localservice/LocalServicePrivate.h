#pragma once

// Types shared by the service's source files (not part of its interface).

#include "LocalService.h"
#include "ServiceDatabase.h"

#include <httplib.h>

#include <functional>

struct LocalService::Context {
    explicit Context(const httplib::Request& r)
        : req(r)
    {
    }
    const httplib::Request& req;
    FormFields form;
    qint64 uid = 0;
    std::string action;
    bool has(const char* name) const { return form.has(name); }
    std::string field(const char* name) const { return form.value(name); }
};

struct LocalService::Entry {
    qint64 id = 0;
    qint64 uid = 0;
    qint64 pid = 0;
    QString name;
    bool isDir = false;
    qint64 size = 0;
    QString sha1;
    QString blob;
    qint64 ctime = 0;
    qint64 mtime = 0;
    bool trashed = false;
    qint64 trashGroup = 0;
    qint64 dtime = 0;
};

// One storage API action: a POST at `path` with the query's m and a.
struct LocalService::Route {
    const char* path;
    const char* m;
    const char* a;
    bool secure;
    enum Auth { None, Token, Cuid } auth;
    std::function<Json::Value(LocalService&, Context&)> fn;
};

// Columns read by LocalService::readEntry, in its order.
inline constexpr char kEntryColumns[] = "SELECT id, uid, pid, name, is_dir, size, sha1, blob, ctime, mtime, "
                                        "trashed, trash_group, dtime FROM entries ";
