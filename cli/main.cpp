/*
 * Entry point of the command-line tool. It starts interrupt watching before the application object
 * exists, installs a built-in translation that matches the user's locale, and then walks the
 * arguments once. Global options that start with "--" fill a KeldoCli::Options. Every other word,
 * and every word after a bare "--", is kept in order: the first kept word is the command and the
 * rest are its arguments. A missing or bad option value exits with status 2, as does a command
 * line with no command, while --help and --version answer at once and return.
 */
#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

#include "KLApiClient.h"
#include "KeldoCli.h"
#include "Utilities.h"

namespace {
// Writes one error line, prefixed with the program name, to standard error in the locale's 8-bit
// encoding so translated text prints as the terminal expects.
void complain(const QString& qsText)
{
    std::fprintf(stderr, "keldo: %s\n", qsText.toLocal8Bit().constData());
}
} // namespace

int main(int argc, char* argv[])
{
    KeldoCli::WatchInterrupts();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keldo"));

    // The messages are written in English; the user's language (LANG and
    // friends) picks a translation built into the program, when there is one.
    Q_INIT_RESOURCE(keldo_translations);
    // The translator lives in main's scope, so it stays valid for as long as it is installed,
    // which is until Run returns.
    QTranslator translator;
    // When no translation matches the locale, load() fails, nothing is installed, and the messages
    // stay in English.
    if (translator.load(
            QLocale(), QStringLiteral("keldo"), QStringLiteral("_"), QStringLiteral(":/translations")))
        QCoreApplication::installTranslator(&translator);

    KeldoCli::Options options;
    QStringList rest;
    // Drops the program name.
    const QStringList args = QCoreApplication::arguments().mid(1);
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Copies the word after the current option into out and advances i past it, so the loop
        // never treats that value as an argument of its own. For example, with "--account bob
        // list", i moves from 0 to 1 and the next turn starts at "list". An option given last,
        // with nothing after it, exits with status 2.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                complain(QCoreApplication::translate("keldo", "%1 needs a value").arg(a));
                std::exit(2);
            }
            out = args.at(++i);
        };
        // Words without a leading "--", short options such as -p included, go to the command
        // untouched.
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            rest.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--help")) {
            std::fputs(KeldoCli::Usage().toLocal8Bit().constData(), stdout);
            return 0;
        } else if (a == QLatin1String("--version")) {
            const QString version = FileVersionString(QCoreApplication::applicationFilePath());
            std::printf("keldo %s\n", qPrintable(version.isEmpty() ? QStringLiteral("?") : version));
            // A version that cannot be read prints "?" and exits with status 1.
            return version.isEmpty() ? 1 : 0;
        } else if (a == QLatin1String("--account")) {
            value(options.account);
        } else if (a == QLatin1String("--password-stdin")) {
            options.passwordStdin = true;
        } else if (a == QLatin1String("--plain")) {
            options.plainAccount = true;
        } else if (a == QLatin1String("--force")) {
            options.force = true;
        } else if (a == QLatin1String("--deploy")) {
            value(options.deployFile);
        } else if (a == QLatin1String("--quiet")) {
            options.quiet = true;
        } else if (a == QLatin1String("--retries")) {
            QString n;
            value(n);
            bool ok = false;
            options.retries = n.toInt(&ok);
            // Both text that is not a number (such as "5x") and numbers outside 0..100 exit with
            // status 2.
            if (!ok || options.retries < 0 || options.retries > 100) {
                complain(QCoreApplication::translate("keldo", "--retries needs a number from 0 to 100"));
                return 2;
            }
        } else if (a == QLatin1String("--listings")) {
            QString n;
            value(n);
            bool ok = false;
            options.listings = n.toInt(&ok);
            // The bound and the message both come from the client's own limit, so the two always
            // agree.
            if (!ok || options.listings < 1 || options.listings > KLApiClient::kMaxListingParallelism) {
                complain(QCoreApplication::translate("keldo", "--listings needs a number from 1 to %1")
                             .arg(KLApiClient::kMaxListingParallelism));
                return 2;
            }
        } else {
            // Options of a command (--email, --page, -p) stay with it.
            rest.append(a);
        }
    }
    // Only global options or nothing at all: usage goes to standard error, unlike --help, and the
    // status is 2.
    if (rest.isEmpty()) {
        std::fputs(KeldoCli::Usage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    KeldoCli cli(options);
    // The first kept word is the command and the rest are its arguments; Run's result becomes the
    // process exit status.
    return cli.Run(rest.first(), rest.mid(1));
}
