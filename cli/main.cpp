#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include "KeldoCli.h"

int main(int argc, char* argv[])
{
    KeldoCli::WatchInterrupts();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keldo"));

    KeldoCli::Options options;
    QStringList rest;
    const QStringList args = QCoreApplication::arguments().mid(1);
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "keldo: %s needs a value\n", qPrintable(a));
                std::exit(2);
            }
            out = args.at(++i);
        };
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            rest.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--help")) {
            std::fputs(qPrintable(KeldoCli::Usage()), stdout);
            return 0;
        } else if (a == QLatin1String("--account")) {
            value(options.account);
        } else if (a == QLatin1String("--password-stdin")) {
            options.passwordStdin = true;
        } else if (a == QLatin1String("--plain")) {
            options.plainAccount = true;
        } else if (a == QLatin1String("--deploy")) {
            value(options.deployFile);
        } else if (a == QLatin1String("--quiet")) {
            options.quiet = true;
        } else if (a == QLatin1String("--retries")) {
            QString n;
            value(n);
            bool ok = false;
            options.retries = n.toInt(&ok);
            if (!ok || options.retries < 0) {
                std::fprintf(stderr, "keldo: --retries needs a number\n");
                return 2;
            }
        } else if (a == QLatin1String("--listings")) {
            QString n;
            value(n);
            bool ok = false;
            options.listings = n.toInt(&ok);
            if (!ok || options.listings < 1 || options.listings > 16) {
                std::fprintf(stderr, "keldo: --listings needs a number from 1 to 16\n");
                return 2;
            }
        } else {
            // Options of a command (--email, --page, -p) stay with it.
            rest.append(a);
        }
    }
    if (rest.isEmpty()) {
        std::fputs(qPrintable(KeldoCli::Usage()), stderr);
        return 2;
    }
    KeldoCli cli(options);
    return cli.Run(rest.first(), rest.mid(1));
}
