// The download list with 10,000 transfer records: the first fill, one
// FreshShowTask() after every record's progress changed, and the longest
// stall of the GUI thread while the list is scrolled end to end with a
// thread changing every record's progress all the time and the list's own
// 200 ms timer running. For comparison, "widgets" fills a plain tree widget
// with a progress bar and a link label per row, the way rows were first
// designed.
//
//   bench_taskviews [RECORDS] [ROUNDS]      (default 10000 records, 15 rounds)
//   bench_taskviews widgets [RECORDS]       (default 2000 rows)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTreeWidget>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "KLDownLoadTaskView.h"
#include "KLLook.h"
#include "KLTaskViewWidget.h"
#include "TransferListStore.h"

namespace {

// CPU time of this thread, to tell a busy machine from work of our own.
double cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void fillStore(int n)
{
    TransferListStore& store = TransferListStore::instance();
    store.ClearAll();
    for (int i = 0; i < n; ++i) {
        store.AddDownload(QString::number(100000 + i),
            QStringLiteral("文件-%1.bin").arg(i, 5, 10, QLatin1Char('0')),
            QString::number(qint64(i) * 7919 % 50000000));
    }
}

void changeAll(int n, int round)
{
    TransferListStore& store = TransferListStore::instance();
    for (int i = 0; i < n; ++i)
        store.SetDownloadProgress(
            QString::number(100000 + i), float((i + round * 7) % 100) / 100.0f, QString());
}

int widgets(int n)
{
    QTreeWidget tree;
    tree.setColumnCount(4);
    tree.resize(900, 400);
    tree.show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        auto* item
            = new QTreeWidgetItem(&tree, { QStringLiteral("文件-%1.bin").arg(i), QStringLiteral("1.00K") });
        auto* bar = new QProgressBar;
        bar->setValue(i % 100);
        tree.setItemWidget(item, 2, bar);
        tree.setItemWidget(item, 3, new QLabel(QStringLiteral("取消")));
    }
    QCoreApplication::processEvents();
    std::printf("widgets: %d rows with two item widgets each, shown: %.0f ms\n", n, double(t.elapsed()));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    KLInitResources();
    if (argc > 1 && QByteArray(argv[1]) == "widgets")
        return widgets(argc > 2 ? atoi(argv[2]) : 2000);
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 15;

    KLTaskViewWidget panel;
    panel.resize(900, 400);
    panel.SwitchTaskView(QStringLiteral("下载"));
    panel.show();
    KLDownLoadTaskView* view = panel.DownLoadView();
    view->RefreshTimer()->stop();
    QCoreApplication::processEvents();

    fillStore(n);
    QElapsedTimer t;
    t.start();
    view->FreshShowTask();
    const double fillCall = t.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    const double fillShown = t.nsecsElapsed() / 1e6;
    std::printf("first fill of %d rows: FreshShowTask %.1f ms, shown (layout and paint) %.1f ms\n",
        view->RowCount(), fillCall, fillShown);

    std::vector<double> calls, shown, cpu;
    for (int r = 0; r < rounds; ++r) {
        changeAll(n, r + 1);
        t.restart();
        const double c0 = cpuMs();
        view->FreshShowTask();
        cpu.push_back(cpuMs() - c0);
        calls.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        shown.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf(
        "refresh after every record changed: FreshShowTask median %.2f ms (max %.2f), with repaint median "
        "%.2f ms (max %.2f), %d rounds; FreshShowTask CPU time median %.2f ms (max %.2f)\n",
        median(calls), *std::max_element(calls.begin(), calls.end()), median(shown),
        *std::max_element(shown.begin(), shown.end()), rounds, median(cpu),
        *std::max_element(cpu.begin(), cpu.end()));

    // Scrolling end to end and back a step at a time while the engine writes and the
    // list's timer refreshes; the longest gap between two turns of the loop.
    std::atomic<bool> stop { false };
    std::thread writer([&] {
        int round = 100;
        while (!stop.load()) {
            changeAll(n, round++);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The list's 200 ms refresh, timed.
    double tickWall = 0.0, tickCpu = 0.0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QElapsedTimer w;
        w.start();
        const double c0 = cpuMs();
        view->FreshShowTask();
        tickCpu = std::max(tickCpu, cpuMs() - c0);
        tickWall = std::max(tickWall, w.nsecsElapsed() / 1e6);
    });
    tick.start(view->RefreshTimer()->interval());
    double longestCpu = 0.0;
    QScrollBar* bar = view->verticalScrollBar();
    double longest = 0.0;
    int steps = 0;
    QElapsedTimer whole;
    whole.start();
    // Down by wheel steps (three rows), back up by pages.
    for (int pass = 0; pass < 2; ++pass) {
        const bool down = pass == 0;
        const int step = down ? bar->singleStep() * 3 : bar->pageStep();
        bar->setValue(down ? bar->minimum() : bar->maximum());
        for (;;) {
            t.restart();
            const double c0 = cpuMs();
            bar->setValue(bar->value() + (down ? step : -step));
            QCoreApplication::processEvents();
            longest = std::max(longest, t.nsecsElapsed() / 1e6);
            longestCpu = std::max(longestCpu, cpuMs() - c0);
            ++steps;
            if ((down && bar->value() >= bar->maximum()) || (!down && bar->value() <= bar->minimum()))
                break;
        }
    }
    stop = true;
    writer.join();
    std::printf("scrolling end to end and back: %d steps in %.0f ms, longest stall %.1f ms (CPU %.1f ms); "
                "longest refresh on the timer %.1f ms (CPU %.1f ms)\n",
        steps, double(whole.elapsed()), longest, longestCpu, tickWall, tickCpu);
    return 0;
}
