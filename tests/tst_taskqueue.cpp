#include <QtTest>

#include "TaskQueue.h"
#include "TransferListStore.h"

// The queue's bookkeeping on its own; the manager and the tasks running
// against the local service are in tst_engine.
class TestTaskQueue : public QObject {
    Q_OBJECT

    static ActionInfo action(
        int kind, const QString& name, bool folder = false, const QString& id = QString())
    {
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
    void init() { TransferListStore::instance().ClearAll(); }

    void idsCountFromZeroAndAreNeverReused()
    {
        TaskQueue q;
        QCOMPARE(q.Add(action(ActionInfo::Upload, "/a")), 0);
        QCOMPARE(q.Add(action(ActionInfo::Download, "b", false, "9")), 1);
        QVERIFY(q.Remove(0));
        QVERIFY(q.Remove(1));
        QVERIFY(!q.Remove(1));
        QCOMPARE(q.Add(action(ActionInfo::Move, "c")), 2);
    }

    void rowsFollowTheKind_data()
    {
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
        const int id = q.Add(action(kind, "/x/name", folder, "42"));
        TransferMap up, down;
        TransferListStore::instance().CopyUploads(up);
        TransferListStore::instance().CopyDownloads(down);
        QCOMPARE(up.size(), uploadRows);
        QCOMPARE(down.size(), downloadRows);
        const TransferMap& rows = uploadRows ? up : down;
        if (!rows.isEmpty()) {
            const TransferRecord r = rows.first();
            QCOMPARE(r.id, QString::number(id));
            QCOMPARE(r.name, QString("/x/name"));
            QCOMPARE(r.sizeText, QString("12"));
            QCOMPARE(r.kind, kind);
        }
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
        auto take = [&](TaskEntry& e) {
            return kind == ActionInfo::Upload ? q.TakeNextUpload(e) : q.TakeNextDownload(e);
        };
        const int first = q.Add(action(kind, "one", false, "1"));
        const int second = q.Add(action(kind, "two", false, "2"));
        TaskEntry e;
        QVERIFY(take(e));
        QCOMPARE(e.taskId, first);
        QCOMPARE(e.state, int(TaskEntry::Running));
        QVERIFY(q.SetState(first, failState));
        QVERIFY(take(e));
        QCOMPARE(e.taskId, second);
        QVERIFY(!take(e)); // one failed, one running: nothing to take
        QVERIFY(q.SetState(first, TaskEntry::Pending));
        QVERIFY(take(e));
        QCOMPARE(e.taskId, first);
        QVERIFY(!q.SetState(999, 0));
    }

    void requeueGoesToTheEnd()
    {
        TaskQueue q;
        const int a = q.Add(action(ActionInfo::Upload, "a"));
        const int b = q.Add(action(ActionInfo::Upload, "b"));
        TaskEntry e;
        QVERIFY(q.TakeNextUpload(e));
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
        q.RemoveAllDownloads();
        const QList<TaskEntry> left = q.Downloads();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().taskId, move);
        QCOMPARE(q.Uploads().size(), 1);
        q.RemoveAllUploads();
        QVERIFY(q.Uploads().isEmpty());
        QCOMPARE(q.Downloads().size(), 1);
    }

    void duplicatesAreVisible()
    {
        TaskQueue q;
        q.Add(action(ActionInfo::Upload, "/home/u/a.txt"));
        q.Add(action(ActionInfo::Download, "b.txt", false, "77"));
        q.Add(action(ActionInfo::Move, "m", false, "88"));
        QVERIFY(q.HasUpload("/home/u/a.txt"));
        QVERIFY(!q.HasUpload("/home/u/b.txt"));
        QVERIFY(q.HasDownload("77"));
        QVERIFY(!q.HasDownload("88")); // a move is not a download
    }
};

QTEST_GUILESS_MAIN(TestTaskQueue)
#include "tst_taskqueue.moc"
