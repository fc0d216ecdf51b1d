#include "KeldoCli.h"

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
#include "QKLWorkingThreadMgr.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TransferControl.h"
#include "TransferProgress.h"

namespace {

// Lines carry names and other text from the service: no control character
// of theirs reaches the terminal.
void out(const QString& line)
{
    std::fprintf(stdout, "%s\n", PrintableText(line).toLocal8Bit().constData());
}

#ifndef Q_OS_WIN
// The terminal's settings while a password is read without echo, for an
// interrupt to put back.
termios g_savedTerminal {};
std::atomic<bool> g_echoOff { false };
#endif

QString readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return QString();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.c_str(), int(line.size()));
}

// Reads a password from the terminal with echo off.
QString readPasswordNoEcho(const QString& qsPrompt)
{
    std::fprintf(stderr, "%s", qsPrompt.toLocal8Bit().constData());
    std::fflush(stderr);
#ifndef Q_OS_WIN
    termios old {};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        g_savedTerminal = old;
        g_echoOff.store(true);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const QString pw = readLine();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        g_echoOff.store(false);
    }
#else
    const QString pw = readLine();
#endif
    std::fprintf(stderr, "\n");
    return pw;
}

QString timeText(const QString& qsSeconds)
{
    bool ok = false;
    const qint64 s = qsSeconds.toLongLong(&ok);
    if (!ok)
        return QStringLiteral("-               ");
    return QDateTime::fromSecsSinceEpoch(s).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString itemLine(const FileInfo& f)
{
    // All texts in one go: a "%1" inside a name stays as it is.
    return QString("%1 %2  %3  %4")
        .arg(f.isDir ? QStringLiteral("d") : QStringLiteral("-"),
            (f.isDir ? QStringLiteral("-") : f.length).rightJustified(12), timeText(f.ltime), f.name);
}

} // namespace

KeldoCli::KeldoCli(const Options& options)
    : m_options(options)
{
    if (options.listings > 0)
        KLApiClient::SetListingParallelism(options.listings);
}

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
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) { }
        if (g_echoOff.load())
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        // Partial downloads of this run must not stay behind as "*.tmp" files.
        // Nothing else is waited for: a stream lock held by a blocked writer
        // must not keep the tool alive.
        InFlightFiles::RemoveAll();
        _exit(128 + sig);
    }).detach();
#endif
}

QString KeldoCli::Usage()
{
    return QStringLiteral("Usage: keldo [options] COMMAND [arguments]\n"
                          "\n"
                          "Commands:\n"
                          "  login                         sign in and remember the account\n"
                          "  logout                        forget the remembered account\n"
                          "  ls [REMOTE]                   list a remote folder (default: the root)\n"
                          "  tree                          list every remote path\n"
                          "  quota                         used and total space\n"
                          "  mkdir [-p] REMOTE             create a remote folder (-p: with its parents)\n"
                          "  mv REMOTE... REMOTE_FOLDER    move items into a remote folder\n"
                          "  rename REMOTE NEW_NAME        rename a remote item\n"
                          "  rm REMOTE...                  move items to the recycle bin\n"
                          "  put LOCAL... REMOTE_FOLDER    upload files and whole folders\n"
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
                          "  --retries N         retry a failed transfer N times (default 2)\n"
                          "  --listings N        list up to N folders at once when walking a tree\n"
                          "                      (tree, get of a folder; default %1)\n"
                          "  --quiet             no progress output\n"
                          "  --help              this text\n"
                          "\n"
                          "Without --account the remembered account of the client is used.\n"
                          "Remote paths use / or \\ and start at the root (\"/\" is the root).\n"
                          "Exit status: 0 on success, 1 on any failure, 2 on a usage error,\n"
                          "128 + the signal when interrupted (130 for Ctrl-C).\n")
        .arg(KLApiClient::kDefaultListingParallelism);
}

int KeldoCli::Fail(const QString& qsMessage, int nCode)
{
    std::fprintf(stderr, "keldo: %s\n", PrintableText(qsMessage).toLocal8Bit().constData());
    return nCode;
}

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

bool KeldoCli::Resolve(const QString& qsPath, FileInfo& info)
{
    const QString path = NormalizeRemote(qsPath);
    if (path.isEmpty()) {
        info = FileInfo();
        info.id = QStringLiteral("0");
        info.isDir = true;
        info.name = QStringLiteral("我的柯朵");
        return true;
    }
    // Only the folders on the way are listed; a failed listing is reported
    // once, as the whole tree's load reported it.
    int result = 0;
    if (RemoteTreeCache::instance().ResolvePath(path, info, &result))
        return true;
    if (result != 0 && !m_listFailed) {
        m_listFailed = true;
        Fail(QString("cannot list the remote folders (error %1)").arg(result));
    }
    return false;
}

int KeldoCli::Missing(const QString& qsMessage)
{
    return m_listFailed ? 1 : Fail(qsMessage);
}

bool KeldoCli::ListFolder(const QString& qsFolderId)
{
    int result = 0;
    if (RemoteTreeCache::instance().LoadFolder(qsFolderId, &result))
        return true;
    Fail(QString("cannot list the remote folders (error %1)").arg(result));
    return false;
}

bool KeldoCli::SignIn()
{
    DeployConfig& deploy = DeployConfig::instance();
    deploy.loadBesideExecutable();
    if (!m_options.deployFile.isEmpty() && !deploy.loadFile(m_options.deployFile)) {
        Fail(QString("cannot read the deployment file %1").arg(m_options.deployFile));
        return false;
    }
    AppSettings& settings = AppSettings::instance();
    settings.LoadAccount();
    QString name = settings.AccountName();
    QString password = settings.Password();
    if (!m_options.account.isEmpty()) {
        name = m_options.account;
        password = m_options.passwordStdin ? readLine()
                                           : readPasswordNoEcho(QString("Password for %1: ").arg(name));
        settings.SetAccountType(m_options.plainAccount ? 1 : 0);
    } else if (m_options.passwordStdin) {
        Fail(QStringLiteral("--password-stdin needs --account"), 2);
        return false;
    }
    if (name.isEmpty()) {
        Fail(QStringLiteral("no remembered account: run keldo --account NAME login"));
        return false;
    }
    // The password of a re-login after an expired token comes from here.
    settings.SetAccountName(name);
    settings.SetPassword(password);
    const int result = KLApiClient::instance().GetToken(name.toLocal8Bit(), password.toLocal8Bit());
    if (result != 0) {
        Fail(result == KLApiClient::NoReply ? QStringLiteral("无法连接服务器.")
                                            : QStringLiteral("用户名或密码错误."));
        return false;
    }
    settings.SetUserId(QString::fromUtf8(KLApiClient::instance().Uid()));
    RemoteTreeCache::instance().SetAccount(name, password);
    return true;
}

bool KeldoCli::LoadTree()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    cache.Clear();
    int result = 0;
    if (!cache.ReloadAll(&result)) {
        Fail(QString("cannot list the remote folders (error %1)").arg(result));
        return false;
    }
    return true;
}

int KeldoCli::Run(const QString& qsCommand, const QStringList& args)
{
    static const QStringList known { "login", "logout", "ls", "tree", "quota", "mkdir", "mv", "rename", "rm",
        "put", "get", "recycle", "hot", "share" };
    if (!known.contains(qsCommand))
        return Fail(QString("unknown command %1 (see keldo --help)").arg(qsCommand), 2);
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
    if (bRemember)
        AppSettings::instance().SaveAccount();
    out(QString("Signed in as %1").arg(AppSettings::instance().AccountName()));
    return 0;
}

int KeldoCli::Logout()
{
    AppSettings::instance().RemoveAccountFile();
    return 0;
}

int KeldoCli::Ls(const QStringList& args)
{
    if (args.size() > 1)
        return Fail(QStringLiteral("usage: keldo ls [REMOTE]"), 2);
    FileInfo item;
    const QString path = args.value(0);
    if (!Resolve(path, item))
        return Missing(QString("no such remote item: %1").arg(path));
    if (!item.isDir) {
        out(itemLine(item));
        return 0;
    }
    if (!ListFolder(item.id))
        return 1;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    QStringList ids;
    cache.ChildrenOf(item.id, ids);
    QList<FileInfo> rows;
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
    for (const FileInfo& f : qAsConst(rows))
        out(itemLine(f));
    return 0;
}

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
        QList<FileInfo> rows;
        int next = 0;
        QString path;
    };
    QSet<QString> seen { QStringLiteral("0") };
    QVector<Frame> stack;
    stack.append({ sortedChildren(QStringLiteral("0")), 0, QString() });
    while (!stack.isEmpty()) {
        Frame& top = stack.last();
        if (top.next == top.rows.size()) {
            stack.removeLast();
            continue;
        }
        const FileInfo f = top.rows.at(top.next++);
        const QString path = top.path + QLatin1Char('\\') + f.name;
        if (!f.isDir) {
            out(path);
            continue;
        }
        if (seen.contains(f.id)) {
            Fail(QString("%1 is listed inside itself: skipped").arg(path));
            continue;
        }
        seen.insert(f.id);
        out(path + QLatin1Char('\\'));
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
        return Fail(QString("cannot read the quota (error %1)").arg(result));
    out(QString("%1 / %2 (%3 / %4 bytes)")
            .arg(TransferProgress::HumanBytes(double(used)), TransferProgress::HumanBytes(double(total)))
            .arg(used)
            .arg(total));
    return 0;
}

int KeldoCli::Mkdir(const QStringList& args)
{
    QStringList paths = args;
    const bool parents = paths.removeAll(QStringLiteral("-p")) > 0;
    if (paths.isEmpty())
        return Fail(QStringLiteral("usage: keldo mkdir [-p] REMOTE..."), 2);
    int failures = 0;
    for (const QString& typed : qAsConst(paths)) {
        const QString path = NormalizeRemote(typed);
        const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) {
            failures += Fail(QStringLiteral("the root exists already"));
            continue;
        }
        FileInfo parent;
        Resolve(QString(), parent);
        QString sofar;
        bool ok = true;
        for (int i = 0; i < parts.size() && ok; ++i) {
            sofar += QLatin1Char('\\') + parts.at(i);
            FileInfo existing;
            if (Resolve(sofar, existing)) {
                if (i == parts.size() - 1 && !parents) {
                    failures += Fail(QString("%1 exists already").arg(typed));
                    ok = false;
                } else if (!existing.isDir) {
                    failures += Fail(QString("%1 is a file").arg(sofar));
                    ok = false;
                }
                parent = existing;
                continue;
            }
            if (m_listFailed)
                return 1;
            if (i < parts.size() - 1 && !parents) {
                failures += Fail(QString("no such remote folder: %1").arg(sofar));
                ok = false;
                break;
            }
            FileInfo created;
            const int result = RemoteOps::CreateFolder(parts.at(i), parent.id, created);
            if (result != 0) {
                failures += Fail(QString("cannot create %2 (error %1)").arg(result).arg(sofar));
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
        return Fail(QStringLiteral("usage: keldo mv REMOTE... REMOTE_FOLDER"), 2);
    FileInfo target;
    if (!Resolve(args.last(), target) || !target.isDir)
        return Missing(QString("no such remote folder: %1").arg(args.last()));
    int failures = 0;
    for (const QString& typed : args.mid(0, args.size() - 1)) {
        FileInfo item;
        if (!Resolve(typed, item) || item.id == QLatin1String("0")) {
            failures += Missing(QString("no such remote item: %1").arg(typed));
            continue;
        }
        FileInfo moved;
        const int result = RemoteOps::Move(item, target.id, moved);
        if (result == 6)
            failures += Fail(QStringLiteral("目标文件夹已经有同名文件!"));
        else if (result != 0)
            failures += Fail(QString("cannot move %2 (error %1)").arg(result).arg(typed));
    }
    return failures ? 1 : 0;
}

int KeldoCli::Rename(const QStringList& args)
{
    if (args.size() != 2)
        return Fail(QStringLiteral("usage: keldo rename REMOTE NEW_NAME"), 2);
    if (args.at(1).contains(QLatin1Char('/')) || args.at(1).contains(QLatin1Char('\\'))
        || args.at(1).isEmpty())
        return Fail(QStringLiteral("a new name has no / or \\ in it"), 2);
    FileInfo item;
    if (!Resolve(args.at(0), item) || item.id == QLatin1String("0"))
        return Missing(QString("no such remote item: %1").arg(args.at(0)));
    const int result = RemoteOps::Rename(item, args.at(1));
    if (result != 0)
        return Fail(QString("cannot rename %2 (error %1)").arg(result).arg(args.at(0)));
    return 0;
}

int KeldoCli::Rm(const QStringList& args)
{
    if (args.isEmpty())
        return Fail(QStringLiteral("usage: keldo rm REMOTE..."), 2);
    int failures = 0;
    for (const QString& typed : args) {
        FileInfo item;
        if (!Resolve(typed, item) || item.id == QLatin1String("0")) {
            failures += Missing(QString("no such remote item: %1").arg(typed));
            continue;
        }
        const int result = RemoteOps::Delete(item);
        if (result != 0)
            failures += Fail(QString("cannot delete %2 (error %1)").arg(result).arg(typed));
    }
    return failures ? 1 : 0;
}

int KeldoCli::WaitForTasks(const QList<int>& ids)
{
    QKLWorkingThreadMgr* manager = QKLWorkingThreadMgr::instance();
    TaskQueue& queue = TaskQueue::instance();
    TransferProgress progress(stderr);
    if (!m_options.quiet) {
        for (int id : ids) {
            TaskEntry e;
            if (queue.Find(id, e) && !e.action.isFolder)
                progress.Track(id, e.action.localPath, e.action.file.length.toLongLong(), e.action.kind);
        }
    }
    QSet<int> waiting(ids.begin(), ids.end());
    TransferRetryPolicy policy(m_options.retries);
    int failed = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(200);
    // Whether the task is over, counting and reporting it when it is. A
    // look-up by id: ending one task costs the same with ten or ten
    // thousand queued.
    auto settle = [&](int nTaskId) {
        int state = 0;
        if (!queue.StateOf(nTaskId, state)) {
            if (!m_options.quiet)
                progress.Finished(nTaskId, true);
            return true;
        }
        if ((state != TaskEntry::UploadFailed && state != TaskEntry::DownloadFailed)
            || policy.RetryFailed(nTaskId))
            return false;
        TaskEntry e;
        queue.Find(nTaskId, e);
        if (!m_options.quiet)
            progress.Finished(nTaskId, false);
        Fail(QString("%1 of %2 failed")
                 .arg(e.action.kind == 0 ? QLatin1String("upload") : QLatin1String("download"))
                 .arg(e.action.localPath));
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
    auto giveUp = [&](const TaskEntry& e) {
        Fail(QString("gave up %2 after %1 attempts").arg(policy.MaxTurns()).arg(e.action.localPath));
        waiting.remove(e.taskId);
        ++failed;
        int dropped = 0;
        for (int id : TransferRetryPolicy::GiveUp(e)) {
            if (waiting.remove(id))
                ++dropped;
        }
        if (dropped)
            Fail(QString("%1 entries under it were not uploaded").arg(dropped));
        failed += dropped;
    };
    auto ended = [&](int nTaskId, int) {
        if (!waiting.contains(nTaskId))
            return;
        TaskEntry e;
        if (queue.Find(nTaskId, e) && e.state == TaskEntry::Pending && policy.CountTurn(nTaskId))
            giveUp(e);
        else if (settle(nTaskId))
            waiting.remove(nTaskId);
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
    QObject::connect(manager, &QKLWorkingThreadMgr::SigTaskEnded, &loop, ended, Qt::QueuedConnection);
    tick.start();
    QMetaObject::invokeMethod(manager, "DueTask", Qt::QueuedConnection);
    check();
    if (!waiting.isEmpty())
        loop.exec();
    if (!m_options.quiet)
        progress.Clear();
    return failed;
}

int KeldoCli::Put(const QStringList& args)
{
    if (args.size() < 2)
        return Fail(QStringLiteral("usage: keldo put LOCAL... REMOTE_FOLDER"), 2);
    for (const QString& local : args.mid(0, args.size() - 1)) {
        if (!QFileInfo::exists(local))
            return Fail(QString("no such local file or folder: %1").arg(local));
    }
    FileInfo target;
    if (!Resolve(args.last(), target) || !target.isDir)
        return Missing(QString("no such remote folder: %1").arg(args.last()));
    // What the folder holds already, so that a replaced file leaves the cache.
    if (!ListFolder(target.id))
        return 1;
    QList<int> ids;
    for (const QString& local : args.mid(0, args.size() - 1)) {
        QStringList skipped;
        ids += TaskBuilder::QueueUpload(local, target.id, &skipped);
        for (const QString& s : qAsConst(skipped))
            Fail(QString("文件已经在上传列表中: %1").arg(s));
    }
    return WaitForTasks(ids) ? 1 : 0;
}

int KeldoCli::Get(const QStringList& args)
{
    if (args.size() < 2)
        return Fail(QStringLiteral("usage: keldo get REMOTE... LOCAL_FOLDER"), 2);
    const QString folder = args.last();
    if (!QDir().mkpath(folder))
        return Fail(QString("cannot create the local folder %1").arg(folder));
    QList<int> ids;
    int failures = 0;
    for (const QString& typed : args.mid(0, args.size() - 1)) {
        FileInfo item;
        if (!Resolve(typed, item) || item.id == QLatin1String("0")) {
            failures += Missing(QString("no such remote item: %1").arg(typed));
            continue;
        }
        // A folder is listed as deep as the download walks.
        int listed = 0;
        if (item.isDir && !RemoteTreeCache::instance().LoadSubtree(item.id, &listed)) {
            failures += Fail(QString("cannot list the remote folders (error %1)").arg(listed));
            continue;
        }
        bool ok = true;
        QStringList cycles;
        ids += TaskBuilder::QueueDownload(item, folder, false, &ok, &cycles);
        if (!ok)
            failures += Fail(QString("cannot create a local folder for %1").arg(typed));
        for (const QString& cycle : qAsConst(cycles))
            Fail(QString("%1 is listed inside itself: skipped").arg(cycle));
    }
    failures += WaitForTasks(ids);
    return failures ? 1 : 0;
}

int KeldoCli::Recycle(const QStringList& args)
{
    const QString sub = args.value(0);
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    if (sub == QLatin1String("empty")) {
        const int result = RemoteOps::EmptyRecycle();
        return result == 0 ? 0 : Fail(QString("cannot empty the recycle bin (error %1)").arg(result));
    }
    if (sub != QLatin1String("ls") && sub != QLatin1String("restore") && sub != QLatin1String("purge"))
        return Fail(QStringLiteral("usage: keldo recycle ls|restore|purge|empty"), 2);
    if (!cache.LoadRecyclePage(1, 5000))
        return Fail(QStringLiteral("cannot read the recycle bin"));
    const ListItemMap items = cache.RecycleItems();
    const QStringList order = cache.RecycleIds();
    if (sub == QLatin1String("ls")) {
        for (const QString& id : order) {
            const ListItemInfo& e = items.value(id);
            const bool folder = e.RecycleIsFolder();
            out(QString("%1  %2 %3  %4  %5")
                    .arg(e.RecycleId().leftJustified(8), folder ? QStringLiteral("d") : QStringLiteral("-"),
                        (folder ? QStringLiteral("-") : e.RecycleSize()).rightJustified(12),
                        timeText(e.RecycleDeleteTime()), e.RecycleName()));
        }
        return 0;
    }
    if (args.size() < 2)
        return Fail(QString("usage: keldo recycle %1 ID|NAME...").arg(sub), 2);
    int failures = 0;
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
                failures += Fail(QString("%1 names several entries; use an id").arg(wanted));
                continue;
            }
            id = matches.value(0);
        }
        if (id.isEmpty()) {
            failures += Fail(QString("no such recycle-bin entry: %1").arg(wanted));
            continue;
        }
        const bool folder = items.value(id).RecycleIsFolder();
        const int result
            = sub == QLatin1String("restore") ? RemoteOps::Restore(id, folder) : RemoteOps::Purge(id, folder);
        if (result == 4)
            failures += Fail(QStringLiteral("文件还原失败,柯朵中已存在相同文件名文件."));
        else if (result != 0)
            failures += Fail(QString("cannot %2 %3 (error %1)").arg(result).arg(sub, wanted));
    }
    return failures ? 1 : 0;
}

int KeldoCli::Hot(const QStringList& args)
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    const QString sub = args.value(0);
    if (sub == QLatin1String("cats")) {
        if (!cache.LoadCategories())
            return Fail(QStringLiteral("cannot read the categories"));
        const CateMap cates = cache.Categories();
        for (const CateInfo& c : cates)
            out(QString("%1  %2  %3").arg(c.id.leftJustified(6), c.parentId.leftJustified(6), c.name));
        return 0;
    }
    if (sub == QLatin1String("ls")) {
        QStringList rest = args.mid(1);
        int page = 1;
        const int at = rest.indexOf(QStringLiteral("--page"));
        if (at >= 0) {
            bool ok = false;
            page = rest.value(at + 1).toInt(&ok);
            if (!ok || page < 1)
                return Fail(QStringLiteral("--page needs a positive number"), 2);
            rest.removeAt(at + 1);
            rest.removeAt(at);
        }
        const QString cate = rest.value(0, QStringLiteral("0"));
        int total = 0;
        if (!cache.LoadHotPage(page, 50, cate, total))
            return Fail(QStringLiteral("cannot read the hot files"));
        const ListItemMap items = cache.HotItems();
        for (const QString& id : cache.HotIds()) {
            const ListItemInfo& e = items.value(id);
            out(QString("%1  %2  %3  %4")
                    .arg(e.HotId().leftJustified(8), e.HotSize().rightJustified(12),
                        e.HotCount().rightJustified(6), e.HotName()));
        }
        out(QString("page %1, %2 files in all").arg(page).arg(total));
        return 0;
    }
    if (sub == QLatin1String("save")) {
        if (args.size() < 2)
            return Fail(QStringLiteral("usage: keldo hot save ID..."), 2);
        int failures = 0;
        for (const QString& id : args.mid(1)) {
            QString fid = id;
            QString name;
            const int result = KLApiClient::instance().SaveFileToMyBox(fid, name);
            if (result != 0 && result != 4)
                failures += Fail(QString("保存失败: %2 (error %1)").arg(result).arg(id));
        }
        return failures ? 1 : 0;
    }
    return Fail(QStringLiteral("usage: keldo hot cats|ls|save"), 2);
}

int KeldoCli::Share(const QStringList& args)
{
    QStringList rest = args;
    QString email;
    const int at = rest.indexOf(QStringLiteral("--email"));
    if (at >= 0) {
        email = rest.value(at + 1);
        if (email.isEmpty())
            return Fail(QStringLiteral("--email needs an address"), 2);
        rest.removeAt(at + 1);
        rest.removeAt(at);
    }
    if (rest.size() != 1)
        return Fail(QStringLiteral("usage: keldo share REMOTE [--email ADDR]"), 2);
    FileInfo item;
    if (!Resolve(rest.first(), item) || item.isDir)
        return Missing(QString("no such remote file: %1").arg(rest.first()));
    if (!email.isEmpty()) {
        const int result = KLApiClient::instance().EmailShareFile(item.id, email);
        return result == 0 ? 0 : Fail(QString("cannot send the share mail (error %1)").arg(result));
    }
    QString link;
    const int result = KLApiClient::instance().ShareFile(item.id, link);
    if (result != 0 || link.isEmpty())
        return Fail(QString("cannot share %1 (error %2)").arg(rest.first()).arg(result));
    out(link);
    return 0;
}
