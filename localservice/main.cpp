// KeldoLocalService: see README.md in this folder.
#include "LocalService.h"
#include "ServiceDisk.h"
#include "UpdateSigning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void usage(std::FILE* out)
{
    std::fputs("usage: KeldoLocalService --data DIR [--http-port N] [--https-port N] [--seed-demo]\n"
               "                         [--update-dir DIR] [--token-ttl SECONDS] [--url-ttl SECONDS]\n"
               "                         [--time-skew SECONDS] [--header-timeout SECONDS]\n"
               "                         [--write-deploy PATH] [--exit-with-parent] [--log]\n"
               "                         [--clock-offset SECONDS] [--fault-disk-full]\n"
               "       KeldoLocalService --data DIR --add-account NAME PASSWORD [--plain] [--quota BYTES]\n"
               "       KeldoLocalService --help\n"
               "\n"
               "  --data DIR             data folder, created when missing (required)\n"
               "  --http-port N          HTTP listener on 127.0.0.1 (default 18480; 0: a free port)\n"
               "  --https-port N         HTTPS listener on 127.0.0.1 (default 18443; 0: a free port)\n"
               "  --seed-demo            create the demo accounts (demo / demo123) when missing\n"
               "  --write-deploy PATH    write a KeldoDeploy.ini for this service once it listens\n"
               "                         (for the one already running on DIR, then exit)\n"
               "  --add-account NAME PASSWORD\n"
               "                         add an account and exit (--plain: not a microblog account)\n"
               "  --log                  one line per request on stderr\n"
               "\n"
               "Prints \"listening http=N https=N\" once ready; SIGINT or SIGTERM stops it.\n"
               "The other options are described in localservice/README.md.\n",
        out);
}

bool toNumber(const QString& text, qint64* out, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Records the ports actually bound as compact JSON, e.g. {"http":18480,"https":18443}, readable
// and writable by the owner only. A later start on the same data folder reads this file to write
// its deployment file.
bool writePorts(const QString& path, int http, int https)
{
    QJsonObject o;
    o.insert(QStringLiteral("http"), http);
    o.insert(QStringLiteral("https"), https);
    return svc::disk::writeFileDurably(path, QJsonDocument(o).toJson(QJsonDocument::Compact),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    ServiceOptions options;
    bool seed = false;
    bool addAccount = false;
    bool plain = false;
    bool exitWithParent = false;
    // Read before anything else, so that the --exit-with-parent check below can tell whether the
    // parent has already gone.
    const pid_t parent = getppid();
    // Default quota, in bytes, for --add-account when --quota is not given.
    qint64 quota = 10737418240LL;
    QString accountName, accountPassword, deployPath;
    // An option that needs a value matches only when one follows and, for numbers, only when it
    // parses in range; otherwise control falls to the last branch, which reports the argument and
    // exits with 2. Options may come in any order, and a repeated option keeps its last value.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        qint64 n = 0;
        if (a == QLatin1String("--data") && hasValue) {
            options.dataDir = args[++i];
        } else if (a == QLatin1String("--http-port") && hasValue && toNumber(args[i + 1], &n, 0, 65535)) {
            options.httpPort = int(n);
            ++i;
        } else if (a == QLatin1String("--https-port") && hasValue && toNumber(args[i + 1], &n, 0, 65535)) {
            options.httpsPort = int(n);
            ++i;
        } else if (a == QLatin1String("--seed-demo")) {
            seed = true;
        } else if (a == QLatin1String("--update-dir") && hasValue) {
            options.updateDir = args[++i];
        } else if (a == QLatin1String("--token-ttl") && hasValue && toNumber(args[i + 1], &n, 1, 1LL << 40)) {
            options.tokenTtl = n;
            ++i;
        } else if (a == QLatin1String("--time-skew") && hasValue && toNumber(args[i + 1], &n, 0, 1LL << 40)) {
            options.timeSkew = n;
            ++i;
        } else if (a == QLatin1String("--url-ttl") && hasValue && toNumber(args[i + 1], &n, 1, 1LL << 40)) {
            options.urlTtl = n;
            ++i;
        } else if (a == QLatin1String("--header-timeout") && hasValue && toNumber(args[i + 1], &n, 1, 3600)) {
            options.headerTimeout = int(n);
            ++i;
        } else if (a == QLatin1String("--clock-offset") && hasValue
            && toNumber(args[i + 1], &n, -(1LL << 40), 1LL << 40)) {
            options.clockOffset = n;
            ++i;
        } else if (a == QLatin1String("--fault-disk-full")) {
            // Test hook: as if the disk had no free block left.
            options.diskFull = true;
        } else if (a == QLatin1String("--write-deploy") && hasValue) {
            deployPath = args[++i];
        } else if (a == QLatin1String("--add-account") && i + 2 < args.size()) {
            addAccount = true;
            accountName = args[++i];
            accountPassword = args[++i];
        } else if (a == QLatin1String("--log")) {
            options.log = true;
        } else if (a == QLatin1String("--exit-with-parent")) {
            // Test fixtures: a crashed test must not leave its service behind.
            exitWithParent = true;
        } else if (a == QLatin1String("--plain")) {
            plain = true;
        } else if (a == QLatin1String("--quota") && hasValue && toNumber(args[i + 1], &n, 0, 1LL << 60)) {
            quota = n;
            ++i;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "KeldoLocalService: bad argument %s\n", qPrintable(a));
            usage(stderr);
            return 2;
        }
    }
    if (options.dataDir.isEmpty()) {
        usage(stderr);
        return 2;
    }
    // mkpath also succeeds when the folder already exists, and it creates any missing parents.
    if (!QDir().mkpath(options.dataDir)) {
        std::fprintf(stderr, "KeldoLocalService: cannot create %s\n", qPrintable(options.dataDir));
        return 1;
    }
    const QDir data(options.dataDir);
    const QString portsPath = data.filePath(QStringLiteral("ports.json"));

    // One running service per data folder; a second start only writes the
    // deployment file for the running one.
    const int lockFd = ::open(QFile::encodeName(data.filePath(QStringLiteral("service.lock"))).constData(),
        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // O_CLOEXEC keeps child processes from inheriting the lock, and the descriptor is never
    // closed, so the lock lasts until this process exits. LOCK_NB makes a held lock fail at once,
    // and that failure is what marks another service as running. When open itself fails, running
    // stays false and startup goes on.
    const bool running = lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0;

    LocalService service(options);
    QString error;
    // --add-account goes ahead even while another service holds the lock.
    if (running && !addAccount) {
        if (deployPath.isEmpty()) {
            std::fprintf(
                stderr, "KeldoLocalService: a service already runs on %s\n", qPrintable(options.dataDir));
            return 1;
        }
        // A missing or unparsable ports file gives an empty object, which fails the "http" check
        // below; a missing "https" key reads as 0.
        QFile f(portsPath);
        const QJsonObject ports
            = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        if (!ports.contains(QStringLiteral("http"))
            || !LocalService::writeDeployFile(deployPath, ports.value(QStringLiteral("http")).toInt(),
                ports.value(QStringLiteral("https")).toInt(), data.filePath(QStringLiteral("tls/ca.pem")),
                UpdateSigning::publicKeyBase64(options.dataDir), &error)) {
            std::fprintf(
                stderr, "KeldoLocalService: cannot write %s %s\n", qPrintable(deployPath), qPrintable(error));
            return 1;
        }
        return 0;
    }
    // The second argument is true only for a run that will serve.
    if (!service.init(&error, !addAccount)) {
        std::fprintf(stderr, "KeldoLocalService: %s\n", qPrintable(error));
        return 1;
    }
    if (addAccount) {
        if (!service.addAccount(accountName, accountPassword, !plain, quota, &error)) {
            std::fprintf(stderr, "KeldoLocalService: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("account %s added\n", qPrintable(accountName));
        return 0;
    }
    // The old ports file is removed before starting. A second start that reads it in this window
    // then fails, instead of using ports from an earlier run, until writePorts below records the
    // new ones.
    QFile::remove(portsPath);
    if (seed && !service.seedDemo(&error)) {
        std::fprintf(stderr, "KeldoLocalService: %s\n", qPrintable(error));
        return 1;
    }

    // Signals are taken by sigwait below, never by a server thread.
    sigset_t stopSignals;
    // Blocking must come before service.start: threads created afterwards inherit this mask, so
    // SIGINT and SIGTERM stay pending until sigwait takes them here.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE makes a write to a socket that the peer has closed fail with an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (exitWithParent) {
        // The death signal is SIGTERM, which is blocked, so a parent's exit reaches sigwait and
        // runs the normal stop path. The getppid check covers a parent that exited before prctl,
        // when no signal would come.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    if (!service.start(&error)) {
        std::fprintf(stderr, "KeldoLocalService: %s\n", qPrintable(error));
        return 1;
    }
    // The ports are written only after start, because a requested port of 0 gets its real number
    // only once it is bound.
    if (!writePorts(portsPath, service.httpPort(), service.httpsPort())) {
        std::fprintf(stderr, "KeldoLocalService: cannot write %s\n", qPrintable(portsPath));
        service.stop();
        return 1;
    }
    if (!deployPath.isEmpty() && !service.writeDeploy(deployPath, &error)) {
        std::fprintf(stderr, "KeldoLocalService: %s\n", qPrintable(error));
        service.stop();
        return 1;
    }
    // The flush is needed because stdout may be a fully buffered pipe; a waiting parent reads this
    // line to learn that the service is ready.
    std::printf("listening http=%d https=%d\n", service.httpPort(), service.httpsPort());
    std::fflush(stdout);

    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives. The ports file is removed after stop so that a later
    // start finds no stale ports.
    sigwait(&stopSignals, &sig);
    service.stop();
    QFile::remove(portsPath);
    std::printf("stopped\n");
    return 0;
}
