// Uploads and downloads through the protocol client against the local
// service's object store: round trips, refusals, cancellation, progress.
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <thread>

#include "KLTransfer.h"
#include "TransferListStore.h"
#include "tst_api_env.h"

namespace {

QByteArray sampleContent(int size)
{
    QByteArray data(size, '\0');
    QRandomGenerator gen(size);
    for (int i = 0; i < size; ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

} // namespace

class TestApiTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(env.setUp(), qPrintable(env.service.lastError()));
        folder = env.addFolder("0", "transfers");
        QVERIFY(!folder.isEmpty());
    }

    void cleanup()
    {
        env.service.clearFaults();
        TransferListStore::instance().ClearAll();
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << "one.bin" << 1;
        QTest::newRow("binary with NULs") << QString::fromUtf8("报告 2024.bin") << (3 << 20) + 7;
        QTest::newRow("empty file") << "empty.txt" << 0;
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        const QByteArray content = sampleContent(size);
        const QString local = writeLocal(name, content);
        const QString key = QString::number(100 + size % 97);
        TransferListStore::instance().AddUpload(key, local, QString::number(size));

        SignedForm form;
        QCOMPARE(api().UploadSign(local, form), 0);
        QCOMPARE(env.lastFields("file.upload_sign"), QStringList({ "token", "file_name" }));
        QVERIFY(form.value("post_url").startsWith("http://"));
        QVERIFY(!form.value("key").isEmpty());

        QString path = local, fid, sha1, remoteSize, ltime;
        QCOMPARE(api().UploadFile(form, folder, path, fid, sha1, remoteSize, ltime, key), 0);
        QCOMPARE(env.lastFields("file.upload_back"),
            QStringList({ "token", "dir_id", "file_name", "key", "fover" }));
        QCOMPARE(path, name);
        QCOMPARE(sha1, QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
        QCOMPARE(remoteSize, QString::number(size));
        QVERIFY(!ltime.isEmpty());
        const QJsonObject entry = env.entry(fid);
        QCOMPARE(entry.value("name").toString(), name);
        QCOMPARE(entry.value("pid").toString(), folder);

        TransferMap uploads;
        TransferListStore::instance().CopyUploads(uploads);
        // The POST carries the form fields as well: its total exceeds the file.
        QVERIFY(uploads[key].sizeText.toLongLong() > size);
        QCOMPARE(uploads[key].progress, 1.0f);

        QString url;
        QCOMPARE(api().GetFileInfo(fid, url), 0);
        QCOMPARE(env.lastFields("file.get_file_info"), QStringList({ "token", "fid" }));
        const QString downKey = QString::number(300 + size % 97);
        TransferListStore::instance().AddDownload(downKey, name, QString::number(size));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, name, downKey), 200);
        QCOMPARE(QFileInfo(target).absolutePath(), QFileInfo(downloads()).absoluteFilePath());
        QVERIFY2(QRegularExpression("^[0-9]{10}\\.tmp$").match(QFileInfo(target).fileName()).hasMatch(),
            qPrintable(target));
        if (size == 0) {
            QVERIFY(!QFile::exists(target)); // no body, no file
            return;
        }
        QFile got(target);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QVERIFY(got.readAll() == content);
        got.remove();
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        QCOMPARE(rows[downKey].progress, 1.0f);
        QVERIFY(rows[downKey].sizeText.endsWith(size > 1048576 ? "M" : "K"));
    }

    void storeRefusal_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("injected");
        QTest::addColumn<int>("status");
        QTest::newRow("answers 200") << "success_action_status"
                                     << "200" << 0 << 200;
        QTest::newRow("forged signature") << "signature" << QString(64, '0') << 0 << 403;
        QTest::newRow("injected 403") << QString() << QString() << 403 << 403;
        QTest::newRow("injected 500") << QString() << QString() << 500 << 500;
    }
    void storeRefusal()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, injected);
        QFETCH(int, status);
        const QString local = writeLocal("refused.txt", "refused body");
        SignedForm form;
        QCOMPARE(api().UploadSign(local, form), 0);
        if (!field.isEmpty())
            form[field] = value;
        if (injected)
            QVERIFY(env.fault("store.upload", { { "count", 1 }, { "http_status", injected } }));
        QVERIFY(env.service.resetCounters());
        QString path = local, fid = "unset", sha1, size, ltime;
        QCOMPARE(api().UploadFile(form, folder, path, fid, sha1, size, ltime, "9"), status);
        QCOMPARE(env.service.counter("file.upload_back"), 0);
        QCOMPARE(env.service.counter("store.upload"), 1);
        QCOMPARE(path, local);
        QCOMPARE(fid, QString("unset"));
    }

    void uploadWithoutUsableSource_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("emptyForm");
        QTest::newRow("missing file") << "no/such/file.bin" << false;
        QTest::newRow("a folder") << "adir" << false;
        QTest::newRow("form without post_url") << "ok.txt" << true;
    }
    void uploadWithoutUsableSource()
    {
        QFETCH(QString, path);
        QFETCH(bool, emptyForm);
        const QString local = emptyForm ? writeLocal(path, "x") : env.tmp.filePath(path);
        if (path == "adir")
            QDir().mkpath(local);
        SignedForm form;
        if (!emptyForm)
            QCOMPARE(api().UploadSign(local, form), 0);
        QVERIFY(env.service.resetCounters());
        QString p = local, fid, sha1, size, ltime;
        QCOMPARE(api().UploadFile(form, folder, p, fid, sha1, size, ltime, "10"), int(KLApiClient::NoReply));
        QCOMPARE(env.service.counter("file.upload_back"), 0);
    }

    void cancelledUpload_data()
    {
        QTest::addColumn<bool>("midway");
        QTest::newRow("before it starts") << false;
        QTest::newRow("midway") << true;
    }
    void cancelledUpload()
    {
        QFETCH(bool, midway);
        const QString key = midway ? "701" : "700";
        const QString local = writeLocal("big-" + key + ".bin", sampleContent(16 << 20));
        TransferListStore::instance().AddUpload(key, local, "0");
        SignedForm form;
        QCOMPARE(api().UploadSign(local, form), 0);
        QVERIFY(env.service.resetCounters());
        QVERIFY(env.fault("store.upload", { { "count", 1 }, { "rate_bytes_per_s", 2 << 20 } }));
        if (!midway)
            api().CancelUpload(key);

        int result = -1;
        std::thread upload([&] {
            QString p = local, fid, sha1, size, ltime;
            result = api().UploadFile(form, folder, p, fid, sha1, size, ltime, key);
        });
        if (midway) {
            QTRY_VERIFY_WITH_TIMEOUT(uploadProgress(key) > 0.05f, 10000);
            api().CancelUpload(key);
        }
        upload.join();
        QCOMPARE(result, int(KLApiClient::NoReply));
        QVERIFY(!api().IsUploadCancelPending(key));
        QVERIFY(uploadProgress(key) < 0.9f);
        QCOMPARE(env.service.counter("file.upload_back"), 0);
    }

    void downloadRefusal_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::newRow("forged signature") << "signature" << 403;
        QTest::newRow("unknown object") << "object" << 404;
    }
    void downloadRefusal()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QString url = signedUrl("refusal.txt", "content");
        if (change == "signature")
            url.replace(QRegularExpression("signature=[0-9a-f]"), "signature=x");
        else
            url.replace(QRegularExpression("/store/[0-9a-f]+"), "/store/" + QString(32, '0'));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, "refusal.txt", QString()), status);
        QFile body(target);
        QVERIFY(body.open(QIODevice::ReadOnly));
        QVERIFY(body.size() > 0); // the error page, for the caller to remove
        body.remove();
    }

    void failedDownload_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("connection dropped")
            << QJsonObject { { "count", 1 }, { "drop_after_bytes", 100000 } } << false;
        QTest::newRow("cancelled midway")
            << QJsonObject { { "count", 1 }, { "rate_bytes_per_s", 1 << 20 } } << true;
    }
    void failedDownload()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, cancel);
        const QString url = signedUrl(cancel ? "slow.bin" : "dropped.bin", sampleContent(4 << 20));
        const QString key = cancel ? "801" : "800";
        TransferListStore::instance().AddDownload(key, "x", "0");
        QVERIFY(env.fault("store.download", fault));
        int result = -1;
        QString target = downloads();
        std::thread download([&] { result = api().DownloadFile(url, target, "x", key); });
        if (cancel) {
            QTRY_VERIFY_WITH_TIMEOUT(downloadProgress(key) > 0.05f, 10000);
            api().CancelDownload(key);
        }
        download.join();
        QCOMPARE(result, int(KLApiClient::TransferFailed));
        QVERIFY(!api().IsDownloadCancelPending(key));
        QVERIFY(target.endsWith(".tmp"));
        QFile::remove(target);
    }

    // Addresses handed out by the service may only be fetched over HTTP(S).
    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("local file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x";
        QTest::newRow("dict") << "dict://127.0.0.1/d:x";
    }
    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, url);
        const QString picture = env.tmp.filePath("picture.png");
        QCOMPARE(api().DownloadToFile(url, picture), int(KLApiClient::NoReply));
        QVERIFY(!QFile::exists(picture));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, "x", QString()), int(KLApiClient::TransferFailed));
        QVERIFY(!QFile::exists(target));
    }

    void downloadIntoMissingFolder()
    {
        const QString url = signedUrl("nowhere.txt", "abc");
        QString target = env.tmp.filePath("no/such/folder");
        QCOMPARE(api().DownloadFile(url, target, "nowhere.txt", QString()), int(KLApiClient::TransferFailed));
        QVERIFY(target.endsWith(".tmp"));
        QVERIFY(!QFile::exists(target));
    }

    void progressFallsBackToNameAndFormatsSize()
    {
        TransferListStore::instance().AddDownload("name.txt", "name.txt", "0");
        const QString url = signedUrl("progress.bin", sampleContent(5000000));
        QString target = downloads();
        QCOMPARE(api().DownloadFile(url, target, "name.txt", QString()), 200);
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        QCOMPARE(rows["name.txt"].sizeText, QString("4.76837M"));
        QFile::remove(target);
    }

    // A reply body beyond the in-memory limit fails the transfer instead of
    // growing without bound.
    void hugeReplyIsRefused()
    {
        const QString url = signedUrl("huge.bin", sampleContent(int(KLTransfer::kMaxBody) + 4096));
        KLTransfer transfer;
        transfer.setUrl(url.toUtf8());
        QVERIFY(!transfer.perform());
        QVERIFY(transfer.body().size() <= KLTransfer::kMaxBody);

        KLTransfer small;
        small.setUrl(signedUrl("small.bin", "tiny").toUtf8());
        QVERIFY(small.perform());
        QCOMPARE(small.body(), QByteArray("tiny"));
    }

private:
    static KLApiClient& api() { return KLApiClient::instance(); }

    QString writeLocal(const QString& name, const QByteArray& content)
    {
        const QString path = env.tmp.filePath("up/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    QString downloads()
    {
        const QString dir = env.tmp.filePath("down");
        QDir().mkpath(dir);
        return dir;
    }

    QString signedUrl(const QString& name, const QByteArray& content)
    {
        // Large bodies go up through the client itself (the admin interface takes small ones).
        const QString unique = QString::number(++m_files) + "-" + name;
        QString fid;
        if (content.size() < (512 << 10)) {
            fid = env.addFile(folder, unique, content);
        } else {
            SignedForm form;
            QString path = writeLocal(unique, content), sha1, size, ltime;
            if (api().UploadSign(path, form) != 0
                || api().UploadFile(form, folder, path, fid, sha1, size, ltime, QString()) != 0)
                qWarning("cannot upload %s", qPrintable(unique));
        }
        QString url;
        const int result = api().GetFileInfo(fid, url);
        if (result != 0)
            qWarning(
                "no address for %s: %d (%s)", qPrintable(name), result, qPrintable(env.service.lastError()));
        return url;
    }

    static float uploadProgress(const QString& key)
    {
        TransferMap rows;
        TransferListStore::instance().CopyUploads(rows);
        return rows.value(key).progress;
    }

    static float downloadProgress(const QString& key)
    {
        TransferMap rows;
        TransferListStore::instance().CopyDownloads(rows);
        return rows.value(key).progress;
    }

    ApiTestEnv env;
    QString folder;
    int m_files = 0;
};

QTEST_GUILESS_MAIN(TestApiTransfer)
#include "tst_api_transfer.moc"
