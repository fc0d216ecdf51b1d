// Queueing a local folder for upload: 1,000 files against 10,000 files,
// alternated in pairs on the calling (GUI-like) thread. No service needed:
// only the queue, the transfer store and the folder walk are measured.
// Target: queueing 10,000 files <= 5 x queueing 1,000. Beside it, in the same
// rounds, the bare reading of the two folders that any walk must do.
// Usage: bench_queue [pairs]   (default 7)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ActionInfo.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

namespace {

bool makeFiles(const QString& folder, int nCount)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < nCount; ++i) {
        QFile f(QDir(folder).filePath(QString("file-%1.txt").arg(i, 5, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            return false;
    }
    return true;
}

double queueSeconds(const QString& folder)
{
    QElapsedTimer t;
    t.start();
    const QList<int> ids = TaskBuilder::QueueUpload(folder, QStringLiteral("0"));
    const double s = double(t.nsecsElapsed()) / 1e9;
    TaskQueue::instance().RemoveAllUploads();
    TransferListStore::instance().ClearUploads();
    return ids.isEmpty() ? -1.0 : s;
}

// The queue's own part: the duplicate check and the add for every file,
// with the folder already read (what the look-up hash is for).
double addSeconds(int nCount)
{
    QList<ActionInfo> actions;
    actions.reserve(nCount);
    for (int i = 0; i < nCount; ++i) {
        ActionInfo a;
        a.kind = ActionInfo::Upload;
        a.localPath = a.file.name = QString("/bench/file-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        a.file.length = QStringLiteral("1");
        a.remotePath = QStringLiteral("\\bench");
        actions.append(a);
    }
    TaskQueue& queue = TaskQueue::instance();
    QElapsedTimer t;
    t.start();
    int added = 0;
    for (const ActionInfo& a : qAsConst(actions)) {
        if (!queue.HasUpload(a.file.name)) {
            queue.Add(a);
            ++added;
        }
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    queue.RemoveAllUploads();
    TransferListStore::instance().ClearUploads();
    return added == nCount ? s : -1.0;
}

// The floor under any queueing: reading the folder itself, as the walk does.
double listSeconds(const QString& folder)
{
    QElapsedTimer t;
    t.start();
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
        QDir::DirsFirst | QDir::Name);
    qint64 bytes = 0;
    for (const QFileInfo& e : entries)
        bytes += e.size();
    const double s = double(t.nsecsElapsed()) / 1e9;
    return bytes > 0 ? s : -1.0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int pairs = std::max(5, app.arguments().value(1, QStringLiteral("7")).toInt());
    QTemporaryDir tmp;
    const QString small = tmp.filePath("small");
    const QString large = tmp.filePath("large");
    if (!makeFiles(small, 1000) || !makeFiles(large, 10000)) {
        std::fprintf(stderr, "cannot write the sample folders\n");
        return 1;
    }
    queueSeconds(small); // warm the file system's caches
    queueSeconds(large);
    std::vector<double> a, b, ratios, la, lb, listRatios, qa, qb, addRatios;
    for (int i = 0; i < pairs; ++i) {
        a.push_back(queueSeconds(small));
        b.push_back(queueSeconds(large));
        la.push_back(listSeconds(small));
        lb.push_back(listSeconds(large));
        qa.push_back(addSeconds(1000));
        qb.push_back(addSeconds(10000));
        if (qa.back() <= 0 || qb.back() <= 0) {
            std::fprintf(stderr, "adding failed\n");
            return 1;
        }
        addRatios.push_back(qb.back() / qa.back());
        if (a.back() <= 0 || b.back() <= 0 || la.back() <= 0 || lb.back() <= 0) {
            std::fprintf(stderr, "queueing failed\n");
            return 1;
        }
        ratios.push_back(b.back() / a.back());
        listRatios.push_back(lb.back() / la.back());
    }
    const double r = median(ratios);
    std::printf("queue only (folder already read): 1,000 files median %.1f ms, 10,000 files median %.1f ms; "
                "pairwise ratio median %.2fx (min %.2fx, max %.2fx)\n",
        median(qa) * 1e3, median(qb) * 1e3, median(addRatios),
        *std::min_element(addRatios.begin(), addRatios.end()),
        *std::max_element(addRatios.begin(), addRatios.end()));
    std::printf("list only: 1,000 files median %.1f ms, 10,000 files median %.1f ms; pairwise ratio median "
                "%.2fx (min %.2fx, max %.2fx)\n",
        median(la) * 1e3, median(lb) * 1e3, median(listRatios),
        *std::min_element(listRatios.begin(), listRatios.end()),
        *std::max_element(listRatios.begin(), listRatios.end()));
    std::printf("queue: 1,000 files median %.1f ms, 10,000 files median %.1f ms; pairwise ratio median %.2fx "
                "(min %.2fx, max %.2fx, %d pairs) -> %s\n",
        median(a) * 1e3, median(b) * 1e3, r, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), pairs, r <= 5.0 ? "within target" : "MISSED");
    return r <= 5.0 ? 0 : 1;
}
