// Deleting 1,000 selected files from the file view and restoring them from
// the recycle bin, against a local service whose every delete and restore
// call is slowed by 20 ms. Records the longest gap between two ticks of a
// 10 ms timer on the GUI thread while each operation runs, and compares the
// operation's wall time with the calls' own times (the same calls made one
// by one straight through the protocol client, each timed).
//
//   bench_fileops [FILES]        (default 1000)
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLFileView.h"
#include "KLGuiSupport.h"
#include "KLMyMainWindow.h"
#include "KLTreeView.h"
#include "ListItemInfo.h"
#include "LocalServiceFixture.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"

namespace {

struct Run {
    double wallMs = 0;
    double longestGapMs = 0;
};

// Runs fn on the GUI thread while a 10 ms timer ticks; the longest gap
// between ticks is the longest stall of the window.
Run Measure(const std::function<void()>& fn)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    ticker.start(10);
    clock.start();
    QTimer::singleShot(0, [&] {
        last = clock.nsecsElapsed();
        fn();
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    Run r;
    r.wallMs = clock.nsecsElapsed() / 1e6;
    r.longestGapMs = longest / 1e6;
    return r;
}

void SelectAll(KLFileView* view)
{
    view->DetailView()->selectAll();
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const int nFiles = argc > 1 ? std::atoi(argv[1]) : 1000;

    LocalServiceFixture svc;
    if (!svc.start()) {
        std::fprintf(stderr, "service: %s\n", qPrintable(svc.lastError()));
        return 1;
    }
    const QString ini = home.filePath("KeldoDeploy.ini");
    if (!svc.writeDeployIni(ini) || !DeployConfig::instance().loadFile(ini))
        return 1;
    const QString user = LocalServiceFixture::demoUser();
    if (KLApiClient::instance().GetToken(
            user.toLocal8Bit(), LocalServiceFixture::demoPassword().toLocal8Bit())
        != 0)
        return 1;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    FileInfo folder;
    if (RemoteOps::CreateFolder(QStringLiteral("bench-ops"), QStringLiteral("0"), folder) != 0)
        return 1;
    for (int i = 0; i < nFiles; ++i) {
        const QJsonObject r = svc.admin(QStringLiteral("add_file"),
            { { "user", user }, { "pid", folder.id }, { "name", QStringLiteral("f%1.txt").arg(i) },
                { "content_base64", QString::fromLatin1(QByteArray("x").toBase64()) } });
        if (!r.value("ok").toBool()) {
            std::fprintf(stderr, "add_file: %s\n", qPrintable(r.value("error").toString()));
            return 1;
        }
    }
    cache.Clear();
    cache.ReloadAll();
    KLGui::SetConfirmHandler([](const QString&, int, QWidget*) { return 1; });

    KLMyMainWindow main;
    main.resize(1000, 700);
    main.show();
    KLFileView* view = main.FileView();
    const QJsonObject delay { { "count", 1000000 }, { "delay_ms", 20 } };

    // The calls' own times: the same calls, one by one, each timed.
    auto ownTimes = [&](bool bRestore) {
        double sum = 0;
        if (!bRestore) {
            QStringList children;
            cache.ChildrenOf(folder.id, children);
            for (const QString& id : children) {
                FileInfo info;
                cache.FindById(id, info);
                QElapsedTimer t;
                t.start();
                RemoteOps::Delete(info);
                sum += t.nsecsElapsed() / 1e6;
            }
        } else {
            cache.LoadRecyclePage(1, 5000);
            for (const QString& id : cache.RecycleIds()) {
                QElapsedTimer t;
                t.start();
                RemoteOps::Restore(id, false);
                sum += t.nsecsElapsed() / 1e6;
            }
            cache.Clear();
            cache.ReloadAll();
        }
        return sum;
    };

    svc.injectFault(QStringLiteral("file.delete_file"), delay);
    svc.injectFault(QStringLiteral("recycle.restore_file"), delay);
    for (int round = 0; round < 2; ++round) {
        view->SetSynFileViewType(ViewFolderList);
        view->SlotFolderClick(folder.id);
        SelectAll(view);
        const Run del = Measure([view] { view->DeleteFiles(); });
        const int left = view->DetailModel()->rowCount();
        view->SlotFolderClick(QStringLiteral("回收站"));
        const int inBin = view->DetailModel()->rowCount();
        SelectAll(view);
        const Run res = Measure([view] { view->RestoreRacycleFiles(); });
        cache.Clear();
        cache.ReloadAll();
        QStringList back;
        cache.ChildrenOf(folder.id, back);
        const double ownDel = ownTimes(false);
        const double ownRes = ownTimes(true);
        std::printf(
            "round %d: delete %d files: wall %.0f ms, calls' own %.0f ms, ratio %.3f, longest stall %.1f ms"
            " (left %d, in bin %d)\n",
            round + 1, nFiles, del.wallMs, ownDel, del.wallMs / ownDel, del.longestGapMs, left, inBin);
        std::printf(
            "round %d: restore %d files: wall %.0f ms, calls' own %.0f ms, ratio %.3f, longest stall %.1f ms"
            " (back %d)\n",
            round + 1, nFiles, res.wallMs, ownRes, res.wallMs / ownRes, res.longestGapMs, int(back.size()));
    }
    KLGui::SetConfirmHandler({});
    return 0;
}
