/*
 * Checks the shared TransferListStore, which keeps rows for uploads, downloads and finished
 * transfers keyed by id text. Adding an id already present is refused, and progress, state and
 * finish calls return false for an id not in the matching table. Finishing moves a row with its
 * last values into the finished table. Each clear empties only its own table. Progress writes,
 * finishes and copies may run on several threads at once. init clears all tables before each test,
 * since the store is one instance.
 */
#include <QtTest>

#include <atomic>
#include <thread>

#include "TransferListStore.h"

class TestTransferListStore : public QObject {
    Q_OBJECT

private slots:
    void init() { store().ClearAll(); }

    void addRefusesDuplicateIds()
    {
        QVERIFY(store().AddUpload("1", "/tmp/a.txt", "100"));
        // The second add fails and the first row keeps its name and size text.
        QVERIFY(!store().AddUpload("1", "/tmp/other.txt", "5"));
        TransferMap rows;
        store().CopyUploads(rows);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows["1"].name, QString("/tmp/a.txt"));
        QCOMPARE(rows["1"].sizeText, QString("100"));
        // An upload row has kind 0 and starts at progress 0.
        QCOMPARE(rows["1"].kind, 0);
        QCOMPARE(rows["1"].progress, 0.0f);
    }

    void progressUpdatesFractionAndTextOnlyWhenGiven()
    {
        QVERIFY(store().AddDownload("7", "movie.mkv", "2048", TransferListStore::Download));
        // An empty text leaves sizeText as it was; only the fraction changes.
        QVERIFY(store().SetDownloadProgress("7", 0.25f, QString()));
        TransferMap rows;
        store().CopyDownloads(rows);
        QCOMPARE(rows["7"].progress, 0.25f);
        QCOMPARE(rows["7"].sizeText, QString("2048"));
        QVERIFY(store().SetDownloadProgress("7", 0.5f, "2K"));
        store().CopyDownloads(rows);
        QCOMPARE(rows["7"].sizeText, QString("2K"));
        // The two tables are separate: an upload id does not reach downloads.
        QVERIFY(!store().SetUploadProgress("7", 1.0f, "x"));
    }

    void progressOnCancelledRowChangesNothing()
    {
        QVERIFY(store().AddUpload("3", "/a", "1"));
        // Once removed, the row cannot be removed, updated or brought back by a later call.
        QVERIFY(store().RemoveUpload("3"));
        QVERIFY(!store().RemoveUpload("3"));
        QVERIFY(!store().SetUploadProgress("3", 0.5f, "9"));
        QVERIFY(!store().SetUploadState("3", TransferListStore::UploadFailed));
        TransferMap rows;
        store().CopyUploads(rows);
        QVERIFY(rows.isEmpty());
    }

    void finishMovesRowWithItsLastValues()
    {
        QVERIFY(store().AddUpload("4", "/up", "10"));
        QVERIFY(store().AddDownload("5", "down", "20"));
        QVERIFY(store().SetUploadProgress("4", 0.75f, "4096"));
        QVERIFY(store().SetDownloadState("5", TransferListStore::DownloadFailed));
        QVERIFY(store().FinishUpload("4"));
        QVERIFY(store().FinishDownload("5"));
        // A finished row is no longer in the uploads, so a second finish fails.
        QVERIFY(!store().FinishUpload("4"));
        QVERIFY(!store().FinishDownload("99")); // e.g. a folder task: no row

        TransferMap uploads, downloads, finished;
        store().CopyUploads(uploads);
        store().CopyDownloads(downloads);
        store().CopyFinished(finished);
        QVERIFY(uploads.isEmpty());
        QVERIFY(downloads.isEmpty());
        // Both rows end in the one finished table, from whichever side they came.
        QCOMPARE(finished.keys(), QStringList({ "4", "5" }));
        QCOMPARE(finished["4"].progress, 0.75f);
        QCOMPARE(finished["4"].sizeText, QString("4096"));
        QCOMPARE(finished["5"].state, int(TransferListStore::DownloadFailed));
        QCOMPARE(finished["5"].kind, int(TransferListStore::Download));
    }

    void retryResetsStateButKeepsProgress()
    {
        QVERIFY(store().AddUpload("6", "/f", "1"));
        QVERIFY(store().SetUploadProgress("6", 0.4f, QString()));
        QVERIFY(store().SetUploadState("6", TransferListStore::UploadFailed));
        // Setting Normal after a failure resets the state but keeps progress at 0.4.
        QVERIFY(store().SetUploadState("6", TransferListStore::Normal));
        TransferMap rows;
        store().CopyUploads(rows);
        QCOMPARE(rows["6"].state, 0);
        QCOMPARE(rows["6"].progress, 0.4f);
    }

    void rowsAreOrderedByIdText()
    {
        for (const char* id : { "9", "10", "100", "2" })
            QVERIFY(store().AddDownload(id, id, "0"));
        TransferMap rows;
        store().CopyDownloads(rows);
        // Keys sort as text, not as numbers: "10" < "100" < "2" < "9".
        QCOMPARE(rows.keys(), QStringList({ "10", "100", "2", "9" }));
    }

    void clearEmptiesOnlyItsTable()
    {
        QVERIFY(store().AddUpload("1", "u", "0"));
        QVERIFY(store().AddDownload("2", "d", "0"));
        QVERIFY(store().AddUpload("3", "u3", "0"));
        QVERIFY(store().FinishUpload("3"));
        // Row "3" came from uploads but is already finished, so clearing uploads keeps it.
        store().ClearUploads();
        TransferMap uploads, downloads, finished;
        store().CopyUploads(uploads);
        store().CopyDownloads(downloads);
        store().CopyFinished(finished);
        QVERIFY(uploads.isEmpty());
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(finished.size(), 1);
    }

    // Progress writers, finishers and readers at once: every row ends in
    // exactly one table and nothing deadlocks.
    void concurrentWritersAndReaders()
    {
        // Every row starts in uploads; the main thread finishes the even ids while the other
        // threads write progress and copy tables.
        const int kRows = 2000;
        for (int i = 0; i < kRows; ++i)
            QVERIFY(store().AddUpload(QString::number(i), "f", "0"));
        std::atomic<bool> stop { false };
        // Progress calls on rows that have already been finished return false; the results are
        // ignored.
        std::thread progress([&] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < kRows; ++i)
                    store().SetUploadProgress(QString::number(i), 0.5f, "1");
        });
        std::thread reader([&] {
            TransferMap rows;
            while (!stop) {
                store().CopyUploads(rows);
                // One map takes both copies; the reader only takes the locks and checks no values.
                store().CopyFinished(rows);
            }
        });
        int finishedCount = 0;
        for (int i = 0; i < kRows; i += 2)
            finishedCount += store().FinishUpload(QString::number(i)) ? 1 : 0;
        progress.join();
        // stop is set only after the progress writer is done, so the reader runs through all the
        // writing.
        stop = true;
        reader.join();

        TransferMap uploads, finished;
        store().CopyUploads(uploads);
        store().CopyFinished(finished);
        QCOMPARE(finishedCount, kRows / 2);
        // With 1000 rows in each table the total is 2000: no row was lost or kept in both.
        QCOMPARE(uploads.size() + finished.size(), kRows);
        for (auto it = uploads.cbegin(); it != uploads.cend(); ++it)
            QVERIFY(!finished.contains(it.key()));
    }

private:
    // Every test works on this one instance.
    static TransferListStore& store() { return TransferListStore::instance(); }
};

QTEST_GUILESS_MAIN(TestTransferListStore)
#include "tst_transferliststore.moc"
