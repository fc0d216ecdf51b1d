// API calls from several threads, as the client's pool makes them, with
// connections kept per thread and DNS answers and TLS sessions shared by all
// threads (A), against every call on a connection of its own with a full TLS
// handshake (B: KLTransfer::SetConnectionReuse(false)). The sides alternate,
// A B / B A, for PAIRS pairs against a local service the program starts.
//   bench_api_calls [PAIRS (7)]
// Workloads: "pool", 4 threads making 50 quota calls each (HTTP); "signin",
// 20 threads one after another, each signing in once (one HTTP and one HTTPS
// call), as a fresh pool thread does. Reports the client's wall and CPU time
// per workload, the median of the pairwise ratios B / A and their spread, and
// the service's count of full and resumed TLS handshakes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLTransfer.h"
#include "LocalServiceFixture.h"

namespace {

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wall = 0;
    double cpu = 0;
    int failures = 0;
};

template <typename Work> Sample measure(bool shared, Work work)
{
    KLTransfer::SetConnectionReuse(shared);
    Sample s;
    QElapsedTimer t;
    const double cpu0 = cpuSeconds();
    t.start();
    s.failures = work();
    s.wall = t.nsecsElapsed() / 1e9;
    s.cpu = cpuSeconds() - cpu0;
    return s;
}

int pool()
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&failures, i] {
            quint64 used = 0, total = 0;
            for (int n = 0; n < 50; ++n)
                failures[size_t(i)] += KLApiClient::instance().GetQuota(used, total) != 0;
        });
    }
    for (std::thread& t : threads)
        t.join();
    int sum = 0;
    for (int f : failures)
        sum += f;
    return sum;
}

int signIns()
{
    int failures = 0;
    for (int i = 0; i < 20; ++i) {
        std::thread t([&failures] {
            failures += KLApiClient::instance().GetToken(LocalServiceFixture::demoUser().toLocal8Bit(),
                            LocalServiceFixture::demoPassword().toLocal8Bit())
                != 0;
        });
        t.join();
    }
    return failures;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const char* name, const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    std::vector<double> wa, wb, ca, cb, rw, rc;
    for (size_t i = 0; i < a.size(); ++i) {
        wa.push_back(a[i].wall);
        wb.push_back(b[i].wall);
        ca.push_back(a[i].cpu);
        cb.push_back(b[i].cpu);
        rw.push_back(b[i].wall / a[i].wall);
        rc.push_back(a[i].cpu > 0 ? b[i].cpu / a[i].cpu : 0);
    }
    printf("%-7s wall: shared %.1f ms, own %.1f ms; own / shared %.2f (%.2f-%.2f)\n", name, median(wa) * 1e3,
        median(wb) * 1e3, median(rw), *std::min_element(rw.begin(), rw.end()),
        *std::max_element(rw.begin(), rw.end()));
    printf("%-7s CPU:  shared %.1f ms, own %.1f ms; own / shared %.2f (%.2f-%.2f)\n", name, median(ca) * 1e3,
        median(cb) * 1e3, median(rc), *std::min_element(rc.begin(), rc.end()),
        *std::max_element(rc.begin(), rc.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = std::max(5, argc > 1 ? QByteArray(argv[1]).toInt() : 7);

    QTemporaryDir work;
    LocalServiceFixture service;
    if (!work.isValid() || !service.start()) {
        fprintf(stderr, "cannot start the service: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    const QString ini = work.filePath("KeldoDeploy.ini");
    if (!service.writeDeployIni(ini) || !DeployConfig::instance().loadFile(ini))
        return 1;
    AppSettings::instance().SetAccountType(0);
    if (signIns() != 0) {
        fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    pool(); // warm-up

    std::vector<Sample> poolA, poolB, signA, signB;
    int fullA = 0, resumedA = 0, fullB = 0, resumedB = 0;
    int failures = 0;
    for (int p = 0; p < pairs; ++p) {
        for (int side = 0; side < 2; ++side) {
            const bool shared = (side == 0) == (p % 2 == 0);
            const Sample pl = measure(shared, pool);
            service.resetCounters();
            const Sample si = measure(shared, signIns);
            (shared ? fullA : fullB) += service.counter("tls.full");
            (shared ? resumedA : resumedB) += service.counter("tls.resumed");
            failures += pl.failures + si.failures;
            (shared ? poolA : poolB).push_back(pl);
            (shared ? signA : signB).push_back(si);
        }
    }
    KLTransfer::SetConnectionReuse(true);
    printf("%d pairs, alternating; shared = connections per thread, DNS and TLS sessions shared; own = a "
           "connection per call\n",
        pairs);
    report("pool", poolA, poolB);
    report("signin", signA, signB);
    printf("TLS handshakes of the sign-ins: shared %d full / %d resumed, own %d full / %d resumed\n", fullA,
        resumedA, fullB, resumedB);
    if (failures)
        printf("FAILED calls: %d\n", failures);
    return failures ? 1 : 0;
}
