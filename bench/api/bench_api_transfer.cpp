// Uploads and downloads one large file through KLApiClient and through the
// curl tool against a fresh local service, alternating the two, and reports
// throughput and the client's peak memory growth per transfer.
//   bench_api_transfer [size-in-MiB (1024)] [rounds (3)]
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "LocalServiceFixture.h"
#include "TransferListStore.h"

namespace {

// Returns the first number after the line that starts with field (the colon included), e.g.
// "VmRSS:   81234 kB" gives 81234; it returns -1 if the file cannot be opened or no line matches.
qint64 statusKib(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak-RSS mark so the next reading covers one transfer only.
void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// User plus system CPU seconds for who: RUSAGE_SELF is this process, RUSAGE_CHILDREN is children
// that have ended and been waited for, which is how curl's CPU gets counted.
double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ok starts false, so each early return reports a failed transfer with zero time.
struct Sample {
    double seconds = 0;
    double cpu = 0; // CPU seconds of the transferring process
    // VmHWM after the transfer minus VmRSS before it, so memory held before the transfer is not
    // counted.
    qint64 peakGrowthKib = 0;
    bool ok = false;
};

double mibPerSec(qint64 bytes, double seconds)
{
    // E.g. 1073741824 bytes in 2 s gives 512; zero or negative seconds give 0 instead of a
    // division.
    return seconds > 0 ? bytes / 1048576.0 / seconds : 0;
}

bool makeFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // One 4 MiB block, refilled each pass; the fixed seed gives the same file content on every
    // run.
    QByteArray block(4 << 20, '\0');
    QRandomGenerator gen(42);
    for (qint64 done = 0; done < bytes; done += block.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        // The last block is cut short, e.g. 10 MiB is written as 4, 4 and 2 MiB.
        const qint64 n = std::min<qint64>(block.size(), bytes - done);
        if (f.write(block.constData(), n) != n)
            return false;
    }
    return f.flush();
}

// Hex SHA-1 of the file's content; a file that cannot be opened gives the digest of no data.
QByteArray sha1Of(const QString& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha1);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result().toHex();
}

// Signs the upload, enters it in the transfer store as "1" (the id handed to PostToStore), times
// only the POST to the store, then calls UploadBack untimed; fid is filled through UploadBack's
// out argument and used later for the downloads and DeleteFile.
Sample clientUpload(const QString& local, QString& fid)
{
    KLApiClient& api = KLApiClient::instance();
    Sample s;
    SignedForm form;
    if (api.UploadSign(local, form) != 0)
        return s;
    TransferListStore::instance().AddUpload("1", local, "0");
    // RSS is read before the peak is reset, so peak minus this value is the growth during the
    // POST.
    const qint64 before = statusKib("VmRSS:");
    resetPeak();
    QElapsedTimer t;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    t.start();
    // The object-store POST alone, as curl does it; upload_back follows untimed.
    form.insert("success_action_status", "201");
    const int status = api.PostToStore(form.value("post_url"), form, local, "1");
    s.seconds = t.nsecsElapsed() / 1e9;
    s.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
    s.peakGrowthKib = statusKib("VmHWM:") - before;
    QString path = local, sha1, size, ltime;
    // Success needs both the 201 that success_action_status asks for and UploadBack returning 0.
    s.ok = status == 201
        && api.UploadBack("http://" + api.Host() + "//?m=file&a=upload_back", "0", path, form.value("key"),
               false, fid, sha1, size, ltime)
            == 0;
    // Runs on failure too, once the store entry has been added.
    TransferListStore::instance().FinishUpload("1");
    return s;
}

// Looks up the download URL by fid and times DownloadFile under store id "2"; saved goes in as the
// folder and is what main then hashes and removes.
Sample clientDownload(const QString& fid, const QString& folder, QString& saved)
{
    KLApiClient& api = KLApiClient::instance();
    Sample s;
    QString url;
    if (api.GetFileInfo(fid, url) != 0)
        return s;
    TransferListStore::instance().AddDownload("2", "big.bin", "0");
    const qint64 before = statusKib("VmRSS:");
    resetPeak();
    QElapsedTimer t;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    t.start();
    saved = folder;
    const int status = api.DownloadFile(url, saved, "big.bin", "2");
    s.seconds = t.nsecsElapsed() / 1e9;
    s.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
    s.peakGrowthKib = statusKib("VmHWM:") - before;
    // Only HTTP 200 counts as success.
    s.ok = status == 200;
    TransferListStore::instance().FinishDownload("2");
    return s;
}

// The CPU difference is taken after waitForFinished returns, so it is curl's CPU only after the
// process has ended.
Sample runCurl(const QStringList& args)
{
    Sample s;
    QProcess curl;
    QElapsedTimer t;
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    t.start();
    curl.start("curl", args);
    curl.waitForFinished(-1);
    s.seconds = t.nsecsElapsed() / 1e9;
    s.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    // With -o sending the body elsewhere and -w printing the code, stdout holds just the status,
    // e.g. "201"; success needs exit code 0 and 200 or 201.
    const QByteArray code = curl.readAllStandardOutput().trimmed();
    s.ok = curl.exitCode() == 0 && (code == "200" || code == "201");
    if (!s.ok)
        fprintf(stderr, "curl failed: %s %s\n", code.constData(), curl.readAllStandardError().constData());
    return s;
}

// Signs a fresh upload and posts the same form with curl: --form-string sends each value
// literally, an empty "Expect:" header stops curl from adding one, and the file goes last as field
// "file". No upload_back follows.
Sample curlUpload(const QString& local)
{
    SignedForm form;
    if (KLApiClient::instance().UploadSign(local, form) != 0)
        return {};
    form.insert("success_action_status", "201");
    QStringList args { "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect:" };
    for (auto it = form.cbegin(); it != form.cend(); ++it)
        args << "--form-string" << it.key() + "=" + it.value();
    args << "-F"
         << "file=@" + local << form.value("post_url");
    return runCurl(args);
}

// Downloads the same URL that GetFileInfo gives the client into target.
Sample curlDownload(const QString& fid, const QString& target)
{
    QString url;
    if (KLApiClient::instance().GetFileInfo(fid, url) != 0)
        return {};
    return runCurl({ "-s", "-o", target, "-w", "%{http_code}", url });
}

// For an even count this takes the upper middle, e.g. {1,2,3,4} gives 3; an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    // MiB to bytes, e.g. 1024 gives 1073741824; a non-numeric argument gives 0.
    const qint64 bytes = mib << 20;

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
    KLApiClient& api = KLApiClient::instance();
    if (api.GetToken(
            LocalServiceFixture::demoUser().toLocal8Bit(), LocalServiceFixture::demoPassword().toLocal8Bit())
        != 0) {
        fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    service.admin("set_quota", { { "user", "demo" }, { "quota", 1LL << 40 } });

    const QString big = work.filePath("big.bin");
    printf("making a %lld MiB file...\n", mib);
    if (!makeFile(big, bytes))
        return 1;
    // Taken once; each round's client download is checked against it, curl's copy is not.
    const QByteArray digest = sha1Of(big);
    QDir(work.path()).mkdir("down");
    const QString down = work.filePath("down");

    std::vector<double> cu, ku, cd, kd;
    std::vector<double> cuCpu, kuCpu, cdCpu, kdCpu;
    qint64 peakUp = 0, peakDown = 0;
    bool identical = true;
    for (int r = 0; r < rounds; ++r) {
        // Alternate who goes first, so that page-cache warmth favours neither.
        QString fid, saved;
        Sample a, b, c, d;
        if (r % 2 == 0) {
            a = clientUpload(big, fid);
            b = curlUpload(big);
        } else {
            b = curlUpload(big);
            a = clientUpload(big, fid);
        }
        if (r % 2 == 0) {
            c = clientDownload(fid, down, saved);
            d = curlDownload(fid, work.filePath("curl.bin"));
        } else {
            d = curlDownload(fid, work.filePath("curl.bin"));
            c = clientDownload(fid, down, saved);
        }
        // Any failed transfer ends the run with status 1 and no summary.
        if (!(a.ok && b.ok && c.ok && d.ok)) {
            fprintf(stderr, "round %d failed: client up %d, curl up %d, client down %d, curl down %d\n", r,
                a.ok, b.ok, c.ok, d.ok);
            return 1;
        }
        // One mismatch in any round makes the whole run report "NO".
        identical = identical && sha1Of(saved) == digest;
        QFile::remove(saved);
        QFile::remove(work.filePath("curl.bin"));
        // Each round's upload is deleted; the recycle bin is emptied once after all rounds.
        api.DeleteFile(fid);
        ku.push_back(mibPerSec(bytes, a.seconds));
        cu.push_back(mibPerSec(bytes, b.seconds));
        kd.push_back(mibPerSec(bytes, c.seconds));
        cd.push_back(mibPerSec(bytes, d.seconds));
        kuCpu.push_back(a.cpu);
        cuCpu.push_back(b.cpu);
        kdCpu.push_back(c.cpu);
        cdCpu.push_back(d.cpu);
        // Peaks are the maximum over rounds, unlike the throughput figures, which are medians.
        peakUp = std::max(peakUp, a.peakGrowthKib);
        peakDown = std::max(peakDown, c.peakGrowthKib);
        printf("round %d: upload client %.0f / curl %.0f MiB/s; download client %.0f / curl %.0f MiB/s; "
               "CPU s up %.2f / %.2f, down %.2f / %.2f; peak growth up %lld KiB, down %lld KiB\n",
            r + 1, ku.back(), cu.back(), kd.back(), cd.back(), a.cpu, b.cpu, c.cpu, d.cpu, a.peakGrowthKib,
            c.peakGrowthKib);
        fflush(stdout);
    }
    api.TruncateRecycle();

    // Cost of one progress callback (store update + cancellation look-up).
    TransferListStore::instance().AddUpload("3", "x", "0");
    QElapsedTimer t;
    t.start();
    // UploadProgress gets the file size as the total and i as the amount done; the average over a
    // million calls gives ns per call.
    const int calls = 1000000;
    for (int i = 0; i < calls; ++i)
        api.UploadProgress("3", double(bytes), double(i));
    const double nsPerCall = double(t.nsecsElapsed()) / calls;

    printf("\nsize %lld MiB, %d rounds (medians)\n", mib, rounds);
    // Ratio of the two medians; the pairwise ratios printed next pair each round's client run with
    // its own curl run.
    printf("upload:   client %.0f MiB/s, curl %.0f MiB/s, ratio %.2f\n", median(ku), median(cu),
        median(ku) / median(cu));
    printf("download: client %.0f MiB/s, curl %.0f MiB/s, ratio %.2f\n", median(kd), median(cd),
        median(kd) / median(cd));
    // Each round's client / curl throughput: the two ran back to back, so a
    // busy spell on the machine hits both alike.
    auto pairwise = [](const std::vector<double>& client, const std::vector<double>& curl) {
        std::vector<double> r;
        for (size_t i = 0; i < client.size(); ++i)
            r.push_back(client[i] / curl[i]);
        std::sort(r.begin(), r.end());
        // r[size/2] is the median (upper middle for an even count), printed with the smallest and
        // largest ratio.
        printf("median %.2f (%.2f to %.2f)", r[r.size() / 2], r.front(), r.back());
    };
    printf("pairwise ratios client / curl: upload ");
    pairwise(ku, cu);
    printf("; download ");
    pairwise(kd, cd);
    printf("\n");
    printf("CPU seconds per transfer: upload client %.2f, curl %.2f; download client %.2f, curl %.2f\n",
        median(kuCpu), median(cuCpu), median(kdCpu), median(cdCpu));
    printf(
        "client peak RSS growth: upload %.1f MiB, download %.1f MiB\n", peakUp / 1024.0, peakDown / 1024.0);
    printf("downloads identical: %s\n", identical ? "yes" : "NO");
    printf("progress callback: %.0f ns per call\n", nsPerCall);
    // The exit status rests only on identical, since failed rounds have already returned 1.
    return identical ? 0 : 1;
}
