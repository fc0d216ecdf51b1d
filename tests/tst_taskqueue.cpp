/*
 * Checks TaskQueue's bookkeeping: the ids Add hands out, which entries get rows in the shared
 * TransferListStore, and the order in which TakeNextUpload and TakeNextDownload hand out pending
 * entries. It also checks that HasUpload and HasDownload stay right across every kind of removal,
 * how TransferRetryPolicy counts retries and turns for each entry, and how
 * TaskBuilder::QueueUpload cleans a typed folder path. Some tests use their own TaskQueue, others
 * TaskQueue::instance(), and those remove their ids at the end. init clears the store before each
 * test, since even a local queue writes rows into it.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TransferControl.h"
#include "TransferListStore.h"

// The queue's bookkeeping on its own; the manager and the tasks running
// against the local service are in tst_engine.
class TestTaskQueue : public QObject {
    Q_OBJECT

    static ActionInfo action(
        int kind, const QString& name, bool folder = false, const QString& id = QString())
    {
        // The name serves as both local path and remote file name. Files get length "12", so a
        // row's sizeText can be checked, and folders get none.
        ActionInfo a;
        a.kind = kind;
        a.isFolder = folder;
        a.localPath = name;
        a.file.name = name;
        a.file.id = id;
        a.file.isDir = folder;
        a.file.length = folder ? QString() : QString("12");
        return a;
    }

private slots:
    // Rows left by an earlier test would otherwise change the counts below.
    void init() { TransferListStore::instance().ClearAll(); }

    void idsCountFromZeroAndAreNeverReused()
    {
        TaskQueue q;
        // Ids start at 0 in each new queue.
        QCOMPARE(q.Add(action(ActionInfo::Upload, "/a")), 0);
        QCOMPARE(q.Add(action(ActionInfo::Download, "b", false, "9")), 1);
        QVERIFY(q.Remove(0));
        QVERIFY(q.Remove(1));
        // A second removal of the same id fails.
        QVERIFY(!q.Remove(1));
        // Ids 0 and 1 are gone, yet the next id is 2: freed ids are not handed out again.
        QCOMPARE(q.Add(action(ActionInfo::Move, "c")), 2);
    }

    void rowsFollowTheKind_data()
    {
        // Only a file upload and a download get a store row; a folder upload and a move get none.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("uploadRows");
        QTest::addColumn<int>("downloadRows");
        QTest::newRow("file upload") << int(ActionInfo::Upload) << false << 1 << 0;
        QTest::newRow("folder upload") << int(ActionInfo::Upload) << true << 0 << 0;
        QTest::newRow("download") << int(ActionInfo::Download) << false << 0 << 1;
        QTest::newRow("move") << int(ActionInfo::Move) << true << 0 << 0;
    }
    void rowsFollowTheKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, folder);
        QFETCH(int, uploadRows);
        QFETCH(int, downloadRows);
        TaskQueue q;
        // Remote id "42" and name "/x/name" are what the row checks below expect.
        const int id = q.Add(action(kind, "/x/name", folder, "42"));
        TransferMap up, down;
        TransferListStore::instance().CopyUploads(up);
        TransferListStore::instance().CopyDownloads(down);
        QCOMPARE(up.size(), uploadRows);
        QCOMPARE(down.size(), downloadRows);
        // Picks the table that should hold the row; for a folder upload or a move both are empty
        // and the row checks are skipped.
        const TransferMap& rows = uploadRows ? up : down;
        if (!rows.isEmpty()) {
            const TransferRecord r = rows.first();
            // A row's id is the task id as text.
            QCOMPARE(r.id, QString::number(id));
            QCOMPARE(r.name, QString("/x/name"));
            QCOMPARE(r.sizeText, QString("12"));
            QCOMPARE(r.kind, kind);
        }
        // Each entry lands in exactly one of the queue's lists, and only an Upload lands in
        // Uploads, so a move is listed with the downloads.
        QCOMPARE(q.Uploads().size() + q.Downloads().size(), 1);
        QCOMPARE(q.Uploads().size(), kind == ActionInfo::Upload ? 1 : 0);
    }

    void failedEntriesWaitForRetry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("failState");
        QTest::newRow("upload") << int(ActionInfo::Upload) << int(TaskEntry::UploadFailed);
        QTest::newRow("download") << int(ActionInfo::Download) << int(TaskEntry::DownloadFailed);
    }
    void failedEntriesWaitForRetry()
    {
        QFETCH(int, kind);
        QFETCH(int, failState);
        TaskQueue q;
        // Takes from the side that matches the row's kind.
        auto take = [&](TaskEntry& e) {
            return kind == ActionInfo::Upload ? q.TakeNextUpload(e) : q.TakeNextDownload(e);
        };
        const int first = q.Add(action(kind, "one", false, "1"));
        const int second = q.Add(action(kind, "two", false, "2"));
        TaskEntry e;
        QVERIFY(take(e));
        QCOMPARE(e.taskId, first);
        // Taking an entry marks it Running, so it is not handed out twice.
        QCOMPARE(e.state, int(TaskEntry::Running));
        // A failed entry stays in the queue but is not taken until it is made pending again.
        QVERIFY(q.SetState(first, failState));
        QVERIFY(take(e));
        QCOMPARE(e.taskId, second);
        QVERIFY(!take(e)); // one failed, one running: nothing to take
        // Back to Pending, the first entry is taken again.
        QVERIFY(q.SetState(first, TaskEntry::Pending));
        QVERIFY(take(e));
        QCOMPARE(e.taskId, first);
        // An unknown id changes nothing and reports false.
        QVERIFY(!q.SetState(999, 0));
    }

    void requeueGoesToTheEnd()
    {
        TaskQueue q;
        const int a = q.Add(action(ActionInfo::Upload, "a"));
        const int b = q.Add(action(ActionInfo::Upload, "b"));
        TaskEntry e;
        QVERIFY(q.TakeNextUpload(e));
        // The taken entry goes behind b, so the next two takes give b, then a.
        QVERIFY(q.Requeue(a));
        QVERIFY(q.TakeNextUpload(e));
        QCOMPARE(e.taskId, b);
        QVERIFY(q.TakeNextUpload(e));
        QCOMPARE(e.taskId, a);
        QVERIFY(!q.Requeue(12345));
    }

    void removeAllDownloadsKeepsMoves()
    {
        TaskQueue q;
        q.Add(action(ActionInfo::Download, "d1", false, "1"));
        const int move = q.Add(action(ActionInfo::Move, "m", true, "2"));
        q.Add(action(ActionInfo::Download, "d2", false, "3"));
        q.Add(action(ActionInfo::Upload, "u"));
        // The move sits among the downloads yet survives; the upload is untouched.
        q.RemoveAllDownloads();
        const QList<TaskEntry> left = q.Downloads();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().taskId, move);
        QCOMPARE(q.Uploads().size(), 1);
        q.RemoveAllUploads();
        QVERIFY(q.Uploads().isEmpty());
        // Removing all uploads leaves the move as well.
        QCOMPARE(q.Downloads().size(), 1);
    }

    void duplicatesAreVisible()
    {
        TaskQueue q;
        q.Add(action(ActionInfo::Upload, "/home/u/a.txt"));
        q.Add(action(ActionInfo::Download, "b.txt", false, "77"));
        q.Add(action(ActionInfo::Move, "m", false, "88"));
        // HasUpload looks up by local path, HasDownload by remote file id.
        QVERIFY(q.HasUpload("/home/u/a.txt"));
        QVERIFY(!q.HasUpload("/home/u/b.txt"));
        QVERIFY(q.HasDownload("77"));
        QVERIFY(!q.HasDownload("88")); // a move is not a download
    }

    // The look-ups are kept beside the lists: every way out of the queue
    // must be seen by them, and a duplicate keeps its twin visible.
    void lookUpsFollowEveryRemoval_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("uploadLeft");
        QTest::addColumn<bool>("downloadLeft");
        QTest::newRow("remove one of two twins") << "one" << true << true;
        QTest::newRow("remove both twins") << "both" << false << false;
        QTest::newRow("remove all uploads") << "allUploads" << false << true;
        QTest::newRow("remove all downloads") << "allDownloads" << true << false;
        QTest::newRow("requeue and fail") << "requeue" << true << true;
    }
    void lookUpsFollowEveryRemoval()
    {
        QFETCH(QString, how);
        QFETCH(bool, uploadLeft);
        QFETCH(bool, downloadLeft);
        TaskQueue q;
        const int up1 = q.Add(action(ActionInfo::Upload, "/h/a.txt"));
        const int up2 = q.Add(action(ActionInfo::Upload, "/h/a.txt"));
        const int down1 = q.Add(action(ActionInfo::Download, "b", false, "5"));
        const int down2 = q.Add(action(ActionInfo::Download, "b", false, "5"));
        // Each side keeps one twin, so both look-ups must still answer true.
        if (how == "one") {
            q.Remove(up1);
            q.Remove(down2);
        } else if (how == "both") {
            q.Remove(up1);
            q.Remove(up2);
            q.Remove(down1);
            q.Remove(down2);
        } else if (how == "allUploads") {
            // Only the upload look-up is cleared; the download twins remain.
            q.RemoveAllUploads();
        } else if (how == "allDownloads") {
            q.RemoveAllDownloads();
        } else {
            // Requeue and a failed state keep both entries in the queue, so both look-ups stay
            // true.
            q.Requeue(up1);
            q.SetState(down1, TaskEntry::DownloadFailed);
        }
        QCOMPARE(q.HasUpload("/h/a.txt"), uploadLeft);
        QCOMPARE(q.HasDownload("5"), downloadLeft);
        // Re-adding after a removal is seen again.
        q.Add(action(ActionInfo::Upload, "/h/a.txt"));
        QVERIFY(q.HasUpload("/h/a.txt"));
    }

    void retryPolicyCountsRetriesPerEntry_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
    }
    void retryPolicyCountsRetriesPerEntry()
    {
        QFETCH(int, retries);
        // RetryFailed is given only an id and changes the entry in TaskQueue::instance(), so the
        // test uses that queue and removes a and b at the end.
        TaskQueue& q = TaskQueue::instance();
        const int a = q.Add(action(ActionInfo::Upload, "/r/a.txt"));
        const int b = q.Add(action(ActionInfo::Download, "b", false, "6"));
        // With a limit of n, each entry may be retried n times.
        TransferRetryPolicy policy(retries);
        // Runs limit + 1 rounds: with 2, rounds 0 and 1 retry and round 2 is refused.
        for (int round = 0; round <= retries; ++round) {
            q.SetState(a, TaskEntry::UploadFailed);
            // The store row is marked failed as well, so the test can see a retry reset it to
            // Normal.
            TransferListStore::instance().SetUploadState(QString::number(a), TransferListStore::UploadFailed);
            q.SetState(b, TaskEntry::DownloadFailed);
            const bool retried = policy.RetryFailed(a);
            QCOMPARE(retried, round < retries);
            TaskEntry e;
            QVERIFY(q.Find(a, e));
            // A retried entry is Pending again; a refused one stays UploadFailed.
            QCOMPARE(e.state, retried ? int(TaskEntry::Pending) : int(TaskEntry::UploadFailed));
            TransferMap rows;
            TransferListStore::instance().CopyUploads(rows);
            QCOMPARE(rows.value(QString::number(a)).state,
                retried ? int(TransferListStore::Normal) : int(TransferListStore::UploadFailed));
            // Another entry's failures draw on its own count.
            QVERIFY(q.Find(b, e));
            QCOMPARE(e.state, int(TaskEntry::DownloadFailed));
        }
        // b had no retries counted against it, so it gets one whenever the limit is above 0.
        QCOMPARE(policy.RetryFailed(b), retries > 0);
        q.Remove(a);
        q.Remove(b);
        // Once the entry is removed, TransferControl::Retry reports false.
        QVERIFY(!TransferControl::Retry(a)); // gone: nothing to retry
    }

    // However the folder is typed, it is queued under its own name and what
    // it holds goes beneath that name.
    void uploadPathsAreCleaned_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("cwd");
        // Each row's typed path, read from its starting folder, names tmp/photos; for example,
        // "../photos" from "other".
        QTest::newRow("trailing slash") << "photos/"
                                        << "";
        QTest::newRow("dot") << "."
                             << "photos";
        QTest::newRow("dot slash") << "./"
                                   << "photos";
        QTest::newRow("parent step") << "../photos"
                                     << "other";
        QTest::newRow("inner dots") << "other/../photos//"
                                    << "";
    }
    void uploadPathsAreCleaned()
    {
        QFETCH(QString, typed);
        QFETCH(QString, cwd);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath("photos"));
        QVERIFY(QDir(tmp.path()).mkpath("other"));
        QFile file(tmp.filePath("photos/a.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpg");
        file.close();
        const QString before = QDir::currentPath();
        // QueueUpload reads the typed path against the current folder. The old folder is restored
        // before any check, so a failing check does not leave the process inside the temporary
        // folder, which is deleted on return.
        QVERIFY(QDir::setCurrent(cwd.isEmpty() ? tmp.path() : tmp.filePath(cwd)));
        const QList<int> ids = TaskBuilder::QueueUpload(typed, "0");
        QDir::setCurrent(before);
        TaskQueue& q = TaskQueue::instance();
        // Two ids: the folder first, then its one file a.jpg.
        QCOMPARE(ids.size(), 2);
        TaskEntry folder, inside;
        QVERIFY(q.Find(ids.at(0), folder));
        QVERIFY(q.Find(ids.at(1), inside));
        // canonicalPath resolves links in the temporary path, so both sides are compared as real
        // paths.
        const QString clean = QDir(tmp.path()).canonicalPath() + "/photos";
        QCOMPARE(QDir(folder.action.localPath).canonicalPath(), clean);
        QVERIFY(!folder.action.localPath.endsWith('/'));
        QVERIFY(!folder.action.localPath.endsWith('.'));
        // The file goes beneath the folder's own name in the remote root: "\photos", even for
        // "other/../photos//".
        QCOMPARE(inside.action.remotePath, QString("\\photos"));
        for (int id : ids)
            q.Remove(id);
        TransferListStore::instance().ClearAll();
    }

    void givingUpAFolderDropsWhatWaitsBeneath()
    {
        TaskQueue& q = TaskQueue::instance();
        ActionInfo folder = action(ActionInfo::Upload, "/l/photos/", true);
        folder.remotePath = "\\up";
        const int folderId = q.Add(folder);
        ActionInfo inside = action(ActionInfo::Upload, "/l/photos/a.jpg");
        inside.remotePath = "\\up\\photos";
        const int insideId = q.Add(inside);
        ActionInfo deeper = action(ActionInfo::Upload, "/l/photos/2024/b.jpg");
        deeper.remotePath = "\\up\\photos\\2024";
        const int deeperId = q.Add(deeper);
        // A sibling whose name only starts the same stays.
        ActionInfo sibling = action(ActionInfo::Upload, "/l/photos-old/c.jpg");
        sibling.remotePath = "\\up\\photos-old";
        const int siblingId = q.Add(sibling);

        // No retries. CountTurn returns false twice for the folder and true on its third turn.
        TransferRetryPolicy policy(0, 3);
        QVERIFY(!policy.CountTurn(folderId));
        QVERIFY(!policy.CountTurn(folderId));
        QVERIFY(policy.CountTurn(folderId));
        TaskEntry e;
        QVERIFY(q.Find(folderId, e));
        // GiveUp removes the folder entry and returns the ids of the entries below its remote
        // path; the folder's own id is not among them.
        QList<int> dropped = TransferRetryPolicy::GiveUp(e);
        std::sort(dropped.begin(), dropped.end());
        QCOMPARE(dropped, (QList<int> { insideId, deeperId }));
        QVERIFY(!q.Find(folderId, e));
        QVERIFY(!q.Find(insideId, e));
        QVERIFY(q.Find(siblingId, e));
        TransferMap rows;
        TransferListStore::instance().CopyUploads(rows);
        // Only the sibling's row is left: the folder upload had no row, and the dropped files'
        // rows are gone.
        QCOMPARE(rows.keys(), QStringList { QString::number(siblingId) });
        q.Remove(siblingId);
    }
};

QTEST_GUILESS_MAIN(TestTaskQueue)
#include "tst_taskqueue.moc"
