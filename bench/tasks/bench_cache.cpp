// Remote tree cache at 10,000 and 100,000 items, a tenth of them folders (ten
// at the root holding all the others, files spread over every folder, so the
// depth is the same at both sizes). Each operation's time at the larger size
// must stay within 12 times its time at the smaller one.
#include <QElapsedTimer>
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

void keepBest(Sizes& b, const Sizes& s, bool first)
{
    auto keep = [&](double& dst, double v) { dst = (first || v < dst) ? v : dst; };
    keep(b.add, s.add);
    keep(b.rebuild, s.rebuild);
    keep(b.folders, s.folders);
    keep(b.pathOf, s.pathOf);
    keep(b.remove, s.remove);
    b.removedDescendants = s.removedDescendants;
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
    return ok ? 0 : 1;
}
