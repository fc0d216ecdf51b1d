#pragma once

// Folder listings the local service is told to answer with, for the tests of
// every walk over the remote tree (the task engine's and the command-line
// tool's): the entries, the planting, and listings that nest a folder inside
// itself.

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "LocalServiceFixture.h"

namespace PlannedListings {

// A file as a listing shows it.
struct ListedFile {
    QString id;
    QString name;
    QString sha1;
    QString length;
};

inline QJsonObject dirEntry(const QString& id, const QString& pid, const QString& name)
{
    return { { "name", name }, { "ltime", "0" }, { "sha1", "" }, { "id", id }, { "pid", pid } };
}

inline QJsonObject fileEntry(const ListedFile& f, const QString& pid)
{
    return { { "name", f.name }, { "ltime", "0" }, { "sha1", f.sha1 }, { "id", f.id }, { "dir_id", pid },
        { "length", f.length } };
}

// One folder's listing as the service is to answer it.
struct Listing {
    QString folderId;
    QJsonArray entries;
};

// The service answers the next listing of each folder with its entries,
// whatever order a walk asks for them in (a walk lists several at once).
inline bool plan(const LocalServiceFixture& svc, const QList<Listing>& lists)
{
    for (const Listing& list : lists) {
        const QJsonObject reply { { "err_code", 0 }, { "data", QJsonObject { { "list", list.entries } } } };
        const QString body = QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        if (!svc.injectFault("dir.getlist@" + list.folderId, { { "count", 1 }, { "body", body } }))
            return false;
    }
    return true;
}

// Drops what plan filed and no listing took.
inline bool unplan(const LocalServiceFixture& svc, const QList<Listing>& lists)
{
    bool ok = true;
    for (const Listing& list : lists)
        ok = svc.clearFaults("dir.getlist@" + list.folderId) && ok;
    return ok;
}

// ---- cycles ------------------------------------------------------------------

// The folder "top" in the root; ids far above any the service hands out.
inline constexpr char kCycleTop[] = "900001";

// Columns: the shape, the cycle a walk reports, the folders a download of
// "top" makes.
inline void addCycleRows()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("folder inside itself") << "self"
                                          << "\\top\\sub\\sub" << QStringList { "top", "top/sub" };
    QTest::newRow("two folders in a ring")
        << "ring"
        << "\\top\\sub\\ring\\sub" << QStringList { "top", "top/sub", "top/sub/ring" };
    QTest::newRow("the root below") << "root"
                                    << "\\top\\sub\\home" << QStringList { "top", "top/sub" };
}

// The listings a walk from the root asks for: the root holds "top"; "top"
// holds f and "sub"; "sub" holds g and lists itself ("self"), "ring" that
// lists "sub" again ("ring"), or the root ("root").
inline QList<Listing> cycleListings(const QString& shape, const ListedFile& f, const ListedFile& g)
{
    const QString top = kCycleTop, sub = "900002", ring = "900003";
    QList<Listing> lists { { "0", { dirEntry(top, "0", "top") } },
        { top, { dirEntry(sub, top, "sub"), fileEntry(f, top) } } };
    if (shape == "self")
        lists.append({ sub, { dirEntry(sub, sub, "sub"), fileEntry(g, sub) } });
    else if (shape == "ring")
        lists << Listing { sub, { dirEntry(ring, sub, "ring"), fileEntry(g, sub) } }
              << Listing { ring, { dirEntry(sub, ring, "sub") } };
    else
        lists.append({ sub, { dirEntry("0", sub, "home"), fileEntry(g, sub) } });
    return lists;
}

// Every folder below dest, relative to it, sorted.
inline QStringList foldersBelow(const QString& dest)
{
    QStringList made;
    QDirIterator it(dest, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        made.append(QDir(dest).relativeFilePath(it.next()));
    made.sort();
    return made;
}

} // namespace PlannedListings
