/*
 * Runs one command of the command-line tool against the remote storage, using shared singletons
 * for settings, the API client, the remote tree cache and the transfer queue. Run rejects unknown
 * commands, signs in for every command except logout, and then dispatches. Typed remote paths use
 * "/"; NormalizeRemote turns them into the cache's backslash form, and Resolve lists only the
 * folders on the way. put and get queue tasks through TaskBuilder, and WaitForTasks runs an event
 * loop until each task has finished, failed for good or been given up, counting files for Summary.
 * Fail prints to stderr and returns its code, so callers can return it or add it to a failure
 * count; m_listFailed makes a failed listing print a single message instead of one "no such item"
 * message per path.
 */
#include "KeldoCli.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <QVector>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
// On Windows the POSIX names isatty and fileno are mapped to the C runtime's underscore versions,
// so the terminal checks below compile there too.
#define isatty _isatty
#define fileno _fileno
#else
#include <csignal>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

#include "AppSettings.h"
#include "DeployConfig.h"
#include "InFlightFiles.h"
#include "KLApiClient.h"
#include "LocalNames.h"
#include "QDownLoadThread.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TextTable.h"
#include "TransferControl.h"
#include "TransferProgress.h"

namespace {

// Lines carry names and other text from the service: no control character
// of theirs reaches the terminal.
void out(const QString& line)
{
    // Text is encoded in the local 8-bit encoding after PrintableText, so a remote name reaches
    // stdout as text and never as terminal control input.
    std::fprintf(stdout, "%s\n", PrintableText(line).toLocal8Bit().constData());
}

#ifndef Q_OS_WIN
// The terminal's settings while a password is read without echo, for an
// interrupt to put back.
termios g_savedTerminal {};
// True only while the password prompt has echo off, and then g_savedTerminal holds the settings to
// restore. It is atomic because the signal watcher thread reads it.
std::atomic<bool> g_echoOff { false };
#endif

// Returns a null QString at end of input or on a read error, and an empty non-null one for an
// empty line.
QString readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return QString();
    // A line ended by CR LF gives the same text as one ended by LF, so input piped from a Windows
    // file works.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.c_str(), int(line.size()));
}

// Reads a password from the terminal with echo off.
QString readPasswordNoEcho(const QString& qsPrompt)
{
    // The prompt goes to stderr so stdout carries only command output. It is flushed because it
    // has no newline.
    std::fprintf(stderr, "%s", qsPrompt.toLocal8Bit().constData());
    std::fflush(stderr);
#ifndef Q_OS_WIN
    termios old {};
    // Echo is turned off only when stdin is a terminal whose settings can be read. Piped input is
    // read as it is.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // The settings are stored before the flag is raised, so a watcher that sees the flag set
        // also finds the settings to restore.
        g_savedTerminal = old;
        g_echoOff.store(true);
        // TCSAFLUSH also discards input typed before the prompt, so it cannot end up in the
        // password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const QString pw = readLine();
    if (tty) {
        // The terminal is restored before the flag is cleared, so an interrupt between the two
        // steps at worst restores it twice.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        g_echoOff.store(false);
    }
#else
    const QString pw = readLine();
#endif
    // The user's Enter was not echoed, so the newline is printed here instead.
    std::fprintf(stderr, "\n");
    return pw;
}

// Turns a count of seconds since the epoch into local "yyyy-MM-dd HH:mm". Text that is not a
// number gives "-".
QString timeText(const QString& qsSeconds)
{
    bool ok = false;
    const qint64 s = qsSeconds.toLongLong(&ok);
    if (!ok)
        return QStringLiteral("-");
    return QDateTime::fromSecsSinceEpoch(s).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A length that is not a number gives "-" instead of a size of zero.
QString sizeText(const QString& qsBytes)
{
    bool ok = false;
    const qint64 n = qsBytes.toLongLong(&ok);
    return ok ? TextTable::HumanSize(n) : QStringLiteral("-");
}

// Returns the SHA-1 as lower-case hex, or an empty string when the file cannot be opened or read.
// An empty result never matches the non-empty remote hash that sameContent requires.
QString localSha1(const QString& qsPath)
{
    QFile f(qsPath);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// Whether the local file holds what the remote record describes: same size
// first (cheap), then the same content hash.
bool sameContent(const QString& qsLocal, const FileInfo& remote)
{
    const QFileInfo local(qsLocal);
    // Folders, missing local files, remote folders and records without a hash never count as the
    // same content, so they are transferred.
    if (!local.isFile() || remote.isDir || remote.sha1.isEmpty())
        return false;
    bool ok = false;
    // A length that does not parse gives 0 with ok false. For example, an empty local file against
    // an empty remote length matches on size 0 but is still rejected by the ok check.
    if (remote.length.toLongLong(&ok) != local.size() || !ok)
        return false;
    // The comparison ignores case because toHex gives lower case and the remote hash may be in
    // upper case.
    return localSha1(qsLocal).compare(remote.sha1, Qt::CaseInsensitive) == 0;
}

void printTable(const TextTable::Table& table)
{
    for (const QString& line : table.Lines())
        out(line);
}

} // namespace

// A listing count of zero or less leaves the client's default parallelism unchanged.
KeldoCli::KeldoCli(const Options& options)
    : m_options(options)
{
    if (options.listings > 0)
        KLApiClient::SetListingParallelism(options.listings);
}

// Runs a watcher thread that turns SIGINT, SIGTERM and SIGHUP into a clean exit. The mask only
// reaches threads created after this call, so it must run before anything else starts a thread.
void KeldoCli::WatchInterrupts()
{
#ifndef Q_OS_WIN
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked before any other thread exists, so that every thread inherits
    // the mask and only the watcher takes these signals, whatever the main
    // thread is busy with (a listing, a password prompt, transfers).
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The thread takes its own copy of the set and is detached; it lives until the process ends.
    std::thread([set] {
        int sig = 0;
        // sigwait is retried until it returns 0 with a signal in sig.
        while (sigwait(&set, &sig) != 0) { }
        // When an interrupt comes during the password prompt, the shell gets back a terminal with
        // echo on.
        if (g_echoOff.load())
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        // Partial downloads of this run must not stay behind as "*.tmp" files.
        // Nothing else is waited for: a stream lock held by a blocked writer
        // must not keep the tool alive.
        InFlightFiles::RemoveAll();
        // _exit skips static destructors and atexit handlers, which could block on locks that
        // other threads hold. For example, SIGINT (2) gives status 130, as Usage states.
        _exit(128 + sig);
    }).detach();
#endif
}

QString KeldoCli::Usage()
{
    // %1 is filled with the client's default listing parallelism, so the help text shows the real
    // default.
    return tr("Usage: keldo [options] COMMAND [arguments]\n"
              "\n"
              "Commands:\n"
              "  login                         sign in and remember the account\n"
              "  logout                        forget the remembered account\n"
              "  ls [-l] [REMOTE]              list a remote folder (default: the root);\n"
              "                                -l: with type, size and time\n"
              "  tree                          list every remote path\n"
              "  quota                         used and total space\n"
              "  mkdir [-p] REMOTE             create a remote folder (-p: with its parents)\n"
              "  mv REMOTE... REMOTE_FOLDER    move items into a remote folder\n"
              "  rename REMOTE NEW_NAME        rename a remote item\n"
              "  rm REMOTE...                  move items to the recycle bin\n"
              "  put LOCAL... REMOTE_FOLDER    upload files and whole folders\n"
              "  get REMOTE LOCAL_FILE         download one file under another name\n"
              "  get REMOTE... LOCAL_FOLDER    download files and whole folders\n"
              "  recycle ls                    list the recycle bin\n"
              "  recycle restore ID|NAME...    restore entries of the recycle bin\n"
              "  recycle purge ID|NAME...      delete entries for good\n"
              "  recycle empty                 empty the recycle bin\n"
              "  hot cats                      list the catalogue's categories\n"
              "  hot ls [CATEGORY] [--page N]  list a page of hot files (50 a page)\n"
              "  hot save ID...                save hot files into the root folder\n"
              "  share REMOTE [--email ADDR]   print a share link, or send it by e-mail\n"
              "\n"
              "Options:\n"
              "  --account NAME      sign in as NAME; the password is read without echo\n"
              "  --password-stdin    read the password from the first line of standard input\n"
              "  --plain             NAME is a plain storage account (not a microblog account)\n"
              "  --deploy FILE       read the hosts from FILE instead of KeldoDeploy.ini\n"
              "                      beside the program\n"
              "  --retries N         retry a failed transfer N times (default 2; 0: never)\n"
              "  --force             transfer files whose copy at the target has the same\n"
              "                      size and content (skipped otherwise)\n"
              "  --listings N        list up to N folders at once when walking a tree\n"
              "                      (tree, get of a folder; default %1)\n"
              "  --quiet             no progress output\n"
              "  --version           the program's version\n"
              "  --help              this text\n"
              "\n"
              "Without --account the remembered account of the client is used.\n"
              "Remote paths use / (or \\) and start at the root (\"/\" is the root).\n"
              "Exit status: 0 on success, 1 on any failure, 2 on a usage error,\n"
              "128 + the signal when interrupted (130 for Ctrl-C).\n")
        .arg(KLApiClient::kDefaultListingParallelism);
}

// Maps result codes of the service and the client to short messages. Some codes share a message (8
// and 413, 11 and 13), and any unlisted code gives "error N".
QString KeldoCli::ResultText(int nResult)
{
    switch (nResult) {
    case 1:
        return tr("the request lacks a field");
    case 2:
        return tr("the service refused the request as malformed");
    case 4:
        return tr("already there");
    case 5:
        return tr("invalid name");
    case 6:
        return tr("name already exists");
    case 7:
        return tr("a folder cannot go into itself");
    case 8:
    case 413:
        return tr("quota full");
    case 10:
        return tr("wrong account name or password");
    case 11:
    case 13:
        return tr("the service refused this program's sign-in");
    case 12:
        return tr("this computer's clock differs too much from the service's");
    case 14:
        return tr("invalid e-mail address");
    case 15:
        return tr("not a microblog account");
    case 16:
        return tr("the upload expired");
    case KLApiClient::TransferFailed:
        return tr("the transfer broke off");
    case KLApiClient::NoReply:
        return tr("no usable reply from the service");
    case 403:
        return tr("access refused by the store");
    case 404:
        return tr("not found in the store");
    case 500:
        return tr("internal error of the service");
    case 507:
        return tr("the service's disk is full");
    case KLApiClient::TokenRejected:
        return tr("the sign-in has expired");
    case 900:
        return tr("no such file");
    case 901:
        return tr("no such folder");
    case 902:
        return tr("no such category");
    default:
        return tr("error %1").arg(nResult);
    }
}

// Turns a cache path into the form the user types. For example, "\a\b" becomes "/a/b", and the
// empty root path becomes "/".
QString KeldoCli::ShownRemote(const QString& qsCachePath)
{
    if (qsCachePath.isEmpty())
        return QStringLiteral("/");
    QString p = qsCachePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

// Prints the message with a "keldo: " prefix and control characters made printable. It returns
// nCode so callers can write "return Fail(...)" or "failures += Fail(...)".
int KeldoCli::Fail(const QString& qsMessage, int nCode)
{
    std::fprintf(stderr, "keldo: %s\n", PrintableText(qsMessage).toLocal8Bit().constData());
    return nCode;
}

// Gives the cache's path form: backslashes, one leading separator and no trailing one. For
// example, "a/b/" becomes "\a\b", and "/" or "" becomes "", which means the root.
QString KeldoCli::NormalizeRemote(const QString& qsPath)
{
    QString p = qsPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    if (p.isEmpty())
        return p;
    if (!p.startsWith(QLatin1Char('\\')))
        p.prepend(QLatin1Char('\\'));
    return p;
}

// The root has no record in the cache, so one with id "0" is built for it. Commands that must not
// act on the root check for that id.
bool KeldoCli::Resolve(const QString& qsPath, FileInfo& info)
{
    const QString path = NormalizeRemote(qsPath);
    if (path.isEmpty()) {
        info = FileInfo();
        info.id = QStringLiteral("0");
        info.isDir = true;
        info.name = QStringLiteral("/");
        return true;
    }
    // Only the folders on the way are listed; a failed listing is reported
    // once, as the whole tree's load reported it.
    int result = 0;
    // ResolvePath sets result when a listing fails; 0 with a false return means the path does not
    // exist.
    if (RemoteTreeCache::instance().ResolvePath(path, info, &result))
        return true;
    // Only the first failed listing of a run is reported; later failed look-ups fall to Missing,
    // which stays quiet.
    if (result != 0 && !m_listFailed) {
        m_listFailed = true;
        Fail(tr("cannot list the remote folders: %1").arg(ResultText(result)));
    }
    return false;
}

// After a failed listing the item may still exist, so its "no such" message is not printed and 1
// is returned.
int KeldoCli::Missing(const QString& qsMessage)
{
    return m_listFailed ? 1 : Fail(qsMessage);
}

// Lists one folder into the cache and reports the failure. Callers return 1 when it fails.
bool KeldoCli::ListFolder(const QString& qsFolderId)
{
    int result = 0;
    if (RemoteTreeCache::instance().LoadFolder(qsFolderId, &result))
        return true;
    Fail(tr("cannot list the remote folders: %1").arg(ResultText(result)));
    return false;
}

// Loads the host configuration and the account, takes the account from the options when given, and
// asks for a token. On success it stores the user id and gives the same credentials to the tree
// cache.
bool KeldoCli::SignIn()
{
    DeployConfig& deploy = DeployConfig::instance();
    deploy.loadBesideExecutable();
    // The given file is read after the one beside the program; failing to read it ends the
    // sign-in.
    if (!m_options.deployFile.isEmpty() && !deploy.loadFile(m_options.deployFile)) {
        Fail(tr("cannot read the deployment file %1").arg(m_options.deployFile));
        return false;
    }
    AppSettings& settings = AppSettings::instance();
    settings.LoadAccount();
    QString name = settings.AccountName();
    QString password = settings.Password();
    if (!m_options.account.isEmpty()) {
        name = m_options.account;
        // With --account the remembered password is never used: it comes from the first stdin line
        // or from the no-echo prompt.
        password
            = m_options.passwordStdin ? readLine() : readPasswordNoEcho(tr("Password for %1: ").arg(name));
        // Type 1 is a plain storage account, type 0 a microblog account, as the result-15 messages
        // below show.
        settings.SetAccountType(m_options.plainAccount ? 1 : 0);
    } else if (m_options.passwordStdin) {
        Fail(tr("--password-stdin needs --account"), 2);
        return false;
    }
    if (name.isEmpty()) {
        Fail(tr("no remembered account: run keldo --account NAME login"));
        return false;
    }
    // The password of a re-login after an expired token comes from here.
    settings.SetAccountName(name);
    settings.SetPassword(password);
    const int result = KLApiClient::instance().GetToken(name.toLocal8Bit(), password.toLocal8Bit());
    if (result != 0) {
        // When there is no usable reply, the message names the host, with ":443" added when the
        // configured host has no port.
        if (result == KLApiClient::NoReply) {
            QString host = deploy.secureApiHost();
            if (!host.contains(QLatin1Char(':')))
                host += QStringLiteral(":443");
            Fail(tr("cannot reach the service at %1").arg(host));
        } else if (result == 15 && settings.AccountType() == 0) {
            Fail(
                tr("sign-in refused: %1 is not a microblog account (for a plain storage account add --plain)")
                    .arg(name));
        } else if (result == 15) {
            Fail(tr("sign-in refused: %1 is a microblog account (leave out --plain)").arg(name));
        } else {
            Fail(tr("sign-in refused: %1").arg(ResultText(result)));
        }
        return false;
    }
    settings.SetUserId(QString::fromUtf8(KLApiClient::instance().Uid()));
    RemoteTreeCache::instance().SetAccount(name, password);
    return true;
}

// Clears the cache and lists the whole remote tree; tree needs every path, not just one.
bool KeldoCli::LoadTree()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    cache.Clear();
    int result = 0;
    if (!cache.ReloadAll(&result)) {
        Fail(tr("cannot list the remote folders: %1").arg(ResultText(result)));
        return false;
    }
    return true;
}

// Unknown commands fail with status 2 before any sign-in, and logout works without signing in.
// share is the last command in the known list, so it is what remains after the other checks.
int KeldoCli::Run(const QString& qsCommand, const QStringList& args)
{
    static const QStringList known { "login", "logout", "ls", "tree", "quota", "mkdir", "mv", "rename", "rm",
        "put", "get", "recycle", "hot", "share" };
    if (!known.contains(qsCommand))
        return Fail(tr("unknown command %1 (see keldo --help)").arg(qsCommand), 2);
    if (qsCommand == QLatin1String("logout"))
        return Logout();
    if (!SignIn())
        return 1;
    if (qsCommand == QLatin1String("login"))
        return Login(true);
    if (qsCommand == QLatin1String("ls"))
        return Ls(args);
    if (qsCommand == QLatin1String("tree"))
        return Tree();
    if (qsCommand == QLatin1String("quota"))
        return Quota();
    if (qsCommand == QLatin1String("mkdir"))
        return Mkdir(args);
    if (qsCommand == QLatin1String("mv"))
        return Mv(args);
    if (qsCommand == QLatin1String("rename"))
        return Rename(args);
    if (qsCommand == QLatin1String("rm"))
        return Rm(args);
    if (qsCommand == QLatin1String("put"))
        return Put(args);
    if (qsCommand == QLatin1String("get"))
        return Get(args);
    if (qsCommand == QLatin1String("recycle"))
        return Recycle(args);
    if (qsCommand == QLatin1String("hot"))
        return Hot(args);
    return Share(args);
}

int KeldoCli::Login(bool bRemember)
{
    // Only the login command saves the account for later runs.
    if (bRemember)
        AppSettings::instance().SaveAccount();
    out(tr("Signed in as %1").arg(AppSettings::instance().AccountName()));
    return 0;
}

int KeldoCli::Logout()
{
    AppSettings::instance().RemoveAccountFile();
    return 0;
}

// "-l" may appear anywhere and is removed, so the one argument left is the path. With none, the
// empty path resolves to the root.
int KeldoCli::Ls(const QStringList& args)
{
    QStringList rest = args;
    const bool longForm = rest.removeAll(QStringLiteral("-l")) > 0;
    if (rest.size() > 1)
        return Fail(tr("usage: keldo ls [-l] [REMOTE]"), 2);
    FileInfo item;
    const QString path = rest.value(0);
    if (!Resolve(path, item))
        return Missing(tr("no such remote item: %1").arg(path));
    QList<FileInfo> rows;
    // A file is shown as a single row of its own. A folder is listed fresh and shown with folders
    // first, then by name.
    if (!item.isDir) {
        rows.append(item);
    } else {
        if (!ListFolder(item.id))
            return 1;
        RemoteTreeCache& cache = RemoteTreeCache::instance();
        QStringList ids;
        cache.ChildrenOf(item.id, ids);
        for (const QString& id : qAsConst(ids)) {
            FileInfo f;
            if (cache.FindById(id, f))
                rows.append(f);
        }
        std::sort(rows.begin(), rows.end(), [](const FileInfo& a, const FileInfo& b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            return a.name < b.name;
        });
    }
    if (!longForm) {
        // Folders get a trailing "/" in the short form, so they can be told apart from files.
        for (const FileInfo& f : qAsConst(rows))
            out(f.isDir ? f.name + QLatin1Char('/') : f.name);
        return 0;
    }
    TextTable::Table table;
    table.SetHeader({ tr("TYPE"), tr("SIZE"), tr("MODIFIED"), tr("NAME") },
        { TextTable::Table::Left, TextTable::Table::Right, TextTable::Table::Left, TextTable::Table::Left });
    for (const FileInfo& f : qAsConst(rows)) {
        // Folders show "-" for size, since a folder record has no size of its own.
        table.AddRow({ f.isDir ? QStringLiteral("d") : QStringLiteral("-"),
            f.isDir ? QStringLiteral("-") : sizeText(f.length), timeText(f.ltime), PrintableText(f.name) });
    }
    printTable(table);
    return 0;
}

// Prints every remote path from a freshly loaded tree, one per line, with folders ending in "/".
int KeldoCli::Tree()
{
    if (!LoadTree())
        return 1;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    auto sortedChildren = [&](const QString& folderId) {
        QStringList ids;
        cache.ChildrenOf(folderId, ids);
        QList<FileInfo> rows;
        for (const QString& id : qAsConst(ids)) {
            FileInfo f;
            if (cache.FindById(id, f))
                rows.append(f);
        }
        std::sort(rows.begin(), rows.end(), [](const FileInfo& a, const FileInfo& b) {
            return a.isDir != b.isDir ? a.isDir : a.name < b.name;
        });
        return rows;
    };
    // Depth first from the root, folders before files, by name; with a stack
    // of its own and a set of the folders met, since a hostile listing may
    // nest a folder inside itself.
    struct Frame {
        // rows holds the folder's sorted children, next the index of the next row to print, and
        // path the folder's path in "/" form ("" for the root).
        QList<FileInfo> rows;
        int next = 0;
        QString path;
    };
    // The root is marked as met from the start, so a listing that puts the root inside itself is
    // caught too.
    QSet<QString> seen { QStringLiteral("0") };
    QVector<Frame> stack;
    stack.append({ sortedChildren(QStringLiteral("0")), 0, QString() });
    while (!stack.isEmpty()) {
        // top is a reference into the stack, and stack.append below may move the frames, so top is
        // not used after that append.
        Frame& top = stack.last();
        if (top.next == top.rows.size()) {
            stack.removeLast();
            continue;
        }
        // A copy is taken and the index advanced before any append, so the frame's position is
        // saved while top still points to it.
        const FileInfo f = top.rows.at(top.next++);
        const QString path = top.path + QLatin1Char('/') + f.name;
        if (!f.isDir) {
            out(path);
            continue;
        }
        // A folder id met a second time is reported and skipped, so a cycle ends the walk instead
        // of running it for ever.
        if (seen.contains(f.id)) {
            Fail(tr("%1 is listed inside itself: skipped").arg(path));
            continue;
        }
        seen.insert(f.id);
        out(path + QLatin1Char('/'));
        stack.append({ sortedChildren(f.id), 0, path });
    }
    return 0;
}

int KeldoCli::Quota()
{
    quint64 used = 0;
    quint64 total = 0;
    const int result = KLApiClient::instance().GetQuota(used, total);
    if (result != 0)
        return Fail(tr("cannot read the quota: %1").arg(ResultText(result)));
    // Prints the human sizes and then the exact byte counts, for example "1.5 GB / 10 GB (...)".
    out(tr("%1 / %2 (%3 / %4 bytes)")
            .arg(TextTable::HumanSize(qint64(used)), TextTable::HumanSize(qint64(total)))
            .arg(used)
            .arg(total));
    return 0;
}

// "-p" anywhere applies to every path. Each path is walked part by part from the root, and a part
// is created only where it is missing.
int KeldoCli::Mkdir(const QStringList& args)
{
    QStringList paths = args;
    const bool parents = paths.removeAll(QStringLiteral("-p")) > 0;
    if (paths.isEmpty())
        return Fail(tr("usage: keldo mkdir [-p] REMOTE..."), 2);
    int failures = 0;
    for (const QString& typed : qAsConst(paths)) {
        const QString path = NormalizeRemote(typed);
        const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) {
            failures += Fail(tr("the root exists already"));
            continue;
        }
        FileInfo parent;
        // The walk starts at the root record, so the first missing part is created in the root.
        Resolve(QString(), parent);
        QString sofar;
        bool ok = true;
        for (int i = 0; i < parts.size() && ok; ++i) {
            sofar += QLatin1Char('\\') + parts.at(i);
            FileInfo existing;
            // An existing part is fine on the way down. The last part is an error without -p, and
            // a file on the way is always an error. Setting ok to false stops the loop at its
            // condition.
            if (Resolve(sofar, existing)) {
                if (i == parts.size() - 1 && !parents) {
                    failures += Fail(tr("%1: name already exists").arg(ShownRemote(sofar)));
                    ok = false;
                } else if (!existing.isDir) {
                    failures += Fail(tr("%1 is a file").arg(ShownRemote(sofar)));
                    ok = false;
                }
                parent = existing;
                continue;
            }
            // A part missing because a listing failed cannot be told from a real absence, so the
            // whole command ends with 1.
            if (m_listFailed)
                return 1;
            if (i < parts.size() - 1 && !parents) {
                failures += Fail(
                    tr("no such remote folder: %1 (use -p to create the parents)").arg(ShownRemote(sofar)));
                ok = false;
                break;
            }
            FileInfo created;
            // The folder just made becomes the parent of the next part. For example, "mkdir -p
            // /a/b" with /a present resolves a and then creates b inside it.
            const int result = RemoteOps::CreateFolder(parts.at(i), parent.id, created);
            if (result != 0) {
                failures += Fail(tr("cannot create %1: %2").arg(ShownRemote(sofar), ResultText(result)));
                ok = false;
                break;
            }
            parent = created;
        }
    }
    return failures ? 1 : 0;
}

int KeldoCli::Mv(const QStringList& args)
{
    if (args.size() < 2)
        return Fail(tr("usage: keldo mv REMOTE... REMOTE_FOLDER"), 2);
    FileInfo target;
    // The last argument must be an existing folder; every earlier argument is moved into it.
    if (!Resolve(args.last(), target) || !target.isDir)
        return Missing(tr("no such remote folder: %1").arg(args.last()));
    int failures = 0;
    for (const QString& typed : args.mid(0, args.size() - 1)) {
        FileInfo item;
        // The root (id "0") cannot be moved, and it is reported as a missing item.
        if (!Resolve(typed, item) || item.id == QLatin1String("0")) {
            failures += Missing(tr("no such remote item: %1").arg(typed));
            continue;
        }
        FileInfo moved;
        const int result = RemoteOps::Move(item, target.id, moved);
        // Result 6 gets its own message, because here the name clash is in the target folder.
        if (result == 6)
            failures += Fail(tr("cannot move %1: the target folder has an item of that name").arg(typed));
        else if (result != 0)
            failures += Fail(tr("cannot move %1: %2").arg(typed, ResultText(result)));
    }
    return failures ? 1 : 0;
}

int KeldoCli::Rename(const QStringList& args)
{
    if (args.size() != 2)
        return Fail(tr("usage: keldo rename REMOTE NEW_NAME"), 2);
    // The new name must be non-empty and without a separator, since the service renames in place
    // and never moves the item.
    if (args.at(1).contains(QLatin1Char('/')) || args.at(1).contains(QLatin1Char('\\'))
        || args.at(1).isEmpty())
        return Fail(tr("a new name has no / or \\ in it"), 2);
    FileInfo item;
    if (!Resolve(args.at(0), item) || item.id == QLatin1String("0"))
        return Missing(tr("no such remote item: %1").arg(args.at(0)));
    const int result = RemoteOps::Rename(item, args.at(1));
    if (result != 0)
        return Fail(tr("cannot rename %1: %2").arg(args.at(0), ResultText(result)));
    return 0;
}

int KeldoCli::Rm(const QStringList& args)
{
    if (args.isEmpty())
        return Fail(tr("usage: keldo rm REMOTE..."), 2);
    int failures = 0;
    for (const QString& typed : args) {
        FileInfo item;
        // The root is refused in the same way as a missing item; each other item is deleted on its
        // own, and its failure adds to the count.
        if (!Resolve(typed, item) || item.id == QLatin1String("0")) {
            failures += Missing(tr("no such remote item: %1").arg(typed));
            continue;
        }
        const int result = RemoteOps::Delete(item);
        if (result != 0)
            failures += Fail(tr("cannot delete %1: %2").arg(typed, ResultText(result)));
    }
    return failures ? 1 : 0;
}

// Runs an event loop until every given task has finished, failed with no retries left, or been
// given up, and returns how many failed. Task ends arrive by signal, and a 200 ms timer also
// sweeps for ends that came without one.
int KeldoCli::WaitForTasks(const QList<int>& ids)
{
    QKLWorkingThreadMgr* manager = QKLWorkingThreadMgr::instance();
    TaskQueue& queue = TaskQueue::instance();
    KLApiClient& api = KLApiClient::instance();
    TransferProgress progress(stderr);
    QSet<int> files;
    // Only file tasks are tracked in the progress display and counted in m_transferred or
    // m_failedFiles. Folder tasks and ids no longer queued are still waited for.
    for (int id : ids) {
        TaskEntry e;
        if (!queue.Find(id, e) || e.action.isFolder)
            continue;
        files.insert(id);
        if (!m_options.quiet)
            progress.Track(id, m_shownPaths.value(id, e.action.localPath), e.action.file.length.toLongLong(),
                e.action.kind);
    }
    // Every id is waited for, folders included, since entries below a folder depend on it being
    // made.
    QSet<int> waiting(ids.begin(), ids.end());
    // A return to wait is a failed attempt unless it follows a renewed
    // sign-in or waits for a parent folder, so "--retries N" allows N + 1
    // attempts of anything.
    TransferRetryPolicy policy(m_options.retries, m_options.retries + 1);
    // Per task: when several transfers meet an expired sign-in together,
    // each renews it, and each must see its own return as that renewal.
    const QByteArray startToken = api.Token();
    QHash<int, QByteArray> seenToken;
    int failed = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(200);
    auto shown = [&](const TaskEntry& e) { return m_shownPaths.value(e.taskId, e.action.localPath); };
    // Whether the task is over, counting and reporting it when it is. A
    // look-up by id: ending one task costs the same with ten or ten
    // thousand queued.
    auto settle = [&](int nTaskId) {
        int state = 0;
        if (!queue.StateOf(nTaskId, state)) {
            if (!m_options.quiet)
                progress.Finished(nTaskId, true);
            if (files.contains(nTaskId))
                ++m_transferred;
            return true;
        }
        // Any state other than a failed one means the task is still under way.
        if ((state != TaskEntry::UploadFailed && state != TaskEntry::DownloadFailed)
            || policy.RetryFailed(nTaskId))
            return false;
        TaskEntry e;
        queue.Find(nTaskId, e);
        if (!m_options.quiet)
            progress.Finished(nTaskId, false);
        if (files.contains(nTaskId))
            ++m_failedFiles;
        Fail(e.action.kind == 0 ? tr("upload of %1 failed").arg(shown(e))
                                : tr("download of %1 failed").arg(shown(e)));
        queue.Remove(nTaskId);
        ++failed;
        return true;
    };
    auto check = [&]() {
        for (auto it = waiting.begin(); it != waiting.end();)
            it = settle(*it) ? waiting.erase(it) : std::next(it);
        if (waiting.isEmpty())
            loop.quit();
    };
    // An entry that keeps going back to wait (a folder the service will not
    // create, a parent that never appears) would hold the tool for ever.
    auto giveUp = [&](const TaskEntry& e, int nAttempts) {
        Fail(tr("gave up %1 after %n attempt(s)", nullptr, nAttempts).arg(shown(e)));
        waiting.remove(e.taskId);
        ++failed;
        if (files.contains(e.taskId))
            ++m_failedFiles;
        int dropped = 0;
        for (int id : TransferRetryPolicy::GiveUp(e)) {
            if (waiting.remove(id))
                ++dropped;
            // Out of the total line, which would otherwise never reach its end.
            progress.Dropped(id);
            if (files.contains(id))
                ++m_failedFiles;
        }
        if (dropped)
            Fail(tr("%n item(s) under it were not uploaded", nullptr, dropped));
        failed += dropped;
    };
    // A task not in waiting belongs to no one here or was already settled, so it is ignored. A
    // task ended in the Pending state has gone back to wait.
    auto ended = [&](int nTaskId, int) {
        if (!waiting.contains(nTaskId))
            return;
        TaskEntry e;
        if (queue.Find(nTaskId, e) && e.state == TaskEntry::Pending) {
            const QByteArray now = api.Token();
            // The comparison is against the token this task saw last, so two tasks that both renew
            // an expired sign-in each count their own renewal as one.
            const bool renewed = now != seenToken.value(nTaskId, startToken);
            seenToken.insert(nTaskId, now);
            // An entry below a folder that is not made yet waits for it; the
            // folder's own attempts decide, and giving it up drops the entry.
            FileInfo parent;
            // The entry is an orphan when it has no parent id and the cache has no folder at its
            // remote path yet.
            const bool orphan = e.action.file.parentId.isEmpty()
                && !(RemoteTreeCache::instance().FindByPath(e.action.remotePath, parent) && parent.isDir);
            // A wait after a renewal or for a parent is counted on the wait limit, any other
            // return on the turn limit. A true result means the limit has been reached.
            if (renewed || orphan ? policy.CountWait(nTaskId) : policy.CountTurn(nTaskId))
                giveUp(e, renewed || orphan ? TransferRetryPolicy::kDefaultMaxTurns : policy.MaxTurns());
        } else if (settle(nTaskId)) {
            waiting.remove(nTaskId);
        }
        if (waiting.isEmpty())
            loop.quit();
    };
    // The sweep catches whatever ends without a signal; the progress lines
    // are redrawn here only, not once per finished file.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        check();
        if (!waiting.isEmpty() && !m_options.quiet)
            progress.Refresh();
    });
    // The connection is queued with the loop as context, so the slot runs on this thread inside
    // the loop, whichever thread sends the signal.
    QObject::connect(manager, &QKLWorkingThreadMgr::SigTaskEnded, &loop, ended, Qt::QueuedConnection);
    tick.start();
    // The call is queued, so the manager takes up due tasks from the event loop instead of inside
    // this call.
    QMetaObject::invokeMethod(manager, "DueTask", Qt::QueuedConnection);
    // Run before exec, because quit on a loop that is not running yet has no effect: with no ids,
    // or all already settled, the loop is never entered.
    check();
    if (!waiting.isEmpty())
        loop.exec();
    if (!m_options.quiet)
        progress.Clear();
    // The returned count includes entries dropped under a given-up folder.
    return failed;
}

void KeldoCli::Summary()
{
    // The counts add up over every WaitForTasks of the run. Skipped files are those found with the
    // same size and hash at the target.
    QString line = tr("%1 transferred, %2 skipped").arg(m_transferred).arg(m_skipped);
    if (m_failedFiles)
        line += tr(", %1 failed").arg(m_failedFiles);
    out(line);
}

int KeldoCli::Put(const QStringList& args)
{
    if (args.size() < 2)
        return Fail(tr("usage: keldo put LOCAL... REMOTE_FOLDER"), 2);
    const QStringList sources = args.mid(0, args.size() - 1);
    // Every local source is checked before anything is queued, so one missing source means nothing
    // is uploaded.
    for (const QString& local : sources) {
        if (!QFileInfo::exists(local))
            return Fail(tr("no such local file or folder: %1").arg(local));
    }
    FileInfo target;
    if (!Resolve(args.last(), target) || !target.isDir)
        return Missing(tr("no such remote folder: %1").arg(args.last()));
    // What the folder holds already, so that a replaced file leaves the cache
    // and an unchanged one can be skipped.
    if (!ListFolder(target.id))
        return 1;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // The cache path of the target folder, the base for finding existing items by path.
    const QString base = cache.PathOfFolder(target.id);
    QList<int> ids;
    int failed = 0;
    for (const QString& local : sources) {
        // The absolute, cleaned path lets the shown names below be built relative to the source.
        const QString clean = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
        const QFileInfo info(clean);
        // A folder of that name there already: the entries below find their
        // folders in it by path, and what it holds decides what is skipped.
        FileInfo existing;
        // When a folder of the same name exists at the target, its whole subtree is listed, so
        // unchanged files inside it can be skipped.
        if (info.isDir() && cache.FindByPath(base + QLatin1Char('\\') + info.fileName(), existing)
            && existing.isDir) {
            int result = 0;
            if (!cache.LoadSubtree(existing.id, &result)) {
                Fail(tr("cannot list the remote folders: %1").arg(ResultText(result)));
                return 1;
            }
        }
        QStringList queued;
        // Names already in the queue are not queued again and come back in queued; each is
        // reported without counting as a failure.
        const QList<int> added = TaskBuilder::QueueUpload(local, target.id, &queued);
        for (const QString& q : qAsConst(queued))
            Fail(tr("%1 is queued already").arg(q));
        TaskQueue& queue = TaskQueue::instance();
        for (int id : added) {
            TaskEntry e;
            if (!queue.Find(id, e))
                continue;
            const QString name = QFileInfo(e.action.localPath).fileName();
            // For a folder source the shown name is the folder name plus the file's path inside
            // it; for example, source "photos" holding "2020/a.jpg" shows "photos/2020/a.jpg".
            const QString shown = info.isDir()
                ? info.fileName() + QLatin1Char('/') + QDir(clean).relativeFilePath(e.action.localPath)
                : info.fileName();
            // Folder entries are never skipped and are shown by their remote path, since files
            // below them wait on them.
            if (e.action.isFolder) {
                m_shownPaths.insert(id, ShownRemote(e.action.remotePath + QLatin1Char('\\') + name));
                ids.append(id);
                continue;
            }
            FileInfo remote;
            // Unless --force is given, a file whose remote copy at the same path has the same size
            // and hash is taken out of the queue and counted as skipped.
            if (!m_options.force && cache.FindByPath(e.action.remotePath + QLatin1Char('\\') + name, remote)
                && sameContent(e.action.localPath, remote)) {
                TransferControl::CancelUpload(id);
                ++m_skipped;
                continue;
            }
            m_shownPaths.insert(id, shown);
            ids.append(id);
        }
    }
    failed += WaitForTasks(ids);
    Summary();
    return failed ? 1 : 0;
}

int KeldoCli::Get(const QStringList& args)
{
    if (args.size() < 2)
        return Fail(tr("usage: keldo get REMOTE... LOCAL_FOLDER"), 2);
    const QStringList sources = args.mid(0, args.size() - 1);
    const QString target = args.last();
    const QFileInfo targetInfo(target);
    // Several sources need a target that is already a folder; a single source may create one.
    if (sources.size() > 1 && !targetInfo.isDir())
        return Fail(tr("%1 is not a local folder: several sources need an existing folder").arg(target));
    QList<FileInfo> items;
    int failures = 0;
    for (const QString& typed : sources) {
        FileInfo item;
        // The root cannot be downloaded as an item. An unresolved source is counted and the others
        // still run.
        if (!Resolve(typed, item) || item.id == QLatin1String("0")) {
            failures += Missing(tr("no such remote item: %1").arg(typed));
            continue;
        }
        items.append(item);
    }
    // When no source resolved there is nothing to download, and the errors have already been
    // printed.
    if (items.isEmpty())
        return 1;
    QString folder = target;
    // One file to a name that is not a folder: saved under that name, as cp
    // does; a name ending in "/" means a folder still to be made.
    const bool asName = sources.size() == 1 && !items.first().isDir && !targetInfo.isDir()
        && !target.endsWith(QLatin1Char('/'));
    if (asName) {
        folder = targetInfo.absolutePath();
        if (!QFileInfo(folder).isDir())
            return Fail(tr("no such local folder: %1").arg(folder));
        // Only the copy in items is renamed, and the download task is built from that copy.
        items.first().name = targetInfo.fileName();
    } else if (targetInfo.exists() && !targetInfo.isDir()) {
        return Fail(tr("%1 is not a local folder").arg(target));
    } else if (!QDir().mkpath(folder)) {
        return Fail(tr("cannot create the local folder %1").arg(folder));
    }
    const QDir shownBase(folder);
    QList<int> ids;
    TaskQueue& queue = TaskQueue::instance();
    for (const FileInfo& item : qAsConst(items)) {
        // A folder is listed as deep as the download walks.
        int listed = 0;
        // A folder's subtree is loaded before queueing; if the listing fails, that source is
        // skipped and counted as a failure.
        if (item.isDir && !RemoteTreeCache::instance().LoadSubtree(item.id, &listed)) {
            failures += Fail(tr("cannot list the remote folders: %1").arg(ResultText(listed)));
            continue;
        }
        bool ok = true;
        QStringList cycles;
        const QList<int> added = TaskBuilder::QueueDownload(item, folder, false, &ok, &cycles);
        // When folder creation fails the failure is counted, but whatever tasks were queued are
        // still waited for.
        if (!ok)
            failures += Fail(tr("cannot create a local folder for %1").arg(item.name));
        for (const QString& cycle : qAsConst(cycles))
            Fail(tr("%1 is listed inside itself: skipped").arg(ShownRemote(cycle)));
        for (int id : added) {
            TaskEntry e;
            if (!queue.Find(id, e))
                continue;
            const QString local = QDownLoadThread::TargetPath(e.action);
            // Unless --force is given, a local file at the target path with the same size and hash
            // is taken out of the queue and counted as skipped.
            if (!m_options.force && sameContent(local, e.action.file)) {
                TransferControl::CancelDownload(id);
                ++m_skipped;
                continue;
            }
            // The remote name, not the local one made safe: it is what the
            // user knows the file by.
            const QString below = shownBase.relativeFilePath(e.action.localFolder);
            m_shownPaths.insert(id,
                below == QLatin1String(".") ? e.action.file.name
                                            : below + QLatin1Char('/') + e.action.file.name);
            ids.append(id);
        }
    }
    failures += WaitForTasks(ids);
    Summary();
    return failures ? 1 : 0;
}

int KeldoCli::Recycle(const QStringList& args)
{
    const QString sub = args.value(0);
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // "empty" needs no listing, so it runs before the bin is read.
    if (sub == QLatin1String("empty")) {
        const int result = RemoteOps::EmptyRecycle();
        return result == 0 ? 0 : Fail(tr("cannot empty the recycle bin: %1").arg(ResultText(result)));
    }
    if (sub != QLatin1String("ls") && sub != QLatin1String("restore") && sub != QLatin1String("purge"))
        return Fail(tr("usage: keldo recycle ls|restore|purge|empty"), 2);
    // Only the first page, of up to 5000 entries, is read, so ls, restore and purge see only those
    // entries.
    if (!cache.LoadRecyclePage(1, 5000))
        return Fail(tr("cannot read the recycle bin"));
    const ListItemMap items = cache.RecycleItems();
    const QStringList order = cache.RecycleIds();
    if (sub == QLatin1String("ls")) {
        TextTable::Table table;
        table.SetHeader({ tr("ID"), tr("TYPE"), tr("SIZE"), tr("DELETED"), tr("NAME") },
            { TextTable::Table::Left, TextTable::Table::Left, TextTable::Table::Right, TextTable::Table::Left,
                TextTable::Table::Left });
        for (const QString& id : order) {
            const ListItemInfo& e = items.value(id);
            const bool isFolder = e.RecycleIsFolder();
            table.AddRow({ PrintableText(e.RecycleId()), isFolder ? QStringLiteral("d") : QStringLiteral("-"),
                isFolder ? QStringLiteral("-") : sizeText(e.RecycleSize()), timeText(e.RecycleDeleteTime()),
                PrintableText(e.RecycleName()) });
        }
        printTable(table);
        return 0;
    }
    if (args.size() < 2)
        return Fail(tr("usage: keldo recycle %1 ID|NAME...").arg(sub), 2);
    int failures = 0;
    // An argument is matched first as an id and then by exact name. A name shared by several
    // entries is refused, so it never acts on the wrong one.
    for (const QString& wanted : args.mid(1)) {
        QString id;
        if (items.contains(wanted)) {
            id = wanted;
        } else {
            QStringList matches;
            for (const QString& candidate : order) {
                if (items.value(candidate).RecycleName() == wanted)
                    matches.append(candidate);
            }
            if (matches.size() > 1) {
                failures += Fail(tr("%1 names several entries; use an id").arg(wanted));
                continue;
            }
            // With no match, value(0) gives an empty id, which is reported as no such entry below.
            id = matches.value(0);
        }
        if (id.isEmpty()) {
            failures += Fail(tr("no such recycle-bin entry: %1").arg(wanted));
            continue;
        }
        const bool isFolder = items.value(id).RecycleIsFolder();
        const bool restore = sub == QLatin1String("restore");
        const int result = restore ? RemoteOps::Restore(id, isFolder) : RemoteOps::Purge(id, isFolder);
        // On a restore, result 4 means its old folder already holds an item of that name.
        if (result == 4 && restore)
            failures += Fail(tr("cannot restore %1: its folder has an item of that name").arg(wanted));
        else if (result != 0 && restore)
            failures += Fail(tr("cannot restore %1: %2").arg(wanted, ResultText(result)));
        else if (result != 0)
            failures += Fail(tr("cannot purge %1: %2").arg(wanted, ResultText(result)));
    }
    return failures ? 1 : 0;
}

int KeldoCli::Hot(const QStringList& args)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    const QString sub = args.value(0);
    if (sub == QLatin1String("cats")) {
        if (!cache.LoadCategories())
            return Fail(tr("cannot read the categories"));
        const CateMap cates = cache.Categories();
        TextTable::Table table;
        table.SetHeader({ tr("ID"), tr("PARENT"), tr("NAME") },
            { TextTable::Table::Left, TextTable::Table::Left, TextTable::Table::Left });
        for (const CateInfo& c : cates)
            table.AddRow({ PrintableText(c.id), PrintableText(c.parentId), PrintableText(c.name) });
        printTable(table);
        return 0;
    }
    if (sub == QLatin1String("ls")) {
        static const int kPageSize = 50;
        QStringList rest = args.mid(1);
        int page = 1;
        // "--page N" may appear anywhere after "ls"; both words are removed, so the word left is
        // the category.
        const int at = rest.indexOf(QStringLiteral("--page"));
        if (at >= 0) {
            bool ok = false;
            page = rest.value(at + 1).toInt(&ok);
            if (!ok || page < 1)
                return Fail(tr("--page needs a positive number"), 2);
            rest.removeAt(at + 1);
            rest.removeAt(at);
        }
        // Without a category, "0" is passed.
        const QString cate = rest.value(0, QStringLiteral("0"));
        int total = 0;
        if (!cache.LoadHotPage(page, kPageSize, cate, total))
            return Fail(tr("cannot read the hot files"));
        // The page count is rounded up: 120 files give (120 + 49) / 50 = 3 pages, and a negative
        // total counts as 0.
        const int pages = (qMax(total, 0) + kPageSize - 1) / kPageSize;
        const QStringList ids = cache.HotIds();
        // Only pages past the first count as past the end, so an empty category still lists as
        // page 1.
        if (ids.isEmpty() && page > 1 && page > pages)
            return Fail(tr("page %1 is past the end: %n page(s) in all", nullptr, pages).arg(page));
        const ListItemMap items = cache.HotItems();
        TextTable::Table table;
        table.SetHeader({ tr("ID"), tr("SIZE"), tr("COUNT"), tr("NAME") },
            { TextTable::Table::Left, TextTable::Table::Right, TextTable::Table::Right,
                TextTable::Table::Left });
        for (const QString& id : ids) {
            const ListItemInfo& e = items.value(id);
            table.AddRow({ PrintableText(e.HotId()), sizeText(e.HotSize()), PrintableText(e.HotCount()),
                PrintableText(e.HotName()) });
        }
        printTable(table);
        // With no files, pages is 0, so at least 1 is shown: "page 1 of 1, 0 files in all".
        out(tr("page %1 of %2, %3 files in all").arg(page).arg(qMax(pages, 1)).arg(total));
        return 0;
    }
    if (sub == QLatin1String("save")) {
        if (args.size() < 2)
            return Fail(tr("usage: keldo hot save ID..."), 2);
        int failures = 0;
        for (const QString& id : args.mid(1)) {
            QString fid = id;
            QString name;
            const int result = KLApiClient::instance().SaveFileToMyBox(fid, name);
            // Result 4 ("already there") is not counted as a failure, so saving a file twice
            // succeeds.
            if (result != 0 && result != 4)
                failures += Fail(tr("cannot save %1: %2").arg(id, ResultText(result)));
        }
        return failures ? 1 : 0;
    }
    return Fail(tr("usage: keldo hot cats|ls|save"), 2);
}

int KeldoCli::Share(const QStringList& args)
{
    QStringList rest = args;
    QString email;
    // "--email ADDR" may appear anywhere; both words are removed, and exactly one path must
    // remain.
    const int at = rest.indexOf(QStringLiteral("--email"));
    if (at >= 0) {
        email = rest.value(at + 1);
        if (email.isEmpty())
            return Fail(tr("--email needs an address"), 2);
        rest.removeAt(at + 1);
        rest.removeAt(at);
    }
    if (rest.size() != 1)
        return Fail(tr("usage: keldo share REMOTE [--email ADDR]"), 2);
    FileInfo item;
    // Folders are refused like missing items, because only a file is shared here.
    if (!Resolve(rest.first(), item) || item.isDir)
        return Missing(tr("no such remote file: %1").arg(rest.first()));
    if (!email.isEmpty()) {
        const int result = KLApiClient::instance().EmailShareFile(item.id, email);
        return result == 0 ? 0 : Fail(tr("cannot send the share mail: %1").arg(ResultText(result)));
    }
    QString link;
    const int result = KLApiClient::instance().ShareFile(item.id, link);
    // A zero result with an empty link also fails, since there would be nothing to print.
    if (result != 0 || link.isEmpty())
        return Fail(tr("cannot share %1: %2").arg(rest.first(), ResultText(result)));
    out(link);
    return 0;
}
