// Remote tree cache against the bare Qt containers it is built on, at the same
// size (default 100,000 items, a tenth of them folders: ten at the root hold
// all the other folders, files spread over every folder). Each operation may
// cost at most 3 times its bare counterpart. The two sides alternate in pairs
// (which goes first swaps every pair), and each pair gives one ratio per
// operation; the median and the spread of those ratios are reported.
#include <QHash>
#include <QMap>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "RemoteTreeCache.h"

namespace {

const QString kRemoved = QStringLiteral("1000000");

QVector<FileInfo> makeItems(int n)
{
    const int folders = n / 10;
    QVector<FileInfo> items;
    items.reserve(n);
    for (int i = 0; i < folders; ++i) {
        FileInfo f;
        f.id = QString::number(1000000 + i);
        // Ten top folders hold the rest, so paths are equally deep at any size.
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

bool g_settle = true;

// CPU time of this thread, so that other processes on the machine do not
// blur the figures.
double ms(const std::function<void()>& fn)
{
    // glibc sorts the chunks freed by the previous step at the first
    // allocations that miss its caches (up to 10,000 chunks each); done
    // here, that work is not charged to whichever step happens to allocate
    // next. A bare erase allocates nothing and would never pay it.
    if (g_settle) {
        void* held[64];
        for (int i = 0; i < 64; ++i)
            held[i] = std::malloc(size_t(4096 + 64 * i));
        for (void* p : held)
            std::free(p);
    }
    timespec a {}, b {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

enum Op { Add, Rebuild, PathOf, Remove, Erase, OpCount };
const char* const kCacheNames[OpCount] = { "AddItem of all", "RebuildPaths", "PathOf of every item",
    "RemoveItem of a folder", "RemoveItem of a folder" };
const char* const kBareNames[OpCount] = { "record made, QHash insert by id, QMap insert by path",
    "every path made from its folder's (QHash) and QMap insert", "path made from its folder's (QHash)",
    "QMap range erase of its paths + QHash removal of its ids", "QMap<QString, int> range erase alone" };

struct Round {
    double t[OpCount] = {};
    int removed = 0;
};

Round runCache(const QVector<FileInfo>& items)
{
    RemoteTreeCache cache;
    Round r;
    r.t[Add] = ms([&] {
        for (const FileInfo& f : items)
            cache.AddItem(f.id, f.parentId, f);
    });
    r.t[Rebuild] = ms([&] { cache.RebuildPaths(); });
    {
        // Dropped once read, as the folder tree drops it once built: a copy
        // still held would make the next change to the folder index copy all
        // of it (copy on write).
        FileInfoMap folders;
        cache.AllFolders(folders);
        if (folders.size() != items.size() / 10)
            std::fprintf(stderr, "unexpected folder count\n");
    }
    qint64 chars = 0;
    r.t[PathOf] = ms([&] {
        for (const FileInfo& f : items)
            chars += cache.PathOf(f).size();
    });
    const int before = cache.ItemCount();
    r.t[Remove] = ms([&] { cache.RemoveItem(kRemoved, QStringLiteral("0")); });
    r.t[Erase] = r.t[Remove];
    r.removed = before - cache.ItemCount();
    if (chars == 0)
        std::fprintf(stderr, "unexpected result\n");
    return r;
}

// The same keys and records in bare Qt containers, an index by id and one by
// path holding one shared record each, as the cache holds them: what those
// containers cost on this machine without the cache's own bookkeeping (child
// lists, the folder index, working out paths). subtree: the indexes of the
// removed folder's items, itself first.
Round runBare(const QVector<FileInfo>& items, const QVector<QString>& paths, const QVector<int>& subtree)
{
    using Record = std::shared_ptr<const FileInfo>;
    const int n = items.size();
    Round r;
    QHash<QString, Record> ids;
    QMap<QString, Record> byPath;
    QVector<Record> records;
    records.reserve(n);
    r.t[Add] = ms([&] {
        for (int i = 0; i < n; ++i) {
            records.append(std::make_shared<const FileInfo>(items.at(i)));
            ids.insert(items.at(i).id, records.last());
            byPath.insert(paths.at(i), records.last());
        }
    });
    // Folders' paths kept by id, which the cache does not keep: a path is
    // then one look-up and one concatenation.
    QHash<QString, QString> folderPaths;
    for (int i = 0; i < n; ++i) {
        if (items.at(i).isDir)
            folderPaths.insert(items.at(i).id, paths.at(i));
    }
    QMap<QString, Record> rebuilt;
    r.t[Rebuild] = ms([&] {
        for (int i = 0; i < n; ++i)
            rebuilt.insert(folderPaths.value(items.at(i).parentId) + QLatin1Char('\\') + items.at(i).name,
                records.at(i));
    });
    rebuilt.clear();
    qint64 sum = 0;
    r.t[PathOf] = ms([&] {
        for (const FileInfo& f : items)
            sum += (folderPaths.value(f.parentId) + QLatin1Char('\\') + f.name).size();
    });
    records.clear();
    const QString& top = paths.at(subtree.first());
    const QString below = top + QLatin1Char('\\');
    r.t[Remove] = ms([&] {
        byPath.remove(top);
        auto it = byPath.lowerBound(below);
        while (it != byPath.end() && it.key().startsWith(below))
            it = byPath.erase(it);
        for (int i : subtree)
            r.removed += ids.remove(items.at(i).id);
    });
    // The yardstick first used: paths to plain numbers, nothing else.
    QMap<QString, int> numbers;
    for (int i = 0; i < n; ++i)
        numbers.insert(paths.at(i), i);
    int erased = 0;
    r.t[Erase] = ms([&] {
        erased += numbers.remove(top);
        auto it = numbers.lowerBound(below);
        while (it != numbers.end() && it.key().startsWith(below)) {
            it = numbers.erase(it);
            ++erased;
        }
    });
    if (sum == 0 || erased != r.removed)
        std::fprintf(stderr, "unexpected result\n");
    return r;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    const int m = v.size() / 2;
    return v.size() % 2 ? v.at(m) : (v.at(m - 1) + v.at(m)) / 2;
}

} // namespace

// Usage: bench_cache [ITEMS [PAIRS [raw]]]   (default 100000 items, 7 pairs, at least 5;
// raw: no settling of the allocator before each step)
int main(int argc, char* argv[])
{
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int pairs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;
    g_settle = !(argc > 3 && std::strcmp(argv[3], "raw") == 0);
    const QVector<FileInfo> items = makeItems(n);
    // Paths made before timing: only the containers are measured.
    QVector<QString> paths;
    paths.reserve(n);
    QHash<QString, QString> folderPaths;
    for (const FileInfo& f : items) {
        const QString parent = f.parentId == QLatin1String("0") ? QString() : folderPaths.value(f.parentId);
        const QString path = parent + QLatin1Char('\\') + f.name;
        if (f.isDir)
            folderPaths.insert(f.id, path);
        paths.append(path);
    }
    QVector<int> subtree { 0 };
    for (int i = 1; i < n; ++i) {
        if (paths.at(i).startsWith(paths.at(0) + QLatin1Char('\\')))
            subtree.append(i);
    }

    // One warm-up of each side.
    runCache(items);
    runBare(items, paths, subtree);
    QVector<double> cache[OpCount], bare[OpCount], ratio[OpCount];
    int removedCache = 0, removedBare = 0;
    for (int p = 0; p < pairs; ++p) {
        Round c, b;
        if (p % 2 == 0) {
            c = runCache(items);
            b = runBare(items, paths, subtree);
        } else {
            b = runBare(items, paths, subtree);
            c = runCache(items);
        }
        removedCache = c.removed;
        removedBare = b.removed;
        for (int op = 0; op < OpCount; ++op) {
            cache[op].append(c.t[op]);
            bare[op].append(b.t[op]);
            ratio[op].append(c.t[op] / b.t[op]);
        }
    }
    std::printf("%d items, %d pairs (cache and bare alternating), thread CPU time%s\n\n", n, pairs,
        g_settle ? "" : ", allocator not settled between steps");
    std::printf("| cache operation | median (ms) | bare counterpart | median (ms) | ratio median (min-max) | "
                "within 3x |\n");
    std::printf("|---|---:|---|---:|---:|---|\n");
    bool ok = true;
    for (int op = 0; op < OpCount; ++op) {
        const double r = median(ratio[op]);
        ok = ok && r <= 3.0;
        std::printf("| %s | %.2f | %s | %.2f | %.2f (%.2f-%.2f) | %s |\n", kCacheNames[op], median(cache[op]),
            kBareNames[op], median(bare[op]), r, *std::min_element(ratio[op].begin(), ratio[op].end()),
            *std::max_element(ratio[op].begin(), ratio[op].end()), r <= 3.0 ? "yes" : "NO");
    }
    std::printf("\nRemoveItem took away %d items, the bare erase %d paths.\n", removedCache, removedBare);
    return ok ? 0 : 1;
}
