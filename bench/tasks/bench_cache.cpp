// Remote tree cache at 10,000 and 100,000 items, a tenth of them folders (ten
// at the root holding all the others, files spread over every folder, so the
// depth is the same at both sizes). Each operation's time at the larger size
// must stay within 12 times its time at the smaller one.
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "RemoteTreeCache.h"

namespace {

struct Sizes {
    double add = 0, rebuild = 0, folders = 0, pathOf = 0, remove = 0;
    int removedDescendants = 0;
};

QVector<FileInfo> makeItems(int n)
{
    const int folders = n / 10;
    QVector<FileInfo> items;
    items.reserve(n);
    for (int i = 0; i < folders; ++i) {
        FileInfo f;
        f.id = QString::number(1000000 + i);
        // Ten top folders hold the rest: the depth stays the same at both sizes.
        f.parentId = i < 10 ? QStringLiteral("0") : QString::number(1000000 + i % 10);
        f.name = QString("folder-%1").arg(i);
        f.isDir = true;
        f.ltime = QStringLiteral("1355000000");
        items.append(f);
    }
    for (int j = 0; j < n - folders; ++j) {
        FileInfo f;
        f.id = QString::number(5000000 + j);
        f.parentId = QString::number(1000000 + j % folders);
        f.name = QString("file-%1.txt").arg(j);
        f.sha1 = QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709");
        f.length = QStringLiteral("4096");
        f.ltime = QStringLiteral("1355000000");
        items.append(f);
    }
    return items;
}

// CPU time of this thread, so that other processes on the machine do not
// blur the figures.
double ms(const std::function<void()>& fn)
{
    timespec a {}, b {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

Sizes runOnce(int n)
{
    const QVector<FileInfo> items = makeItems(n);
    RemoteTreeCache cache;
    Sizes s;
    s.add = ms([&] {
        for (const FileInfo& f : items)
            cache.AddItem(f.id, f.parentId, f);
    });
    s.rebuild = ms([&] { cache.RebuildPaths(); });
    int folderCount = 0;
    {
        // Dropped once read, as the folder tree drops it once built: a copy
        // still held would make the next change to the folder index copy all
        // of it (copy on write).
        FileInfoMap folders;
        s.folders = ms([&] { cache.AllFolders(folders); });
        folderCount = folders.size();
    }
    qint64 chars = 0;
    s.pathOf = ms([&] {
        for (const FileInfo& f : items)
            chars += cache.PathOf(f).size();
    });
    const int before = cache.ItemCount();
    // Folder 0 holds about a tenth of the tree.
    s.remove = ms([&] { cache.RemoveItem(QStringLiteral("1000000"), QStringLiteral("0")); });
    s.removedDescendants = before - cache.ItemCount() - 1;
    if (chars == 0 || folderCount != n / 10)
        std::fprintf(stderr, "unexpected result\n");
    return s;
}

// The same sizes through bare Qt containers, without the cache around them:
// the id hash and the ordered path map filled in the same order, walked, and
// one folder's range of paths erased. What these cost at each size is the
// share of the cache's own growth that comes from the containers and the
// machine's memory, not from the cache's algorithms.
struct Bare {
    double idHash = 0, pathMap = 0, walk = 0, rangeErase = 0;
};

Bare runBare(int n)
{
    const QVector<FileInfo> items = makeItems(n);
    // Paths are made before timing: only the containers are measured.
    QVector<QString> paths;
    paths.reserve(n);
    QHash<QString, QString> names;
    for (const FileInfo& f : items) {
        const QString parent = f.parentId == QLatin1String("0") ? QString() : names.value(f.parentId);
        const QString path = parent + QLatin1Char('\\') + f.name;
        if (f.isDir)
            names.insert(f.id, path);
        paths.append(path);
    }
    Bare b;
    QHash<QString, int> ids;
    b.idHash = ms([&] {
        for (int i = 0; i < n; ++i)
            ids.insert(items.at(i).id, i);
    });
    QMap<QString, int> byPath;
    b.pathMap = ms([&] {
        for (int i = 0; i < n; ++i)
            byPath.insert(paths.at(i), i);
    });
    qint64 sum = 0;
    b.walk = ms([&] {
        for (const FileInfo& f : items)
            sum += ids.value(f.parentId, 0);
    });
    const QString below = names.value(QStringLiteral("1000000")) + QLatin1Char('\\');
    int erased = 0;
    b.rangeErase = ms([&] {
        auto it = byPath.lowerBound(below);
        while (it != byPath.end() && it.key().startsWith(below)) {
            it = byPath.erase(it);
            ++erased;
        }
    });
    if (sum == 0 || erased == 0)
        std::fprintf(stderr, "unexpected result\n");
    return b;
}

void keepMin(double& dst, double v, bool first)
{
    dst = (first || v < dst) ? v : dst;
}

void keepBest(Sizes& b, const Sizes& s, bool first)
{
    keepMin(b.add, s.add, first);
    keepMin(b.rebuild, s.rebuild, first);
    keepMin(b.folders, s.folders, first);
    keepMin(b.pathOf, s.pathOf, first);
    keepMin(b.remove, s.remove, first);
    b.removedDescendants = s.removedDescendants;
}

void keepBest(Bare& b, const Bare& s, bool first)
{
    keepMin(b.idHash, s.idHash, first);
    keepMin(b.pathMap, s.pathMap, first);
    keepMin(b.walk, s.walk, first);
    keepMin(b.rangeErase, s.rangeErase, first);
}

} // namespace

// Usage: bench_cache [SMALL LARGE [ROUNDS]]   (default 10000 100000 7)
int main(int argc, char* argv[])
{
    const int n1 = argc > 2 ? std::atoi(argv[1]) : 10000;
    const int n2 = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    // One warm-up round of each size, then the sizes alternate, so that a
    // busy spell on the machine hits both alike; the best round counts.
    runOnce(n1);
    runOnce(n2);
    Sizes small, large;
    for (int r = 0; r < rounds; ++r) {
        keepBest(small, runOnce(n1), r == 0);
        keepBest(large, runOnce(n2), r == 0);
    }
    std::printf("| operation | %d items (ms) | %d items (ms) | ratio | within 12x |\n", n1, n2);
    std::printf("|---|---:|---:|---:|---|\n");
    bool ok = true;
    auto row = [&](const char* name, double a, double b) {
        const double ratio = b / a;
        ok = ok && ratio <= 12.0;
        std::printf("| %s | %.2f | %.2f | %.1f | %s |\n", name, a, b, ratio, ratio <= 12.0 ? "yes" : "NO");
    };
    row("AddItem of all", small.add, large.add);
    row("RebuildPaths", small.rebuild, large.rebuild);
    row("AllFolders", small.folders, large.folders);
    row("PathOf of every item", small.pathOf, large.pathOf);
    row("RemoveItem of a folder", small.remove, large.remove);
    std::printf("\nRemoveItem took away %d and %d descendants.\n", small.removedDescendants,
        large.removedDescendants);

    Bare bareSmall, bareLarge;
    for (int r = 0; r < rounds; ++r) {
        keepBest(bareSmall, runBare(n1), r == 0);
        keepBest(bareLarge, runBare(n2), r == 0);
    }
    std::printf("\nFor comparison, bare Qt containers with the same keys (not part of the target):\n\n");
    std::printf("| container step | %d items (ms) | %d items (ms) | ratio |\n", n1, n2);
    std::printf("|---|---:|---:|---:|\n");
    auto bare = [&](const char* name, double a, double b) {
        std::printf("| %s | %.2f | %.2f | %.1f |\n", name, a, b, b / a);
    };
    bare("QHash insert of every id", bareSmall.idHash, bareLarge.idHash);
    bare("QMap insert of every path", bareSmall.pathMap, bareLarge.pathMap);
    bare("QHash lookup of every parent", bareSmall.walk, bareLarge.walk);
    bare("QMap range erase of one folder", bareSmall.rangeErase, bareLarge.rangeErase);
    return ok ? 0 : 1;
}
