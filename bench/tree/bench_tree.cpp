// Folder tree benchmarks, on the offscreen platform:
//   rebuild  RebuildTree of 2,000 folders from the cache in three shapes
//            (deep: one chain; wide: all under the root; bushy: forty at the
//            root, fifty below each), alone and with the first paint, and
//            opening the deepest folder of the chain (target: < 100 ms)
//   reload   the GUI thread's longest stall while FreshAllOnly reloads
//            2,000 folders / 50,000 files from a local service started
//            here, measured as the longest gap between the ticks of a 10 ms
//            timer; once as served and once with every listing delayed by
//            the service's delay fault (target: < 100 ms)
// Usage: bench_tree [rebuild|reload]...  (both when none given)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLFolderTree.h"
#include "KLMyMainWindow.h"
#include "LocalServiceFixture.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"

namespace {

const int kFolders = 2000;
const int kFiles = 50000;
const int kRounds = 7;
const char* kUser = "bench";
const char* kPassword = "bench123";

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Stats {
    double best = 0;
    double median = 0;
    double worst = 0;
};

Stats Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}

void Report(const char* what, const Stats& s)
{
    std::printf("  %-34s best %7.2f ms  median %7.2f ms  worst %7.2f ms -> %s\n", what, s.best, s.median,
        s.worst, s.worst < 100.0 ? "within target" : "MISSED");
}

// Lets the event loop run for a while.
void Spin(int nMs)
{
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void FillCache(const QString& qsShape)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    cache.Clear();
    for (int i = 0; i < kFolders; ++i) {
        FileInfo f;
        f.id = QString::number(5000000 + i);
        f.name = QStringLiteral("folder %1").arg(i);
        f.isDir = true;
        f.ltime = QStringLiteral("1355000000");
        if (qsShape == "deep")
            f.parentId = i == 0 ? QStringLiteral("0") : QString::number(5000000 + i - 1);
        else if (qsShape == "wide")
            f.parentId = QStringLiteral("0");
        else
            f.parentId = i < 40 ? QStringLiteral("0") : QString::number(5000000 + i % 40);
        cache.AddItem(f.id, f.parentId, f);
    }
}

bool Rebuild()
{
    KLMyMainWindow window;
    KLFolderTree tree;
    tree.set(&window);
    tree.resize(260, 600);
    tree.show();
    Spin(50);
    bool ok = true;
    for (const QString& shape : { QStringLiteral("deep"), QStringLiteral("wide"), QStringLiteral("bushy") }) {
        FillCache(shape);
        std::vector<double> alone, painted, open;
        // One warm-up round, then the measured ones.
        for (int round = 0; round <= kRounds; ++round) {
            QElapsedTimer t;
            t.start();
            tree.RebuildTree();
            const double a = Ms(t);
            tree.viewport()->repaint();
            const double p = Ms(t);
            if (tree.FolderCount() != kFolders)
                ok = false;
            double o = 0;
            if (shape == "deep") {
                t.restart();
                tree.SelectFolder(QString::number(5000000 + kFolders - 1));
                tree.viewport()->repaint();
                o = Ms(t);
            }
            if (round > 0) {
                alone.push_back(a);
                painted.push_back(p);
                open.push_back(o);
            }
        }
        std::printf("rebuild, %s (%d folders, %d rounds):\n", qPrintable(shape), tree.FolderCount(), kRounds);
        Report("RebuildTree", Summarise(alone));
        Report("RebuildTree + first paint", Summarise(painted));
        if (shape == "deep")
            Report("open the deepest folder + paint", Summarise(open));
    }
    RemoteTreeCache::instance().Clear();
    return ok;
}

bool RunSql(const QString& db, const QString& sqlFile)
{
    QProcess p;
    p.setStandardInputFile(sqlFile);
    p.start(QStringLiteral("sqlite3"), { db });
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

QString SqlValue(const QString& db, const QString& query)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { db, query });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The listing benchmark's account: forty folders at the root, fifty below
// each, the files spread over all of them; planted straight into the
// service's database, which is far quicker than 52,000 admin calls.
bool PlantAccount(LocalServiceFixture& svc, QTemporaryDir& tmp)
{
    const QString db = QDir(svc.dataDir()).filePath("keldo.sqlite");
    const QString uid = SqlValue(db, QString("SELECT uid FROM accounts WHERE name='%1'").arg(kUser));
    if (uid.isEmpty())
        return false;
    QFile sql(tmp.filePath("tree.sql"));
    if (!sql.open(QIODevice::WriteOnly))
        return false;
    QTextStream s(&sql);
    s << "BEGIN;\n";
    for (int i = 0; i < kFolders; ++i) {
        const qint64 pid = i < 40 ? 0 : 3000000 + i % 40;
        s << "INSERT INTO entries(id,uid,pid,name,is_dir,size,ctime,mtime) VALUES(" << 3000000 + i << ","
          << uid << "," << pid << ",'folder " << i << "',1,0,1355000000,1355000000);\n";
    }
    for (int j = 0; j < kFiles; ++j) {
        s << "INSERT INTO entries(id,uid,pid,name,is_dir,size,sha1,ctime,mtime) VALUES(" << 4000000 + j << ","
          << uid << "," << 3000000 + j % kFolders << ",'file " << j
          << ".txt',0,4096,'da39a3ee5e6b4b0d3255bfef95601890afd80709',1355000000,1355000000);\n";
    }
    s << "COMMIT;\n";
    s.flush();
    sql.close();
    return RunSql(db, sql.fileName());
}

// Runs fn from inside the event loop with a 10 ms timer ticking beside it
// and returns the longest gap between two ticks from just before fn until
// 100 ms after it (so the tick that ends the stall is counted).
double LongestGap(const std::function<void()>& fn, double* pWallMs, int* pTicks, double* pAtMs)
{
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QElapsedTimer clock;
    double last = 0;
    double longest = 0;
    double start = 0;
    bool bMeasuring = false;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = Ms(clock);
        if (bMeasuring) {
            if (now - last > longest) {
                longest = now - last;
                *pAtMs = last - start;
            }
            ++ticks;
        }
        last = now;
    });
    clock.start();
    ticker.start();
    QTimer::singleShot(100, [&] {
        bMeasuring = true;
        start = Ms(clock);
        QElapsedTimer t;
        t.start();
        fn();
        *pWallMs = Ms(t);
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
    });
    loop.exec();
    *pTicks = ticks;
    return longest;
}

bool Reload()
{
    LocalServiceFixture svc(false);
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("deploy.ini");
    if (!tmp.isValid() || !svc.start() || !svc.writeDeployIni(ini) || !DeployConfig::instance().loadFile(ini)
        || !svc.addAccount(kUser, kPassword, false, 100LL << 30)) {
        std::fprintf(stderr, "cannot start the local service: %s\n", qPrintable(svc.lastError()));
        return false;
    }
    AppSettings::instance().SetAccountType(1);
    AppSettings::instance().SetAccountName(kUser);
    AppSettings::instance().SetPassword(kPassword);
    if (KLApiClient::instance().GetToken(kUser, kPassword) != 0 || !PlantAccount(svc, tmp)) {
        std::fprintf(stderr, "cannot sign in or plant the account (is sqlite3 installed?)\n");
        return false;
    }

    RemoteTreeCache& cache = RemoteTreeCache::instance();
    KLMyMainWindow window;
    window.resize(1021, 630);
    window.show();
    KLFolderTree tree;
    tree.set(&window);
    tree.resize(260, 600);
    tree.show();
    // As after sign-in: the main-frame loading task fills the cache on a
    // pool thread and the tree is built from it.
    {
        QEventLoop loop;
        QObject::connect(QKLWorkingThreadMgr::instance(), &QKLWorkingThreadMgr::SigLoadTreeItems, &loop,
            &QEventLoop::quit);
        QKLWorkingThreadMgr::instance()->StartLoadMainFrame();
        loop.exec();
    }
    tree.RebuildTree();
    cache.SetCurrentFolderId(QStringLiteral("3000100"));
    Spin(50);

    bool ok = true;
    const struct {
        const char* name;
        int delayMs;
        bool bLoadOnGui;
    } runs[] = { { "as served", 0, false }, { "listing delayed 2 ms", 2, false }, { "as served", 0, false },
        { "as served, after a load on the GUI thread", 0, true } };
    for (const auto& run : runs) {
        svc.clearFaults();
        if (run.bLoadOnGui) {
            // Records allocated on the GUI thread and then freed by the
            // reload's worker leave their chunks to the GUI thread's heap.
            cache.Clear();
            cache.ReloadAll();
            tree.RebuildTree();
            Spin(50);
        }
        if (run.delayMs > 0 && !svc.injectFault("dir.getlist", QJsonObject { { "delay_ms", run.delayMs } }))
            return false;
        double wall = 0;
        int ticks = 0;
        double at = 0;
        const double gap = LongestGap([&tree] { tree.FreshAllOnly(); }, &wall, &ticks, &at);
        const bool whole = tree.FolderCount() == kFolders && cache.ItemCount() == kFolders + kFiles;
        ok = ok && whole;
        std::printf("reload, %s: FreshAllOnly %.0f ms, %d items, %d folders in the tree, %d ticks; "
                    "longest gap between 10 ms ticks %.1f ms (from %.0f ms on) -> %s\n",
            run.name, wall, cache.ItemCount(), tree.FolderCount(), ticks, gap, at,
            whole && gap < 100.0 ? "within target" : "MISSED");
    }
    svc.clearFaults();
    // The part of that stall that is the tree's own: the rebuild at the end.
    std::vector<double> rebuilds;
    for (int round = 0; round <= kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        tree.RebuildTree();
        tree.viewport()->repaint();
        if (round > 0)
            rebuilds.push_back(Ms(t));
    }
    std::printf("reload: the account's tree alone (%d folders, bushy):\n", tree.FolderCount());
    Report("RebuildTree + first paint", Summarise(rebuilds));
    cache.Clear();
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QStringList modes = app.arguments().mid(1);
    if (modes.isEmpty())
        modes = QStringList { "rebuild", "reload" };
    bool ok = true;
    for (const QString& m : modes) {
        if (m == "rebuild")
            ok = Rebuild() && ok;
        else if (m == "reload")
            ok = Reload() && ok;
        else
            std::fprintf(stderr, "unknown mode %s\n", qPrintable(m));
    }
    return ok ? 0 : 1;
}
