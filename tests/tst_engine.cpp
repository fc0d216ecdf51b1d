/*
 * Runs the transfer engine end to end against a local service started by LocalServiceFixture.
 * initTestCase starts the service, points DeployConfig at it through a written INI, logs in and
 * fills the shared RemoteTreeCache. The cache, TaskQueue, KLApiClient and manager are singletons
 * that outlive each slot, so cleanup stops and empties all transfers after every slot. Slots queue
 * work through TaskBuilder, steer the service with injected delays, rate limits, cut connections
 * and replacement replies, and read its call counters. They then poll until the entries leave the
 * queue and compare the service's own listing and the local files by SHA-1.
 */
#include <QCryptographicHash>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "HostilePeer.h"
#include "InFlightFiles.h"
#include "KLApiClient.h"
#include "LocalNames.h"
#include "LocalServiceFixture.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TransferControl.h"
#include "TransferListStore.h"
#include "tst_planned_listings.h"

// The task engine against a real local service: the manager's scheduling
// rules, the upload, download and move tasks, and the cache they keep.
class TestEngine : public QObject {
    Q_OBJECT

    LocalServiceFixture svc;
    QTemporaryDir tmp;
    // Set in initTestCase; the other singletons are bound when the test object is built.
    QKLWorkingThreadMgr* mgr = nullptr;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    TaskQueue& queue = TaskQueue::instance();
    KLApiClient& api = KLApiClient::instance();
    // Counts the folders made by makeRemoteFolder, so that no two calls in a run give the same
    // name.
    int folderSerial = 0;

    // One entry of the service's own listing, with the size as a number; the cache keeps length as
    // text.
    struct Remote {
        QString id;
        QString sha1;
        bool isDir = false;
        qint64 size = 0;
    };

    // Asks the service for the demo user's whole tree, bypassing the client and its cache, and
    // keys each item by its backslash path there. This listing is the reference that the cache and
    // the uploads are compared with.
    QMap<QString, Remote> serviceTree()
    {
        QMap<QString, Remote> out;
        const QJsonArray items = svc.listTree(LocalServiceFixture::demoUser());
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            Remote r;
            r.id = o.value("id").toString();
            r.sha1 = o.value("sha1").toString();
            r.isDir = o.value("is_dir").toBool();
            // Going through QVariant reads the size as a 64-bit integer.
            r.size = o.value("size").toVariant().toLongLong();
            out.insert(o.value("path").toString(), r);
        }
        return out;
    }

    // Lowercase hex SHA-1 of a whole local file, or an empty string if the file cannot be opened.
    static QString sha1Of(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        QCryptographicHash h(QCryptographicHash::Sha1);
        h.addData(&f);
        return QString::fromLatin1(h.result().toHex());
    }

    // Creates the parent folders first. A failed QVERIFY here ends only this helper, not the
    // calling slot.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
    }

    // Deterministic filler: the seed is spread by a multiply, then each byte is the low eight bits
    // of the state after a xorshift step with shifts 13, 17 and 5. The same size and seed give the
    // same bytes.
    static QByteArray randomBytes(qint64 size, quint32 seed)
    {
        QByteArray data(int(size), Qt::Uninitialized);
        quint32 x = seed * 2654435761u + 1;
        for (int i = 0; i < data.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            data[i] = char(x);
        }
        return data;
    }

    // A fresh remote folder under the root, known to the cache.
    FileInfo makeRemoteFolder()
    {
        // The name joins the serial number and the running slot's name, e.g. t3-<slot> for the
        // third call, so folders from different slots do not clash.
        const QString name = QString("t%1-%2").arg(++folderSerial).arg(QTest::currentTestFunction());
        QString id;
        const int r = api.CreateDir(name, QStringLiteral("我的柯朵"), QStringLiteral("0"), id);
        FileInfo f;
        // An empty FileInfo marks failure, which callers can check through its id.
        if (r != 0 || id.isEmpty())
            return f;
        f.id = id;
        f.parentId = "0";
        f.name = name;
        f.isDir = true;
        // The new folder is added to the cache by hand here, so that paths below it can be looked
        // up.
        cache.AddItem(id, "0", f);
        return f;
    }

    bool inQueue(int id)
    {
        TaskEntry e;
        return queue.Find(id, e);
    }
    int stateOf(int id)
    {
        TaskEntry e;
        // Returns -1 when the entry is no longer in the queue.
        return queue.Find(id, e) ? e.state : -1;
    }
    // Every entry has left the queue (success) within the time.
    bool allGone(const QList<int>& ids, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        // Polls every 20 ms with qWait, which keeps the event loop turning, so the manager's
        // timers and queued signals go on while the test waits.
        while (t.elapsed() < timeoutMs) {
            bool any = false;
            for (int id : ids)
                any = any || inQueue(id);
            if (!any)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    int addUpload(const QString& localPath, const FileInfo& folder)
    {
        const QList<int> ids = TaskBuilder::QueueUpload(localPath, folder.id);
        // Returns the first task id for the path, or -1 if nothing was queued; a single file gives
        // one id.
        return ids.value(0, -1);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // The marker keeps a missing file from comparing equal to any expected content, the empty
        // one included.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // A file put straight into the service, as its listing records it.
    FileInfo listedFile(const FileInfo& folder, const QString& name, const QByteArray& content)
    {
        // Adds the file through the fixture's admin command, then lists its folder through
        // KLApiClient, so the returned record carries the id, sha1 and length as the client sees
        // them. A failure in either step gives an empty FileInfo.
        const QString id
            = svc.admin("add_file",
                     { { "user", LocalServiceFixture::demoUser() }, { "pid", folder.id }, { "name", name },
                         { "content_base64", QString::fromLatin1(content.toBase64()) } })
                  .value("id")
                  .toString();
        FileInfoMap items;
        ChildIdMap children;
        if (id.isEmpty() || api.GetDirList(folder.id, items, children) != 0)
            return FileInfo();
        return items.value(id);
    }

    void retry(int id, bool upload)
    {
        // Puts a failed task back the way these tests retry it: the queue entry goes to Pending
        // and its transfer-list row to state 0.
        QVERIFY(queue.SetState(id, TaskEntry::Pending));
        if (upload)
            TransferListStore::instance().SetUploadState(QString::number(id), 0);
        else
            TransferListStore::instance().SetDownloadState(QString::number(id), 0);
    }

private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, so the settings and stores the engine writes
        // stay out of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(tmp.isValid());
        QVERIFY2(svc.start(), qPrintable(svc.lastError()));
        const QString ini = tmp.filePath("KeldoDeploy.ini");
        QVERIFY(svc.writeDeployIni(ini));
        // From here on, client requests go to the hosts the written INI names, those of the local
        // service.
        QVERIFY(DeployConfig::instance().loadFile(ini));
        AppSettings::instance().SetAccountType(0);
        AppSettings::instance().SetAccountName(LocalServiceFixture::demoUser());
        AppSettings::instance().SetPassword(LocalServiceFixture::demoPassword());
        // GetToken returns 0 on success. The slots that expire tokens later check that the client
        // fetches new ones.
        QCOMPARE(api.GetToken(LocalServiceFixture::demoUser().toLocal8Bit(),
                     LocalServiceFixture::demoPassword().toLocal8Bit()),
            0);
        mgr = QKLWorkingThreadMgr::instance();
        // A short interval keeps the waits between queue passes small; failedUploadWaitsForRetry's
        // 500 ms wait spans several of them.
        mgr->SetDueInterval(100);
        cache.Clear();
        // Starts from a full copy of the service's tree, which later slots look up by path.
        QVERIFY(cache.ReloadAll());
    }

    void cleanup()
    {
        // Runs after each slot, whether it passed or failed: faults are cleared first, then
        // running transfers are stopped and queued ones removed.
        svc.clearFaults();
        mgr->StopAllUploads();
        mgr->StopAllDownloads();
        queue.RemoveAllUploads();
        queue.RemoveAllDownloads();
        // Waits until no transfer counts as running and the worker threads are done before
        // clearing the transfer list, so no ending task writes into the next slot's list.
        QTRY_COMPARE(mgr->RunningUploadCount() + mgr->RunningDownloadCount(), 0);
        mgr->waitForDone(30000);
        TransferListStore::instance().ClearAll();
    }

    // The listing talks to the service for as long as it takes; a reader on
    // another thread (the GUI) must get its answer meanwhile, not wait on the
    // cache's lock until the walk ends.
    void readersDoNotWaitForAReload()
    {
        cache.Clear();
        QVERIFY(cache.ReloadAll());
        const int before = cache.ItemCount();
        QVERIFY(before > 10);
        // Holds the first directory listing for 3 s. Counters are reset so that a count above zero
        // means the reload's own request has arrived.
        QVERIFY(svc.injectFault("dir.getlist", QJsonObject { { "count", 1 }, { "delay_ms", 3000 } }));
        QVERIFY(svc.resetCounters());
        QAtomicInt done(0);
        // The reload runs on a plain thread while this thread plays the reader.
        std::thread reload([&] {
            cache.ReloadAll();
            done.storeRelease(1);
        });
        // Once the service holds the walk's first (slowed) request:
        QTRY_VERIFY_WITH_TIMEOUT(svc.counter("dir.getlist") > 0, 5000);
        // done is read right after ItemCount returns; had ItemCount waited for the reload, done
        // would already be 1.
        const int during = cache.ItemCount();
        const bool answeredDuringReload = done.loadAcquire() == 0;
        // Joined before any check, so a failing QVERIFY never leaves the function with the thread
        // still joinable; destroying a joinable std::thread ends the program.
        reload.join();
        svc.clearFaults();
        QVERIFY(answeredDuringReload);
        // The count seen during the reload equals the one before it, so readers do not see an
        // emptied cache while a reload runs.
        QCOMPARE(during, before);
        QCOMPARE(cache.ItemCount(), before);
    }

    void reloadAllMatchesTheService()
    {
        cache.Clear();
        int result = -1;
        // ReloadAll reports its result through the pointer; 0 here, as with GetToken, means
        // success.
        QVERIFY(cache.ReloadAll(&result));
        QCOMPARE(result, 0);
        const QMap<QString, Remote> remote = serviceTree();
        QVERIFY(remote.size() > 10);
        for (auto it = remote.constBegin(); it != remote.constEnd(); ++it) {
            FileInfo f;
            QVERIFY2(cache.FindByPath(it.key(), f), qPrintable(it.key()));
            QCOMPARE(f.id, it->id);
            QCOMPARE(f.isDir, it->isDir);
            if (!it->isDir) {
                QCOMPARE(f.sha1, it->sha1);
                // The cache keeps length as text, so the service's number is turned into a string
                // for the comparison.
                QCOMPARE(f.length, QString::number(it->size));
            }
        }
        FileInfoMap folders;
        cache.AllFolders(folders);
        int remoteFolders = 0;
        for (const Remote& r : remote)
            remoteFolders += r.isDir ? 1 : 0;
        QCOMPARE(folders.size(), remoteFolders);
        FileInfo root;
        // The root id 0 must not become an item, which is why the folder counts can match the
        // service's.
        QVERIFY(!cache.FindById("0", root));
    }

    void uploadsRunOneAfterTheOther()
    {
        const FileInfo folder = makeRemoteFolder();
        QVERIFY(!folder.id.isEmpty());
        writeFile(tmp.filePath("serial/one.txt"), "first");
        writeFile(tmp.filePath("serial/two.txt"), "second");
        QVERIFY(svc.resetCounters());
        // Only the first upload's store call is held, for 1.5 s; the second upload must not start
        // meanwhile.
        QVERIFY(svc.injectFault("store.upload", QJsonObject { { "count", 1 }, { "delay_ms", 1500 } }));
        const int first = addUpload(tmp.filePath("serial/one.txt"), folder);
        const int second = addUpload(tmp.filePath("serial/two.txt"), folder);
        // Ids are handed out one after another.
        QCOMPARE(second, first + 1);
        QTRY_COMPARE(svc.counter("store.upload"), 1);
        // The first is held by the store; the second waits untouched.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(100);
            QCOMPARE(stateOf(first), int(TaskEntry::Running));
            QCOMPARE(stateOf(second), int(TaskEntry::Pending));
            QCOMPARE(mgr->RunningUploadCount(), 1);
        }
        // A single signing call shows that the second upload has not begun at all, not even its
        // signing step.
        QCOMPARE(svc.counter("file.upload_sign"), 1);
        QVERIFY(allGone({ first, second }, 20000));
        const QMap<QString, Remote> remote = serviceTree();
        const QString base = "\\" + folder.name;
        QCOMPARE(remote.value(base + "\\one.txt").sha1, sha1Of(tmp.filePath("serial/one.txt")));
        QCOMPARE(remote.value(base + "\\two.txt").sha1, sha1Of(tmp.filePath("serial/two.txt")));
        TransferMap finished;
        // Finished uploads are kept in the transfer list under their id as text.
        TransferListStore::instance().CopyFinished(finished);
        QVERIFY(finished.contains(QString::number(first)));
        QVERIFY(finished.contains(QString::number(second)));
    }

    void moveRunsBesideARunningDownload()
    {
        const FileInfo folder = makeRemoteFolder();
        const FileInfo target = makeRemoteFolder();
        // 1 MiB, throttled below to 256 KiB/s, keeps the download running for about four seconds.
        writeFile(tmp.filePath("beside/slow.bin"), randomBytes(1 << 20, 7));
        writeFile(tmp.filePath("beside/moved.txt"), "move me");
        QVERIFY(allGone({ addUpload(tmp.filePath("beside/slow.bin"), folder),
                            addUpload(tmp.filePath("beside/moved.txt"), folder) },
            20000));
        FileInfo slow, moved;
        QVERIFY(cache.FindByPath("\\" + folder.name + "\\slow.bin", slow));
        QVERIFY(cache.FindByPath("\\" + folder.name + "\\moved.txt", moved));

        QVERIFY(svc.injectFault(
            "store.download", QJsonObject { { "count", 1 }, { "rate_bytes_per_s", 256 * 1024 } }));
        const QString dest = tmp.filePath("beside-out");
        QVERIFY(QDir().mkpath(dest));
        const int download = TaskBuilder::QueueDownload(slow, dest).value(0);
        // The download must be running before the move is queued.
        QTRY_COMPARE(mgr->RunningDownloadCount(), 1);
        QSignalSpy ended(mgr, &QKLWorkingThreadMgr::SigTaskEnded);
        const int move = TaskBuilder::QueueMove(moved, target.id);
        // The move ends while the download still holds its slot, so a move does not wait for
        // transfers to finish.
        QTRY_VERIFY(!inQueue(move));
        QCOMPARE(mgr->RunningDownloadCount(), 1); // still downloading
        QCOMPARE(stateOf(download), int(TaskEntry::Running));
        FileInfo after;
        QVERIFY(cache.FindById(moved.id, after));
        QCOMPARE(after.parentId, target.id);
        QVERIFY(serviceTree().contains("\\" + target.name + "\\moved.txt"));
        QVERIFY(allGone({ download }, 30000));
        // The downloaded file must match the sha1 the cache recorded after the upload.
        QCOMPARE(sha1Of(QDir(dest).filePath("slow.bin")), slow.sha1);
    }

    void failedUploadWaitsForRetry()
    {
        const FileInfo folder = makeRemoteFolder();
        writeFile(tmp.filePath("fail/once.txt"), "retry me");
        QVERIFY(svc.resetCounters());
        // The store answers the first upload with HTTP 500 once; later calls go through.
        QVERIFY(svc.injectFault("store.upload", QJsonObject { { "count", 1 }, { "http_status", 500 } }));
        const int id = addUpload(tmp.filePath("fail/once.txt"), folder);
        QTRY_COMPARE(stateOf(id), int(TaskEntry::UploadFailed));
        TransferMap rows;
        TransferListStore::instance().CopyUploads(rows);
        // The transfer-list row shows state 4 beside the queue's UploadFailed.
        QCOMPARE(rows.value(QString::number(id)).state, 4);
        QTest::qWait(500); // several ticks
        // The entry stays failed without a retry, with no second signing call.
        QCOMPARE(stateOf(id), int(TaskEntry::UploadFailed));
        QCOMPARE(svc.counter("file.upload_sign"), 1);
        retry(id, true);
        QVERIFY(allGone({ id }, 20000));
        // The retry signs again, which makes two calls in all.
        QCOMPARE(svc.counter("file.upload_sign"), 2);
        QVERIFY(serviceTree().contains("\\" + folder.name + "\\once.txt"));
    }

    void cancelledPendingUploadNeverRuns()
    {
        const FileInfo folder = makeRemoteFolder();
        writeFile(tmp.filePath("cancel/keep.txt"), "keep");
        writeFile(tmp.filePath("cancel/drop.txt"), "drop");
        QVERIFY(svc.resetCounters());
        QVERIFY(svc.injectFault("store.upload", QJsonObject { { "count", 1 }, { "delay_ms", 800 } }));
        const int keep = addUpload(tmp.filePath("cancel/keep.txt"), folder);
        const int drop = addUpload(tmp.filePath("cancel/drop.txt"), folder);
        // Waits until keep is held by the store, so drop is still pending when it is cancelled.
        QTRY_COMPARE(svc.counter("store.upload"), 1);
        // The task view's "cancel one upload".
        QVERIFY(TransferListStore::instance().RemoveUpload(QString::number(drop)));
        QVERIFY(queue.Remove(drop));
        mgr->StopUpload(QString::number(drop));
        QVERIFY(allGone({ keep }, 20000));
        // The extra wait after keep ends gives the manager several passes in which a leftover drop
        // would start.
        QTest::qWait(400);
        QVERIFY(!inQueue(drop));
        // Only keep was ever signed.
        QCOMPARE(svc.counter("file.upload_sign"), 1);
        QVERIFY(!serviceTree().contains("\\" + folder.name + "\\drop.txt"));
    }

    void cancelledRunningUploadFreesTheSlot()
    {
        const FileInfo folder = makeRemoteFolder();
        // 4 MiB at 256 KiB/s takes about 16 s, so the upload is still running when it is stopped.
        writeFile(tmp.filePath("stop/big.bin"), randomBytes(4 << 20, 3));
        writeFile(tmp.filePath("stop/next.txt"), "next");
        QVERIFY(svc.injectFault(
            "store.upload", QJsonObject { { "count", 1 }, { "rate_bytes_per_s", 256 * 1024 } }));
        const int big = addUpload(tmp.filePath("stop/big.bin"), folder);
        const QString key = QString::number(big);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                TransferMap rows;
                TransferListStore::instance().CopyUploads(rows);
                return rows.value(key).progress > 0.0f;
            }(),
            10000);
        QSignalSpy ended(mgr, &QKLWorkingThreadMgr::SigTaskEnded);
        // StopUpload frees the slot at once: the running count is 0 before the task's thread has
        // ended.
        mgr->StopUpload(key);
        QCOMPARE(mgr->RunningUploadCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
        // SigTaskEnded's first argument is the task id.
        QCOMPARE(ended.first().at(0).toInt(), big);
        // A stopped upload stays in the queue as UploadFailed instead of leaving it.
        QCOMPARE(stateOf(big), int(TaskEntry::UploadFailed));
        // No cancel request is left pending for the key once the task has ended.
        QVERIFY(!api.IsUploadCancelPending(key));
        QVERIFY(!serviceTree().contains("\\" + folder.name + "\\big.bin"));
        const int next = addUpload(tmp.filePath("stop/next.txt"), folder);
        QVERIFY(allGone({ next }, 20000));
    }

    void folderTreeRoundTrip()
    {
        const FileInfo folder = makeRemoteFolder();
        const QString src = tmp.filePath("round/src/tree");
        writeFile(src + "/top.txt", "top level");
        // Two empty files and, below, an empty folder are included, and they must come through as
        // well.
        writeFile(src + "/empty.txt", QByteArray());
        writeFile(src + "/a/b/c/deep.txt", "deep");
        writeFile(src + "/a/b/also-empty", QByteArray());
        writeFile(src + "/a/big.bin", randomBytes(50 << 20, 11));
        writeFile(src + "/名字/中文.txt", "中文内容");
        QVERIFY(QDir().mkpath(src + "/a/hollow"));

        const QList<int> ids = TaskBuilder::QueueUpload(src, folder.id);
        // The folders tree, a, b, c, hollow and the non-ASCII one make six tasks, and the six
        // files make the rest.
        QCOMPARE(ids.size(), 12); // 6 folders, 6 files
        QVERIFY(allGone(ids, 120000));

        const QMap<QString, Remote> remote = serviceTree();
        const QString base = "\\" + folder.name + "\\tree";
        QVERIFY(remote.value(base).isDir);
        QVERIFY(remote.value(base + "\\a\\hollow").isDir);
        int files = 0;
        // Each local file must exist on the service under the same relative path, with separators
        // turned into backslashes and the same sha1; the count fixes it at six files.
        QDirIterator it(src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(src).relativeFilePath(path).replace('/', '\\');
            QVERIFY2(remote.contains(base + "\\" + rel), qPrintable(rel));
            QCOMPARE(remote.value(base + "\\" + rel).sha1, sha1Of(path));
            ++files;
        }
        QCOMPARE(files, 6);

        FileInfo tree;
        QVERIFY(cache.FindByPath(base, tree));
        const QString dest = tmp.filePath("round/dest");
        QVERIFY(QDir().mkpath(dest));
        bool ok = true;
        const QList<int> downs = TaskBuilder::QueueDownload(tree, dest, false, &ok);
        QVERIFY(ok);
        // A folder download queues only its files, six here.
        QCOMPARE(downs.size(), 6);
        QVERIFY(allGone(downs, 120000));
        QDirIterator back(src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (back.hasNext()) {
            const QString path = back.next();
            QFile a(path);
            QFile b(QDir(dest + "/tree").filePath(QDir(src).relativeFilePath(path)));
            QVERIFY2(b.exists(), qPrintable(b.fileName()));
            QVERIFY(a.open(QIODevice::ReadOnly));
            QVERIFY(b.open(QIODevice::ReadOnly));
            QCOMPARE(b.size(), a.size());
            // Compared in 1 MiB pieces once the sizes match, so the 50 MiB file is never read
            // whole.
            while (!a.atEnd())
                QVERIFY(a.read(1 << 20) == b.read(1 << 20));
        }
        // The empty folder is recreated, and no .tmp file is left at the top of dest.
        QVERIFY(QDir(dest + "/tree/a/hollow").exists());
        QVERIFY(QDir(dest).entryList(QStringList { "*.tmp" }, QDir::Files).isEmpty());
    }

    void expiredTokenMidQueueStillLands()
    {
        const FileInfo folder = makeRemoteFolder();
        QList<int> ids;
        // The first upload is held by the store while every token expires.
        QVERIFY(svc.resetCounters());
        // The first upload is held for 1 s, long enough to expire every token while the later
        // uploads wait.
        QVERIFY(svc.injectFault("store.upload", QJsonObject { { "count", 1 }, { "delay_ms", 1000 } }));
        for (int i = 0; i < 5; ++i) {
            writeFile(tmp.filePath(QString("expire/f%1.txt").arg(i)), QByteArray::number(i));
            ids.append(addUpload(tmp.filePath(QString("expire/f%1.txt").arg(i)), folder));
        }
        QTRY_COMPARE(svc.counter("store.upload"), 1);
        // Counters are reset after the hold begins, so auth.get_token counts only the fetches made
        // after the expiry.
        QVERIFY(svc.resetCounters());
        QVERIFY(svc.expireAllTokens());
        QVERIFY(allGone(ids, 30000));
        // At least one new token was fetched, and all five files still arrived.
        QVERIFY(svc.counter("auth.get_token") >= 1);
        const QMap<QString, Remote> remote = serviceTree();
        for (int i = 0; i < 5; ++i)
            QVERIFY(remote.contains(QString("\\%1\\f%2.txt").arg(folder.name).arg(i)));

        // Downloads after another expiry land as well.
        FileInfo f;
        QList<int> downs;
        const QString dest = tmp.filePath("expire-out");
        QVERIFY(QDir().mkpath(dest));
        // A second expiry with no transfer running; each of the five downloads must still land
        // with its source's sha1.
        QVERIFY(svc.expireAllTokens());
        for (int i = 0; i < 5; ++i) {
            QVERIFY(cache.FindByPath(QString("\\%1\\f%2.txt").arg(folder.name).arg(i), f));
            downs += TaskBuilder::QueueDownload(f, dest);
        }
        QVERIFY(allGone(downs, 30000));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sha1Of(QDir(dest).filePath(QString("f%1.txt").arg(i))),
                sha1Of(tmp.filePath(QString("expire/f%1.txt").arg(i))));
    }

    void uploadAfterExpiryLands()
    {
        const FileInfo folder = makeRemoteFolder();
        writeFile(tmp.filePath("late/after.txt"), "after expiry");
        // Tokens expire before anything is queued, so this upload's very first call meets an
        // expired token.
        QVERIFY(svc.expireAllTokens());
        QVERIFY(allGone({ addUpload(tmp.filePath("late/after.txt"), folder) }, 20000));
    }

    void droppedTransfersFailThenRetry()
    {
        const FileInfo folder = makeRemoteFolder();
        const QByteArray body = randomBytes(1 << 20, 5);
        writeFile(tmp.filePath("drop/body.bin"), body);
        QVERIFY(
            svc.injectFault("store.upload", QJsonObject { { "count", 1 }, { "drop_after_bytes", 65536 } }));
        const int up = addUpload(tmp.filePath("drop/body.bin"), folder);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(up), int(TaskEntry::UploadFailed), 20000);
        // A cut upload leaves no file on the service.
        QVERIFY(!serviceTree().contains("\\" + folder.name + "\\body.bin"));
        retry(up, true);
        QVERIFY(allGone({ up }, 20000));
        FileInfo remote;
        QVERIFY(cache.FindByPath("\\" + folder.name + "\\body.bin", remote));
        QCOMPARE(remote.sha1, sha1Of(tmp.filePath("drop/body.bin")));

        // A dropped download leaves the older local copy whole.
        const QString dest = tmp.filePath("drop-out");
        // An older local copy under the same name, which a failed download must leave as it is.
        writeFile(QDir(dest).filePath("body.bin"), "OLD COPY");
        QVERIFY(
            svc.injectFault("store.download", QJsonObject { { "count", 1 }, { "drop_after_bytes", 65536 } }));
        const int down = TaskBuilder::QueueDownload(remote, dest).value(0);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(down), int(TaskEntry::DownloadFailed), 20000);
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        // The store row for a failed download shows state 5.
        QCOMPARE(rows.value(QString::number(down)).state, 5);
        QFile old(QDir(dest).filePath("body.bin"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("OLD COPY"));
        old.close();
        // No temporary or partial file is left beside it.
        QCOMPARE(QDir(dest).entryList(QDir::Files), QStringList { "body.bin" });
        retry(down, false);
        QVERIFY(allGone({ down }, 20000));
        QCOMPARE(sha1Of(QDir(dest).filePath("body.bin")), remote.sha1);
        // The retry replaces the old copy and still leaves only one file.
        QCOMPARE(QDir(dest).entryList(QDir::Files), QStringList { "body.bin" });
    }

    void uploadOverAnExistingNameReplacesTheRecord()
    {
        const FileInfo folder = makeRemoteFolder();
        writeFile(tmp.filePath("same1/same.txt"), "old content");
        writeFile(tmp.filePath("same2/same.txt"), "new content, longer");
        // Watches for the view being told to drop a record.
        QSignalSpy dropped(mgr, &QKLWorkingThreadMgr::SigDelFileView);
        QVERIFY(allGone({ addUpload(tmp.filePath("same1/same.txt"), folder) }, 20000));
        FileInfo before;
        const QString path = "\\" + folder.name + "\\same.txt";
        QVERIFY(cache.FindByPath(path, before));
        QVERIFY(allGone({ addUpload(tmp.filePath("same2/same.txt"), folder) }, 20000));
        FileInfo after;
        QVERIFY(cache.FindByPath(path, after));
        QCOMPARE(after.sha1, sha1Of(tmp.filePath("same2/same.txt")));
        // "new content, longer" is 19 bytes.
        QCOMPARE(after.length, QString("19"));
        // The service may keep the id or hand out a new one. Only a new id must drop the old
        // record and tell the view once.
        if (after.id != before.id) {
            FileInfo gone;
            QVERIFY(!cache.FindById(before.id, gone));
            QTRY_COMPARE(dropped.size(), 1);
        }
        QStringList kids;
        QVERIFY(cache.ChildrenOf(folder.id, kids));
        // Either way, the folder's child list holds only the one current record.
        QCOMPARE(kids, QStringList { after.id });
        QCOMPARE(serviceTree().value(path).id, after.id);
    }

    void hostileNamesStayInsideTheTarget()
    {
        const QString sqlite = QStandardPaths::findExecutable("sqlite3");
        if (sqlite.isEmpty())
            QSKIP("the sqlite3 tool is needed to plant names the service refuses");
        const FileInfo folder = makeRemoteFolder();
        const QString user = LocalServiceFixture::demoUser();
        // Adds a folder or a file through the admin command and returns its id; a file gets its
        // own name as content.
        auto addEntry = [&](const QString& cmd, const QString& pid, const QString& name) {
            QJsonObject args { { "user", user }, { "pid", pid }, { "name", name } };
            if (cmd == "add_file")
                args.insert("content_base64", QString::fromLatin1(name.toUtf8().toBase64()));
            const QJsonObject r = svc.admin(cmd, args);
            return r.value("id").toString();
        };
        // Planted under harmless names, then renamed in the service's database.
        const QString dotdot = addEntry("add_folder", folder.id, "dotdot");
        const QString inside = addEntry("add_file", dotdot, "escape.txt");
        const QString dot = addEntry("add_folder", folder.id, "dot");
        addEntry("add_file", dot, "in-dot.txt");
        const QString slash = addEntry("add_file", folder.id, "slash");
        const QString back = addEntry("add_file", folder.id, "back");
        const QString ctrl = addEntry("add_file", folder.id, "ctrl");
        const QString empty = addEntry("add_file", dotdot, "empty");
        const QString up2 = addEntry("add_file", folder.id, "up2");
        QVERIFY(!inside.isEmpty() && !up2.isEmpty());
        // Renames the planted entries in the service's database to .., ., names holding a slash or
        // a backslash, control characters, an empty name and a name with .. parts. arg fills %1 to
        // %7 in order, one id each.
        const QString sql = QString("UPDATE entries SET name='..' WHERE id=%1;"
                                    "UPDATE entries SET name='.' WHERE id=%2;"
                                    "UPDATE entries SET name='a/b.txt' WHERE id=%3;"
                                    "UPDATE entries SET name='x\\y.txt' WHERE id=%4;"
                                    "UPDATE entries SET name='c' || char(1) || char(10) || 'd' WHERE id=%5;"
                                    "UPDATE entries SET name='' WHERE id=%6;"
                                    "UPDATE entries SET name='../../up.txt' WHERE id=%7;")
                                .arg(dotdot, dot, slash, back, ctrl, empty, up2);
        QProcess p;
        p.start(sqlite, { QDir(svc.dataDir()).filePath("keldo.sqlite"), sql });
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);

        // A fresh reload picks up the renamed entries.
        cache.Clear();
        QVERIFY(cache.ReloadAll());
        FileInfo hostile;
        QVERIFY(cache.FindById(folder.id, hostile));
        QTemporaryDir outer;
        const QString dest = QDir(outer.path()).filePath("target");
        QVERIFY(QDir().mkpath(dest));
        bool ok = true;
        const QList<int> ids = TaskBuilder::QueueDownload(hostile, dest, false, &ok);
        QVERIFY(ok);
        // Seven files in all: escape.txt and the empty name inside the .. folder, in-dot.txt
        // inside the . folder, and four files at the top.
        QCOMPARE(ids.size(), 7);
        QVERIFY(allGone(ids, 30000));
        // Nothing beside the target, and everything inside it.
        QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "target" });
        const QString root = QDir(dest).filePath(folder.name);
        QStringList found;
        QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Canonical paths resolve any .. part or link, and the trailing slash keeps a sibling
            // such as root-other from passing as inside root.
            QVERIFY2(
                QFileInfo(path).canonicalFilePath().startsWith(QFileInfo(root).canonicalFilePath() + "/"),
                qPrintable(path));
            found.append(QDir(root).relativeFilePath(path));
        }
        found.sort();
        // Each expected name is SafeLocalName's result: .. becomes __, the empty name becomes _,
        // and each separator or control character becomes _.
        QStringList expected { ".._.._up.txt", "__/_", "__/escape.txt", "_/in-dot.txt", "a_b.txt", "c__d",
            "x_y.txt" };
        expected.sort();
        QCOMPARE(found, expected);
    }

    // A transfer that ends with status 200 but does not match the listing
    // (cut short without a length, an error page, no body) fails like any
    // other: state 5, the older local copy untouched, no temporary file, and a
    // retry that lands.
    void downloadsMustMatchTheListing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("cut short without a length") << "peer" << QByteArray("0123456789").repeated(5);
        QTest::newRow("error page with status 200")
            << "fault" << QByteArray("<html><h1>Bad Gateway</h1></html>");
        QTest::newRow("empty body") << "fault" << QByteArray("");
    }
    void downloadsMustMatchTheListing()
    {
        QFETCH(QString, reply);
        QFETCH(QByteArray, body);
        const FileInfo folder = makeRemoteFolder();
        // 100 bytes on the service; each bad reply below carries less or other data, yet comes
        // with status 200.
        const QByteArray content = QByteArray("0123456789").repeated(10);
        const FileInfo remote = listedFile(folder, "listed.bin", content);
        QCOMPARE(remote.length, QString("100"));
        QCOMPARE(remote.sha1, QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
        const QString dest = tmp.filePath("match-" + folder.id);
        writeFile(dest + "/listed.bin", "OLD COPY");

        // HostilePeer sends the body with no length and then closes, which gives 50 of the 100
        // bytes in the peer row.
        HostilePeer peer(HostilePeer::Close, HostilePeer::unsizedReply(body));
        if (reply == "peer") {
            QVERIFY(peer.start());
            // The file-info reply is swapped once for one whose s3_url points at the peer, so the
            // download goes there instead of to the store.
            const QString info = QString(R"({"err_code":0,"data":{"s3_url":"%1"}})").arg(peer.url());
            QVERIFY(svc.injectFault("file.get_file_info", { { "count", 1 }, { "body", info } }));
        } else {
            // The store's single reply is the row's body.
            QVERIFY(
                svc.injectFault("store.download", { { "count", 1 }, { "body", QString::fromLatin1(body) } }));
        }
        const int id = TaskBuilder::QueueDownload(remote, dest).value(0, -1);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(id), int(TaskEntry::DownloadFailed), 20000);
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        QCOMPARE(rows.value(QString::number(id)).state, int(TransferListStore::DownloadFailed));
        // Only the old file is left; hidden files are listed too, so a dot-named temporary file
        // would show.
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList { "listed.bin" });
        QCOMPARE(readFile(dest + "/listed.bin"), QByteArray("OLD COPY"));
        if (reply == "peer")
            QCOMPARE(peer.connections(), 1);

        // Each fault held for one call, so the retry reaches the real store and gets all 100
        // bytes.
        retry(id, false);
        QVERIFY(allGone({ id }, 20000));
        QCOMPARE(readFile(dest + "/listed.bin"), content);
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList { "listed.bin" });
    }

    // An empty remote file replaces an older local file of its name, as any
    // other download does, whether the listing says 0 bytes (no network) or
    // gives no size (an empty body).
    void emptyRemoteFileReplacesAnOldOne_data()
    {
        QTest::addColumn<bool>("sizeListed");
        QTest::newRow("listed as 0 bytes") << true;
        QTest::newRow("size not listed") << false;
    }
    void emptyRemoteFileReplacesAnOldOne()
    {
        QFETCH(bool, sizeListed);
        const FileInfo folder = makeRemoteFolder();
        FileInfo remote = listedFile(folder, "empty.txt", QByteArray());
        QCOMPARE(remote.length, QString("0"));
        // Clearing length makes the download ask the store, whose empty body must still replace
        // the file.
        if (!sizeListed)
            remote.length.clear();
        const QString dest = tmp.filePath("empty-" + folder.id);
        writeFile(dest + "/empty.txt", "OLD CONTENT");
        QVERIFY(svc.resetCounters());
        QVERIFY(allGone(TaskBuilder::QueueDownload(remote, dest), 20000));
        QCOMPARE(readFile(dest + "/empty.txt"), QByteArray());
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList { "empty.txt" });
        // A listed size of 0 needs no store call; without a size, one call is made.
        QCOMPARE(svc.counter("store.download"), sizeListed ? 0 : 1);
    }

    // Quitting with a download running takes its temporary file away at once
    // (not when the task notices), and no download makes another after it.
    void abandonAllRemovesTemporaryFiles()
    {
        const FileInfo folder = makeRemoteFolder();
        writeFile(tmp.filePath("quit/big.bin"), randomBytes(1 << 20, 13));
        QVERIFY(allGone({ addUpload(tmp.filePath("quit/big.bin"), folder) }, 20000));
        FileInfo big;
        QVERIFY(cache.FindByPath("\\" + folder.name + "\\big.bin", big));
        const QString dest = tmp.filePath("quit-out");
        writeFile(dest + "/big.bin", "OLD COPY");
        // 64 KiB/s keeps the 1 MiB download going for about 16 s.
        QVERIFY(svc.injectFault("store.download", { { "count", 1 }, { "rate_bytes_per_s", 64 * 1024 } }));
        const int id = TaskBuilder::QueueDownload(big, dest).value(0, -1);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                TransferMap rows;
                TransferListStore::instance().CopyDownloads(rows);
                return rows.value(QString::number(id)).progress > 0.0f;
            }(),
            10000);
        // InFlightFiles lists the temporary files of running downloads; the one here lies in dest.
        const QStringList temps = InFlightFiles::Paths();
        QCOMPARE(temps.size(), 1);
        QCOMPARE(QFileInfo(temps.first()).absolutePath(), QFileInfo(dest).absoluteFilePath());
        QVERIFY(QFile::exists(temps.first()));

        // AbandonAll returns how many downloads it abandoned, and the temporary file must be gone
        // as soon as it returns.
        QCOMPARE(TransferControl::AbandonAll(), 1);
        QVERIFY(!QFile::exists(temps.first()));
        QVERIFY(InFlightFiles::Paths().isEmpty());
        QVERIFY(!inQueue(id));
        QString refused;
        // After abandoning, no new temporary file may be made, and the refused path must not exist
        // on disk.
        QVERIFY(!InFlightFiles::Create(dest, refused));
        QVERIFY(!QFile::exists(refused));

        QVERIFY(mgr->waitForDone(30000));
        // Once the threads end, dest holds only the old copy, untouched.
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList { "big.bin" });
        QCOMPARE(readFile(dest + "/big.bin"), QByteArray("OLD COPY"));
        // Lifts the refusal so that later slots can download again.
        InFlightFiles::Reopen();
    }

    // A listing that nests a folder inside itself: the walk that queues a
    // folder's download reports the cycle once, skips it, and queues every
    // file once, instead of nesting local folders until the path is too long.
    void folderCyclesAreSkipped_data() { PlannedListings::addCycleRows(); }
    // Each row names a cycle shape, the cycle text the walk must report and the local folders
    // expected. The planned listings are served only during ReloadAll and withdrawn before the
    // download, so only the cache carries the cycle when the download is queued.
    void folderCyclesAreSkipped()
    {
        QFETCH(QString, shape);
        QFETCH(QString, cycle);
        QFETCH(QStringList, folders);
        const FileInfo holder = makeRemoteFolder();
        const FileInfo f = listedFile(holder, "f.txt", "first file");
        const FileInfo g = listedFile(holder, "g.txt", "second file");
        QVERIFY(!f.id.isEmpty() && !g.id.isEmpty());
        const auto listed = [](const FileInfo& i) {
            return PlannedListings::ListedFile { i.id, i.name, i.sha1, i.length };
        };
        const QList<PlannedListings::Listing> lists
            = PlannedListings::cycleListings(shape, listed(f), listed(g));
        QVERIFY(PlannedListings::plan(svc, lists));
        cache.Clear();
        QVERIFY(cache.ReloadAll());
        QVERIFY(PlannedListings::unplan(svc, lists));

        FileInfo topInfo;
        QVERIFY(cache.FindById(PlannedListings::kCycleTop, topInfo));
        const QString dest = tmp.filePath("cycle-" + shape);
        QVERIFY(QDir().mkpath(dest));
        bool ok = true;
        QStringList cycles;
        const QList<int> ids = TaskBuilder::QueueDownload(topInfo, dest, false, &ok, &cycles);
        QVERIFY(ok);
        QCOMPARE(cycles, QStringList { cycle });
        // Only f.txt and g.txt are queued, once each.
        QCOMPARE(ids.size(), 2);
        QVERIFY(allGone(ids, 20000));
        QCOMPARE(readFile(dest + "/top/f.txt"), QByteArray("first file"));
        QCOMPARE(readFile(dest + "/top/sub/g.txt"), QByteArray("second file"));
        QCOMPARE(PlannedListings::foldersBelow(dest), folders);

        // Reloads the real tree so that later slots do not meet the planned cycle.
        cache.Clear();
        QVERIFY(cache.ReloadAll());
    }

    void movesUpdateCacheAndTree()
    {
        const FileInfo from = makeRemoteFolder();
        const FileInfo to = makeRemoteFolder();
        const QString src = tmp.filePath("mv/box");
        writeFile(src + "/inner/leaf.txt", "leaf");
        QVERIFY(allGone(TaskBuilder::QueueUpload(src, from.id), 20000));
        FileInfo box;
        QVERIFY(cache.FindByPath("\\" + from.name + "\\box", box));

        QSignalSpy moved(mgr, &QKLWorkingThreadMgr::SigMoveFolder);
        QSignalSpy dropped(mgr, &QKLWorkingThreadMgr::SigDelFileView);
        QSignalSpy added(mgr, &QKLWorkingThreadMgr::SigAddFileView);
        const int id = TaskBuilder::QueueMove(box, to.id);
        QTRY_VERIFY(!inQueue(id));
        QTRY_COMPARE(moved.size(), 1);
        // SigMoveFolder carries the old parent as its second argument and the new parent as its
        // third.
        QCOMPARE(moved.first().at(1).toString(), from.id);
        QCOMPARE(moved.first().at(2).toString(), to.id);
        QTRY_COMPARE(dropped.size(), 1);
        QTRY_COMPARE(added.size(), 1);
        // The view gets the record back with its new parent.
        QCOMPARE(added.first().first().value<FileInfo>().parentId, to.id);
        FileInfo f;
        QVERIFY(!cache.FindByPath("\\" + from.name + "\\box", f));
        QVERIFY(!cache.FindByPath("\\" + from.name + "\\box\\inner\\leaf.txt", f));
        QVERIFY(cache.FindByPath("\\" + to.name + "\\box\\inner\\leaf.txt", f));
        QVERIFY(serviceTree().contains("\\" + to.name + "\\box\\inner\\leaf.txt"));

        // A move the service refuses (a folder into its own child) changes nothing here.
        FileInfo inner;
        QVERIFY(cache.FindByPath("\\" + to.name + "\\box\\inner", inner));
        QVERIFY(cache.FindByPath("\\" + to.name + "\\box", box));
        moved.clear();
        // Moving box into its own child, which the service refuses.
        const int bad = TaskBuilder::QueueMove(box, inner.id);
        QTRY_VERIFY(!inQueue(bad));
        QTest::qWait(200);
        // No move signal and no change: box keeps its parent, and its subtree keeps its paths.
        QCOMPARE(moved.size(), 0);
        QVERIFY(cache.FindById(box.id, f));
        QCOMPARE(f.parentId, to.id);
        QVERIFY(cache.FindByPath("\\" + to.name + "\\box\\inner\\leaf.txt", f));
    }

    void downloadLookups()
    {
        // An empty file needs no network at all.
        const QString dest = tmp.filePath("lookups");
        QVERIFY(QDir().mkpath(dest));
        FileInfo empty;
        // An id the service does not know, so any network call for it could not succeed.
        empty.id = "999999";
        empty.name = "nothing.txt";
        empty.length = "0";
        QVERIFY(svc.resetCounters());
        QVERIFY(allGone(TaskBuilder::QueueDownload(empty, dest), 10000));
        QVERIFY(QFileInfo(QDir(dest).filePath("nothing.txt")).exists());
        QCOMPARE(QFileInfo(QDir(dest).filePath("nothing.txt")).size(), qint64(0));
        QCOMPARE(svc.counter("file.get_file_info"), 0);
        QCOMPARE(svc.counter("store.download"), 0);

        // A catalogue file goes through the anonymous lookup.
        int total = 0;
        // Page 1, of up to 50 catalogue items under 0, fills HotIds and HotItems.
        QVERIFY(cache.LoadHotPage(1, 50, "0", total));
        QVERIFY(!cache.HotIds().isEmpty());
        const ListItemInfo hot = cache.HotItems().value(cache.HotIds().first());
        FileInfo other;
        // The catalogue item's fields map to the id (field7), name (field1), length (field2) and
        // owner (field5).
        other.id = hot.field7;
        other.name = hot.field1;
        other.length = hot.field2;
        other.ownerUid = hot.field5;
        // A non-empty owner sends the lookup to the anonymous call instead of the user's.
        QVERIFY(!other.ownerUid.isEmpty());
        QVERIFY(allGone(TaskBuilder::QueueDownload(other, dest), 20000));
        QCOMPARE(svc.counter("file.get_file_info_anon"), 1);
        QCOMPARE(svc.counter("file.get_file_info"), 0);
        // The file is saved under its SafeLocalName with the listed length.
        QCOMPARE(QFileInfo(QDir(dest).filePath(SafeLocalName(other.name))).size(), other.length.toLongLong());
    }

    void loadingTaskFillsTheCacheFirst()
    {
        cache.Clear();
        QSignalSpy loaded(mgr, &QKLWorkingThreadMgr::SigLoadTreeItems);
        int itemsAtSignal = -1;
        connect(
            mgr, &QKLWorkingThreadMgr::SigLoadTreeItems, this, [&] { itemsAtSignal = cache.ItemCount(); });
        mgr->StartLoadMainFrame();
        QTRY_COMPARE(loaded.size(), 1);
        // A further wait shows that the signal comes only once.
        QTest::qWait(200);
        QCOMPARE(loaded.size(), 1);
        // The count at the signal equals the whole service tree, so the cache is full before the
        // view hears of it.
        QCOMPARE(itemsAtSignal, serviceTree().size());
        // The lambda holds references to this slot's locals and must not outlive them, as mgr
        // does.
        disconnect(mgr, &QKLWorkingThreadMgr::SigLoadTreeItems, this, nullptr);
    }

    void safeLocalNames_data()
    {
        // Rows for SafeLocalName: . and the empty name become _, and .. becomes __, but dots at
        // the start of a longer name stay. Slashes, backslashes, C0 and C1 controls, DEL, and
        // bidirectional overrides and isolates each become one _, while Latin-1 letters and the
        // no-break space are kept.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "report.docx"
                               << "report.docx";
        QTest::newRow("chinese") << "报告 2012.txt"
                                 << "报告 2012.txt";
        QTest::newRow("empty") << ""
                               << "_";
        QTest::newRow("dot") << "."
                             << "_";
        QTest::newRow("dotdot") << ".."
                                << "__";
        QTest::newRow("leading dots kept") << "..hidden"
                                           << "..hidden";
        QTest::newRow("slash") << "../etc/passwd"
                               << ".._etc_passwd";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b";
        QTest::newRow("control") << QString("a\tb\nc") << "a_b_c";
        QTest::newRow("delete") << QString("a") + QChar(0x7f) << "a_";
        QTest::newRow("C1 control") << QString("a") + QChar(0x9b) + "31m"
                                    << "a_31m";
        QTest::newRow("right-to-left override") << QString("invoice") + QChar(0x202e) + "fdp.exe"
                                                << "invoice_fdp.exe";
        QTest::newRow("isolate") << QString("x") + QChar(0x2066) + "y" + QChar(0x2069) << "x_y_";
        QTest::newRow("latin-1 letters kept")
            << QString("caf") + QChar(0xe9) + QChar(0xa0) << QString("caf") + QChar(0xe9) + QChar(0xa0);
    }
    void safeLocalNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(SafeLocalName(name), safe);
    }

    void printableText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QString::fromUtf8("报告 2012.txt") << QString::fromUtf8("报告 2012.txt");
        QTest::newRow("title-setting sequence")
            << QString("\x1b]0;pwned\x07name") << QString("\\x1b]0;pwned\\x07name");
        QTest::newRow("newline and tab") << QString("a\nb\tc") << QString("a\\x0ab\\x09c");
        QTest::newRow("delete and C1")
            << QString("a") + QChar(0x7f) + QChar(0x9b) + "2J" << QString("a\\x7f\\x9b2J");
        QTest::newRow("bidirectional") << QString("a") + QChar(0x202a) + QChar(0x202e) + QChar(0x2066)
                + QChar(0x2069) + "b" << QString("a\\u202a\\u202e\\u2066\\u2069b");
        QTest::newRow("neighbours kept") << QString(" ~") + QChar(0xa0) + QChar(0x2029) + QChar(0x206a)
                                         << QString(" ~") + QChar(0xa0) + QChar(0x2029) + QChar(0x206a);
    }
    void printableText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(PrintableText(text), shown);
    }
};

// Runs under a QCoreApplication, whose event loop qWait and the QTRY macros turn while the
// manager's signals arrive.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
