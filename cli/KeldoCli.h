#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "FileInfo.h"

// The commands of the `keldo` tool. Each runs synchronously on the main
// thread and returns the process exit status; transfers go through the task
// queue and the working thread manager as the GUI queues them.
class KeldoCli {
    Q_DECLARE_TR_FUNCTIONS(keldo)

public:
    struct Options {
        QString account;
        bool passwordStdin = false;
        bool plainAccount = false;
        QString deployFile;
        int retries = 2;
        int listings = 0; // folders listed at once by tree and get of a folder; 0: the default
        bool quiet = false;
        bool force = false; // transfer files whose copy at the target is the same
    };

    explicit KeldoCli(const Options& options);

    int Run(const QString& qsCommand, const QStringList& args);
    static QString Usage();
    // A result code of the service (or of a transfer) in words.
    static QString ResultText(int nResult);
    // A remote path of the cache ("\A\b", empty for the root) as the
    // command line writes it ("/A/b", "/").
    static QString ShownRemote(const QString& qsCachePath);
    // Ends the tool on SIGINT, SIGTERM or SIGHUP with 128 + the signal, after
    // removing the temporary files of its downloads. Call first thing in
    // main, before any thread starts.
    static void WatchInterrupts();

private:
    int Login(bool bRemember);
    int Logout();
    int Ls(const QStringList& args);
    int Tree();
    int Quota();
    int Mkdir(const QStringList& args);
    int Mv(const QStringList& args);
    int Rename(const QStringList& args);
    int Rm(const QStringList& args);
    int Put(const QStringList& args);
    int Get(const QStringList& args);
    int Recycle(const QStringList& args);
    int Hot(const QStringList& args);
    int Share(const QStringList& args);

    bool SignIn();
    bool LoadTree();
    // Remote path as typed ("/A/b", "\A\b", "A/b", "/" for the root) to the
    // cache's form ("\A\b", empty for the root).
    static QString NormalizeRemote(const QString& qsPath);
    // The item at a remote path; the root is a folder with id "0".
    bool Resolve(const QString& qsPath, FileInfo& info);
    // Lists one folder's own entries into the cache (error reported).
    bool ListFolder(const QString& qsFolderId);
    // 1, with the message unless a failed listing was reported already.
    int Missing(const QString& qsMessage);
    // Runs the manager until every given entry has left the queue or failed
    // for good. Returns the number of entries that failed.
    int WaitForTasks(const QList<int>& ids);

    // The one line that ends put and get: files transferred, skipped and
    // failed.
    void Summary();

    static int Fail(const QString& qsMessage, int nCode = 1);

    Options m_options;
    bool m_listFailed = false;
    int m_transferred = 0;
    int m_skipped = 0;
    int m_failedFiles = 0;
    // Queue entry -> the path its progress and messages show, relative to
    // what was named on the command line.
    QHash<int, QString> m_shownPaths;
};
