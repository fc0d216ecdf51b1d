// Showing a folder of 10,000 files in the file view, in the detail view and
// in the icon view, against filling a bare QStandardItemModel (no view, no
// hashes, texts made beforehand) with the same rows and columns. Rounds
// alternate view and bare model so a busy spell on the machine hits both
// alike; each round's ratio counts, and the median and spread of the ratios
// are printed.
//
//   bench_fileview [FILES] [PAIRS]       (default 10000 files, 9 pairs)
#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "FileViewTexts.h"
#include "KLFileView.h"
#include "KLListView.h"
#include "KLMyMainWindow.h"
#include "KLTreeView.h"
#include "RemoteTreeCache.h"

namespace {

const QString kBig = QStringLiteral("100");
const QString kEmpty = QStringLiteral("101");

// CPU time of this thread, so that other processes do not blur the figures.
double ms(const std::function<void()>& fn)
{
    timespec a {}, b {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

QVector<FileInfo> makeFiles(int n)
{
    static const char* exts[] = { "txt", "docx", "pdf", "jpg", "mp3", "zip", "xlsx", "bin", "mkv", "png" };
    QVector<FileInfo> files;
    files.reserve(n);
    for (int i = 0; i < n; ++i) {
        FileInfo f;
        f.id = QString::number(200000 + i);
        f.parentId = kBig;
        f.name
            = QStringLiteral("文件-%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(exts[i % 10]));
        f.length = QString::number(qint64(i) * 7919 % 50000000);
        f.ltime = QString::number(1355000000 + i * 37);
        f.sha1 = QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709");
        files.append(f);
    }
    return files;
}

struct Rows {
    QStringList name, size, type, time;
};

// The texts the view shows, made outside the timed bare fill.
Rows texts(const QVector<FileInfo>& files)
{
    Rows r;
    for (const FileInfo& f : files) {
        r.name << f.name;
        r.size << FileViewTexts::ListSizeText(f.length);
        r.type << FileViewTexts::FileType(f.name);
        r.time << FileViewTexts::TimeText(f.ltime);
    }
    return r;
}

double bareFill(const Rows& rows, int nColumns)
{
    auto* model = new QStandardItemModel;
    const double t = ms([&] {
        if (nColumns == 4)
            model->setHorizontalHeaderLabels({ "文件名", "大小", "格式", "时间" });
        for (int i = 0; i < rows.name.size(); ++i) {
            if (nColumns == 4) {
                model->appendRow({ new QStandardItem(rows.name.at(i)), new QStandardItem(rows.size.at(i)),
                    new QStandardItem(rows.type.at(i)), new QStandardItem(rows.time.at(i)) });
            } else {
                model->appendRow(new QStandardItem(rows.name.at(i)));
            }
        }
    });
    delete model;
    return t;
}

struct Round {
    double view = 0, paint = 0, bare = 0;
};

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

void report(const char* title, const QVector<Round>& rounds)
{
    QVector<double> ratios, paintRatios, views, paints, bares;
    for (const Round& r : rounds) {
        ratios << r.view / r.bare;
        paintRatios << (r.view + r.paint) / r.bare;
        views << r.view;
        paints << r.paint;
        bares << r.bare;
    }
    auto lo = [](const QVector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto hi = [](const QVector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%s\n", title);
    std::printf("  show folder      %8.2f ms median (%.2f to %.2f)\n", median(views), lo(views), hi(views));
    std::printf(
        "  first paint      %8.2f ms median (%.2f to %.2f)\n", median(paints), lo(paints), hi(paints));
    std::printf("  bare model fill  %8.2f ms median (%.2f to %.2f)\n", median(bares), lo(bares), hi(bares));
    std::printf("  ratio show/bare  %8.2f median (%.2f to %.2f)  target <= 2: %s\n", median(ratios),
        lo(ratios), hi(ratios), median(ratios) <= 2 ? "met" : "NOT met");
    std::printf("  ratio (show+paint)/bare %.2f median (%.2f to %.2f)\n", median(paintRatios),
        lo(paintRatios), hi(paintRatios));
}

// The offscreen platform warns about every window it cannot resize for its
// contents; nothing to see here.
void quietPlatform(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtWarningMsg || !text.startsWith(QLatin1String("This plugin does not support")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(quietPlatform);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int nFiles = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int nPairs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 9);

    RemoteTreeCache& cache = RemoteTreeCache::instance();
    FileInfo big, empty;
    big.id = kBig;
    big.parentId = QStringLiteral("0");
    big.name = QStringLiteral("一万个文件");
    big.isDir = true;
    empty = big;
    empty.id = kEmpty;
    empty.name = QStringLiteral("空");
    cache.AddItem(big.id, big.parentId, big);
    cache.AddItem(empty.id, empty.parentId, empty);
    const QVector<FileInfo> files = makeFiles(nFiles);
    for (const FileInfo& f : files)
        cache.AddItem(f.id, f.parentId, f);
    const Rows rows = texts(files);

    KLMyMainWindow main;
    KLFileView view;
    view.SetMainWidget(&main);
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();

    std::printf("%d files, %d pairs, thread CPU time\n", nFiles, nPairs);
    for (int type : { ViewFolderList, ViewFolderIcons }) {
        view.ChangeShowType(type);
        QAbstractItemView* shown = type == ViewFolderList ? static_cast<QAbstractItemView*>(view.DetailView())
                                                          : static_cast<QAbstractItemView*>(view.IconView());
        // Warm-up: icons, codecs, fonts, the locale's date format.
        view.SlotFolderClick(kBig);
        bareFill(rows, type == ViewFolderList ? 4 : 1);
        QVector<Round> rounds;
        for (int i = 0; i < nPairs; ++i) {
            // Leave the big folder first, so its rows are not cleared inside the timing.
            view.SlotFolderClick(kEmpty);
            QCoreApplication::processEvents();
            Round r;
            auto showIt = [&] { r.view = ms([&] { view.SlotFolderClick(kBig); }); };
            auto bareIt = [&] { r.bare = bareFill(rows, type == ViewFolderList ? 4 : 1); };
            // Alternate which goes first as well.
            if (i % 2 == 0) {
                showIt();
                bareIt();
            } else {
                bareIt();
                showIt();
            }
            r.paint = ms([&] { shown->viewport()->repaint(); });
            if (shown->model()->rowCount() != nFiles) {
                std::fprintf(stderr, "the view shows %d rows, not %d\n", shown->model()->rowCount(), nFiles);
                return 1;
            }
            rounds << r;
        }
        report(type == ViewFolderList ? "detail view (4 columns)" : "icon view (1 column)", rounds);
    }
    return 0;
}
