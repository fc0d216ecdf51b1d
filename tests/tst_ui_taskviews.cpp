// The transfer views in-process against the local service: rows appearing,
// rising and going with real transfers (paced by the service), cancelling
// one or all, failures shown once and retried, rows shared by name, the task
// pane's switch labels, and the float widget's counts, menu and drops.

#include <QAbstractItemModelTester>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLDownLoadTaskView.h"
#include "KLFileView.h"
#include "KLFloatWidget.h"
#include "KLMyMainWindow.h"
#include "KLTaskCtrlLabel.h"
#include "KLTaskViewWidget.h"
#include "KLUpLoadTaskView.h"
#include "LocalServiceFixture.h"
#include "QKLTaskTabWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QMoveFileDlg.h"
#include "QTaskContrlLabel.h"
#include "RemoteOps.h"
#include "RemoteTreeCache.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TaskViewTexts.h"
#include "TransferListStore.h"
#include "tst_ui_session.h"
#include "tst_ui_support.h"

namespace {
// Returns nSize bytes, each drawn from 0..255 by the global generator. Downloads are compared byte
// for byte against this content.
QByteArray RandomBytes(int nSize)
{
    QByteArray bytes(nSize, Qt::Uninitialized);
    for (int i = 0; i < nSize; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Reads the bar value that column 2 stores under ProgressRole. A stored fraction of 0.5 reads as
// 50.
int Progress(QTreeWidgetItem* item)
{
    return item->data(2, KLTaskListView::ProgressRole).toInt();
}
} // namespace

// The window, the model testers and the tray spy are rebuilt for every slot in init and torn down
// in cleanup. The service session, the cache and m_quota last for the whole run.
class TestUiTaskViews : public QObject {
    Q_OBJECT

    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    TransferListStore& store = TransferListStore::instance();
    QKLWorkingThreadMgr* m_mgr = nullptr;
    std::unique_ptr<KLMyMainWindow> m_main;
    // Checks the upload view's model for consistency while rows come and go, and reports breaches
    // as QtTest failures.
    std::unique_ptr<QAbstractItemModelTester> m_upTester;
    std::unique_ptr<QAbstractItemModelTester> m_downTester;
    std::unique_ptr<QSignalSpy> m_tray;
    // The demo account's quota as read at start. cleanup writes it back after slots that lower it.
    qint64 m_quota = 0;
    // Incremented to give each local file, folder and remote name a unique part, so that slots and
    // data rows do not collide.
    int m_serial = 0;

    // Valid only between init and cleanup, because m_main is recreated per slot.
    KLTaskViewWidget* Panel() const { return m_main->FileView()->TaskView(); }
    KLTaskListView* View(int nKind) const
    {
        // Kind 0 means uploads and any other value means downloads. The cast gives both branches
        // of the conditional one type.
        return nKind == 0 ? static_cast<KLTaskListView*>(Panel()->UpLoadView()) : Panel()->DownLoadView();
    }

    // Each call writes into a fresh folder f<n>, so equal names never clash. It returns the full
    // path, which is also the upload row's name, or an empty string if writing fails.
    QString LocalFile(const QString& qsName, const QByteArray& content)
    {
        const QString path = m_tmp.filePath(QString("f%1/%2").arg(++m_serial).arg(qsName));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }
    // Creates a fresh folder d<n>/qsName and returns its path.
    QString LocalFolder(const QString& qsName)
    {
        const QString path = m_tmp.filePath(QString("d%1/%2").arg(++m_serial).arg(qsName));
        QDir().mkpath(path);
        return path;
    }
    // A file of the demo account's root with this content, known to the cache.
    FileInfo RemoteFile(const QString& qsName, const QByteArray& content)
    {
        // Adds the file on the service directly through the admin call, with the content sent as
        // base64 under the root (pid "0").
        const QJsonObject reply = m_svc.admin("add_file",
            { { "user", LocalServiceFixture::demoUser() }, { "pid", "0" }, { "name", qsName },
                { "content_base64", QString::fromLatin1(content.toBase64()) } });
        FileInfo info;
        // On any failure it only warns and returns an empty FileInfo. Callers check for an empty
        // id.
        if (!reply.value("ok").toBool() || !cache.ReloadAll() || !cache.FindByPath("\\" + qsName, info))
            qWarning("cannot add %s: %s", qPrintable(qsName), qPrintable(reply.value("error").toString()));
        return info;
    }
    // Matches the exact service path, which uses backslashes, as in "\\name".
    bool OnService(const QString& qsPath) const
    {
        for (const QJsonValue& v : m_svc.listTree(LocalServiceFixture::demoUser())) {
            if (v.toObject().value("path").toString() == qsPath)
                return true;
        }
        return false;
    }
    QTreeWidgetItem* RowNamed(KLTaskListView* view, const QString& qsName) const
    {
        // Starts at 1 because top-level item 0 is the header row that holds the cancel-all link.
        // It returns the first match.
        for (int i = 1; i < view->topLevelItemCount(); ++i) {
            if (view->topLevelItem(i)->text(0) == qsName)
                return view->topLevelItem(i);
        }
        return nullptr;
    }
    // A real left click on the row's link.
    bool ClickLink(KLTaskListView* view, QTreeWidgetItem* item)
    {
        // The user looks at the list first.
        Panel()->SwitchTaskView(view->Kind() == 0 ? "上传" : "下载");
        // The link lives in column 3. If its cell is not inside the viewport, the function returns
        // false instead of clicking beside the row.
        view->scrollToItem(item);
        const QModelIndex index = view->model()->index(view->indexOfTopLevelItem(item), 3);
        const QRect rect = view->visualRect(index);
        if (!rect.isValid() || !view->viewport()->rect().contains(rect.center()))
            return false;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        return true;
    }
    // Reads the progress from a copy of the store's records for that kind, not from the view.
    float StoredProgress(int nKind, const QString& qsId) const
    {
        TransferMap records;
        if (nKind == 0)
            store.CopyUploads(records);
        else
            store.CopyDownloads(records);
        return records.value(qsId).progress;
    }
    void WaitIdle() { UiSession::WaitIdle(); }
    // Delivers a drag-enter and then a drop of file URLs at (20,20). If the enter is not accepted,
    // QVERIFY returns before the drop.
    void DropOn(QWidget* w, const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &drop);
    }

private slots:
    void initTestCase()
    {
        // Starts the shared session. The due interval it sets (50 ms) is the value cleanup
        // restores.
        const QString failure = UiSession::Start(m_svc, m_tmp, KELDO_FILEEXT);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_mgr = QKLWorkingThreadMgr::instance();
        KLFileView::SetFileExtPath(KELDO_FILEEXT);
        // Reads the quota through QVariant because JSON numbers arrive as doubles. It must be
        // positive to be restorable.
        m_quota = m_svc.admin("account", { { "user", LocalServiceFixture::demoUser() } })
                      .value("quota")
                      .toVariant()
                      .toLongLong();
        QVERIFY(m_quota > 0);
    }

    void init()
    {
        // Clears the default download folder, so the failure rows of downloadFailureAndRetry begin
        // from "none configured".
        AppSettings::instance().SetDefaultDownloadDir(QString());
        m_main = std::make_unique<KLMyMainWindow>();
        m_main->resize(1021, 630);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        m_upTester = std::make_unique<QAbstractItemModelTester>(
            View(0)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_downTester = std::make_unique<QAbstractItemModelTester>(
            View(1)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Counts SigTrayMessage emissions for this slot only, since a new spy is made per slot.
        m_tray = std::make_unique<QSignalSpy>(Panel(), &KLTaskViewWidget::SigTrayMessage);
    }

    void cleanup()
    {
        // Order matters here. Faults and pacing are reset first. Running and queued transfers are
        // stopped, and the worker threads are drained before the store is cleared, so that no
        // finishing task writes into it afterwards.
        m_svc.clearFaults();
        m_mgr->SetDueInterval(50);
        m_mgr->StopAllUploads();
        m_mgr->StopAllDownloads();
        TaskQueue::instance().RemoveAllUploads();
        TaskQueue::instance().RemoveAllDownloads();
        m_mgr->waitForDone(30000);
        TransferListStore::instance().ClearAll();
        KLFloatWidget::SetFolderChooser({});
        // The spy and the testers watch objects that the window owns, so they are released before
        // m_main.
        m_tray.reset();
        m_upTester.reset();
        m_downTester.reset();
        m_main.reset();
        // Restores the quota, which uploadFailureQuotaFull lowers.
        m_svc.admin("set_quota", { { "user", LocalServiceFixture::demoUser() }, { "quota", m_quota } });
    }

    // Sizes are bytes divided by 1024 with two decimals. A value stays in K up to exactly 1 MiB.
    // "1536" gives 1.50K and "1" gives 0.00K. 1048577 passes 1 MiB and gives 1.00M, and 5000000 /
    // 1048576 gives 4.77M. "0", the empty string and non-numbers come back unchanged.
    void sizeTexts_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero unchanged") << "0"
                                        << "0";
        QTest::newRow("not a number unchanged") << "2.00M"
                                                << "2.00M";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("one byte") << "1"
                                  << "0.00K";
        QTest::newRow("1536") << "1536"
                              << "1.50K";
        QTest::newRow("1 MiB stays K") << "1048576"
                                       << "1024.00K";
        QTest::newRow("1 MiB + 1") << "1048577"
                                   << "1.00M";
        QTest::newRow("5000000") << "5000000"
                                 << "4.77M";
    }
    void sizeTexts()
    {
        QFETCH(QString, size);
        QFETCH(QString, text);
        QCOMPARE(TaskViewTexts::SizeText(size), text);
    }

    void quotaAndFolderChecks()
    {
        // Exceeded means used plus size is above the total: 100 + 100 = 200 is not, and 100 + 101
        // is.
        QVERIFY(!TaskViewTexts::QuotaExceeded(100, 200, "100"));
        QVERIFY(TaskViewTexts::QuotaExceeded(100, 200, "101"));
        // 64-bit sums: 3 GiB + 2 GiB does not wrap.
        QVERIFY(TaskViewTexts::QuotaExceeded(3221225472LL, 4294967296LL, "2147483648"));
        // An empty setting and "0" count as no folder configured, so neither counts as gone. Only
        // a configured path that does not exist does.
        QVERIFY(!TaskViewTexts::DownloadFolderGone(""));
        QVERIFY(!TaskViewTexts::DownloadFolderGone("0"));
        QVERIFY(!TaskViewTexts::DownloadFolderGone(m_tmp.path()));
        QVERIFY(TaskViewTexts::DownloadFolderGone(m_tmp.filePath("no-such-folder")));
    }

    // With no records, each view holds just the header row with its link. Column widths are
    // 500/80/100/70, and the refresh timer runs at 500 ms for uploads and 200 ms for downloads.
    void emptyViews()
    {
        const QStringList captions { "上传", "下载" };
        for (int kind : { 0, 1 }) {
            KLTaskListView* view = View(kind);
            view->FreshShowTask();
            QCOMPARE(view->topLevelItemCount(), 1);
            QCOMPARE(view->HeaderRow()->text(0), QString("待处理的任务"));
            QCOMPARE(view->HeaderRow()->foreground(0).color(), QColor(0, 85, 255));
            QCOMPARE(view->HeaderLink()->text(), QString("取消所有"));
            QCOMPARE(
                view->HeaderLink()->Action(), kind == 0 ? QString("取消所有上传") : QString("取消所有下载"));
            QCOMPARE(view->itemWidget(view->HeaderRow(), 3), view->HeaderLink());
            QCOMPARE(view->headerItem()->text(0), QString("文件路径"));
            QCOMPARE(view->headerItem()->text(3), QString("操作"));
            const int widths[] = { 500, 80, 100, 70 };
            for (int c = 0; c < 4; ++c)
                QCOMPARE(view->columnWidth(c), widths[c]);
            QCOMPARE(view->RefreshTimer()->interval(), kind == 0 ? 500 : 200);
            QVERIFY(view->RefreshTimer()->isActive());
        }
        QCOMPARE(Panel()->UpLoadCtrl()->text(), captions[0]);
        QCOMPARE(Panel()->DownLoadCtrl()->text(), captions[1]);
        QCOMPARE(Panel()->TabWidget()->tabText(0), QString("上传  "));
        QCOMPARE(Panel()->TabWidget()->tabText(1), QString("下载  "));
    }

    // A paced transfer: the row comes, its bar rises, the caption counts, and
    // the row goes when the transfer ends.
    void transferRowLifecycle_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("upload") << 0;
        QTest::newRow("download") << 1;
    }
    void transferRowLifecycle()
    {
        QFETCH(int, kind);
        // Uploads larger: the socket's buffers take a good part of the body at once.
        const QByteArray content = RandomBytes(kind == 0 ? 8000000 : 600000);
        const QString name = QString("life%1-%2.bin").arg(kind).arg(++m_serial);
        QString rowName;
        QString localTarget;
        if (kind == 0) {
            // "count" 1 paces just the next upload request.
            QVERIFY(m_svc.injectFault("store.upload", { { "count", 1 }, { "rate_bytes_per_s", 2000000 } }));
            rowName = LocalFile(name, content);
            QCOMPARE(TaskBuilder::QueueUpload(rowName, "0").size(), 1);
            // The size is taken from the record before the transfer reports its own.
            View(kind)->FreshShowTask();
        } else {
            const FileInfo remote = RemoteFile(name, content);
            QVERIFY(!remote.id.isEmpty());
            QVERIFY(m_svc.injectFault("store.download", { { "count", 1 }, { "rate_bytes_per_s", 250000 } }));
            const QString folder = LocalFolder("down");
            localTarget = QDir(folder).filePath(name);
            rowName = name;
            QCOMPARE(TaskBuilder::QueueDownload(remote, folder).size(), 1);
            View(kind)->FreshShowTask();
        }
        KLTaskListView* view = View(kind);
        QTRY_VERIFY(RowNamed(view, rowName));
        QTreeWidgetItem* row = RowNamed(view, rowName);
        QCOMPARE(view->RowCount(), 1);
        // 8,000,000 / 1048576 = 7.63M, and 600,000 / 1024 = 585.94K. These use the SizeText rules
        // checked in sizeTexts.
        QCOMPARE(row->text(1), kind == 0 ? QString("7.63M") : QString("585.94K"));
        QCOMPARE(row->text(3), QString("取消"));
        QCOMPARE(row->data(3, KLTaskListView::WordRole).toString(),
            kind == 0 ? QString("取消上传") : QString("取消下载"));
        QVERIFY(!row->icon(0).isNull());
        const QString caption = kind == 0 ? QString("上传") : QString("下载");
        KLTaskCtrlLabel* ctrl = kind == 0 ? Panel()->UpLoadCtrl() : Panel()->DownLoadCtrl();
        // The switch label shows ":1" while one record of that kind exists, and its bare word once
        // none is left.
        QCOMPARE(ctrl->text(), caption + ":1");
        QTRY_VERIFY_WITH_TIMEOUT(RowNamed(view, rowName) && Progress(RowNamed(view, rowName)) > 0
                && Progress(RowNamed(view, rowName)) < 100,
            20000);
        QTRY_COMPARE_WITH_TIMEOUT(view->RowCount(), 0, 30000);
        QCOMPARE(ctrl->text(), caption);
        // WaitIdle delivers the finished task's reports before the service or the local file is
        // examined.
        WaitIdle();
        if (kind == 0) {
            QVERIFY(OnService("\\" + name));
        } else {
            QFile file(localTarget);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == content);
        }
    }

    void cancelWaitingUpload()
    {
        QVERIFY(m_svc.resetCounters());
        // Without a count, every upload is paced. The 600,000-byte first file takes about 2 s at
        // 300,000 B/s, so the second is still waiting when its link is clicked.
        QVERIFY(m_svc.injectFault("store.upload", { { "rate_bytes_per_s", 300000 } }));
        const QString first = LocalFile(QString("first%1.bin").arg(m_serial), RandomBytes(600000));
        const QString second = LocalFile(QString("second%1.bin").arg(m_serial), RandomBytes(1000));
        QCOMPARE(TaskBuilder::QueueUpload(first, "0").size(), 1);
        QCOMPARE(TaskBuilder::QueueUpload(second, "0").size(), 1);
        KLTaskListView* view = View(0);
        QTRY_COMPARE(view->RowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(Progress(RowNamed(view, first)) > 0, 20000);
        // Clicking a waiting row's link takes it out of the queue at once, before any request for
        // it is made.
        QVERIFY(ClickLink(view, RowNamed(view, second)));
        QVERIFY(!TaskQueue::instance().HasUpload(second));
        QTRY_COMPARE(view->RowCount(), 1);
        QCOMPARE(RowNamed(view, first) != nullptr, true);
        WaitIdle();
        QTRY_COMPARE(view->RowCount(), 0);
        // Only the first file reached the store and was reported back.
        QCOMPARE(m_svc.counter("store.upload"), 1);
        QCOMPARE(m_svc.counter("file.upload_back"), 1);
        QVERIFY(OnService("\\" + QFileInfo(first).fileName()));
        QVERIFY(!OnService("\\" + QFileInfo(second).fileName()));
    }

    void cancelAllDownloads()
    {
        // Three files of 400,000 bytes at 200,000 B/s take about 2 s each, so all three are still
        // pending when the header link is clicked.
        QVERIFY(m_svc.injectFault("store.download", { { "rate_bytes_per_s", 200000 } }));
        const QString folder = LocalFolder("all");
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            const QString name = QString("all%1-%2.bin").arg(i).arg(++m_serial);
            const FileInfo remote = RemoteFile(name, RandomBytes(400000));
            QVERIFY(!remote.id.isEmpty());
            QCOMPARE(TaskBuilder::QueueDownload(remote, folder).size(), 1);
            names << name;
        }
        KLTaskListView* view = View(1);
        QTRY_COMPARE(view->RowCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(Progress(RowNamed(view, names[0])) > 0, 20000);
        QTest::mouseClick(view->HeaderLink(), Qt::LeftButton);
        // The cancel-all link empties the download queue synchronously.
        QVERIFY(TaskQueue::instance().Downloads().isEmpty());
        QTRY_COMPARE(view->RowCount(), 0);
        QCOMPARE(Panel()->DownLoadCtrl()->text(), QString("下载"));
        QTRY_COMPARE_WITH_TIMEOUT(m_mgr->RunningDownloadCount(), 0, 20000);
        m_mgr->waitForDone(30000);
        // A cancelled download leaves no partial file in the target folder.
        for (const QString& name : names)
            QVERIFY2(!QFile::exists(QDir(folder).filePath(name)), qPrintable(name));
    }

    // A download cut mid-body turns red; the tray speaks only when the
    // configured folder is gone, once; the retry link completes it.
    void downloadFailureAndRetry_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("messages");
        QTest::newRow("no folder configured") << "" << 0;
        QTest::newRow("folder present") << "present" << 0;
        QTest::newRow("folder gone") << "gone" << 1;
    }
    void downloadFailureAndRetry()
    {
        QFETCH(QString, setting);
        QFETCH(int, messages);
        QString configured;
        if (setting == "present")
            configured = LocalFolder("present");
        else if (setting == "gone")
            configured = m_tmp.filePath(QString("gone%1").arg(++m_serial));
        AppSettings::instance().SetDefaultDownloadDir(configured);

        const QByteArray content = RandomBytes(300000);
        const QString name = QString("cut%1.bin").arg(++m_serial);
        const FileInfo remote = RemoteFile(name, content);
        QVERIFY(!remote.id.isEmpty());
        // The first download request is cut after 100,000 of the 300,000 bytes. The retry meets no
        // fault.
        QVERIFY(m_svc.injectFault("store.download", { { "count", 1 }, { "drop_after_bytes", 100000 } }));
        const QString folder = LocalFolder("retry");
        const QList<int> ids = TaskBuilder::QueueDownload(remote, folder);
        QCOMPARE(ids.size(), 1);
        const QString id = QString::number(ids.first());

        KLTaskListView* view = View(1);
        QTRY_VERIFY_WITH_TIMEOUT(RowNamed(view, name) && RowNamed(view, name)->text(3) == "点击重试", 20000);
        // Extra refreshes must not repeat the tray message: exactly one for "gone" and none
        // otherwise.
        for (int i = 0; i < 3; ++i)
            view->FreshShowTask();
        QTreeWidgetItem* row = RowNamed(view, name);
        QCOMPARE(row->data(3, KLTaskListView::WordRole).toString(), QString("重试"));
        QCOMPARE(row->foreground(3).color(), QColor(255, 0, 0));
        QCOMPARE(row->data(3, KLTaskListView::StyleRole).toString(), TaskViewTexts::RetryLinkStyle());
        QCOMPARE(Progress(row), 0);
        // The failed record's stored progress is reset to 0, matching the bar.
        QCOMPARE(StoredProgress(1, id), 0.0f);
        QCOMPARE(m_tray->count(), messages);
        if (messages) {
            QCOMPARE(m_tray->at(0).at(0).toString(), QString("柯朵提示:"));
            QCOMPARE(m_tray->at(0).at(1).toString(),
                QString("默认下载目录已经不存在,文件下载不成功.\n请重新设置."));
            // Without a system tray, the main window's notice shows the text instead.
            QVERIFY(KLMyMainWindow::HasTray() || m_main->NoticeText().contains("默认下载目录已经不存在"));
        }

        // The retry click turns the link back into a cancel link before the transfer finishes.
        QVERIFY(ClickLink(view, row));
        QCOMPARE(row->text(3), QString("取消"));
        QCOMPARE(row->data(3, KLTaskListView::WordRole).toString(), QString("取消下载"));
        QTRY_COMPARE_WITH_TIMEOUT(view->RowCount(), 0, 30000);
        WaitIdle();
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == content);
        QCOMPARE(m_tray->count(), messages);
    }

    void uploadFailureQuotaFull()
    {
        // Sets the quota to 1000 bytes above the space in use, so the 50,000-byte upload cannot
        // fit.
        const QJsonObject account = m_svc.admin("account", { { "user", LocalServiceFixture::demoUser() } });
        const qint64 used = account.value("used").toVariant().toLongLong();
        QVERIFY(
            m_svc
                .admin("set_quota", { { "user", LocalServiceFixture::demoUser() }, { "quota", used + 1000 } })
                .value("ok")
                .toBool());
        // FreshAll reloads the account figures, so the client sees the lowered quota.
        m_main->FreshAll();
        QCOMPARE(AppSettings::instance().QuotaTotal(), used + 1000);

        const QString path = LocalFile(QString("big%1.bin").arg(m_serial), RandomBytes(50000));
        QCOMPARE(TaskBuilder::QueueUpload(path, "0").size(), 1);
        KLTaskListView* view = View(0);
        QTRY_VERIFY_WITH_TIMEOUT(RowNamed(view, path) && RowNamed(view, path)->text(3) == "点击重试", 20000);
        for (int i = 0; i < 3; ++i)
            view->FreshShowTask();
        QCOMPARE(m_tray->count(), 1);
        QCOMPARE(m_tray->at(0).at(1).toString(), QString("您的柯朵空间不足,上传失败!"));
        QCOMPARE(Progress(RowNamed(view, path)), 0);
        QVERIFY(!OnService("\\" + QFileInfo(path).fileName()));
    }

    // Rows are matched by name; a shared row lives while the record whose id
    // it holds does.
    void sameNameShareRow()
    {
        KLTaskListView* view = View(1);
        // Two records named alike share one row, which holds the first id (9000). The size 2048
        // shows as 2.00K, while the label still counts both records.
        QVERIFY(store.AddDownload("9000", "same.bin", "2048"));
        QVERIFY(store.AddDownload("9001", "same.bin", "2048"));
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 1);
        QCOMPARE(view->topLevelItem(1)->data(0, KLTaskListView::IdRole).toString(), QString("9000"));
        QCOMPARE(view->topLevelItem(1)->text(1), QString("2.00K"));
        QCOMPARE(Panel()->DownLoadCtrl()->text(), QString("下载:2"));

        // Removing the record the row does not hold leaves the row in place.
        QVERIFY(store.RemoveDownload("9001"));
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 1);
        QCOMPARE(view->topLevelItem(1)->data(0, KLTaskListView::IdRole).toString(), QString("9000"));

        QVERIFY(store.AddDownload("9001", "same.bin", "2048"));
        // Once 9000, the id the row held, goes, the refresh shows no row even though 9001 remains.
        // A progress update on 9001 brings it back under that id, with 0.5 shown as 50.
        QVERIFY(store.RemoveDownload("9000"));
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 0);
        QVERIFY(store.SetDownloadProgress("9001", 0.5f, QString()));
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 1);
        QCOMPARE(view->topLevelItem(1)->data(0, KLTaskListView::IdRole).toString(), QString("9001"));
        QCOMPARE(Progress(view->topLevelItem(1)), 50);

        // Other names keep their own rows, in the order first seen.
        QVERIFY(store.AddDownload("9002", "other.bin", "1"));
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 2);
        QCOMPARE(view->topLevelItem(2)->text(0), QString("other.bin"));
        // Row 1 keeps tracking 9001 after another name adds its own row, so 0.75 reads 75.
        QVERIFY(store.SetDownloadProgress("9001", 0.75f, QString()));
        view->FreshShowTask();
        QCOMPARE(Progress(view->topLevelItem(1)), 75);
    }

    // A cancel on a row whose transfer has just finished touches nothing else.
    void cancelFinishedRow()
    {
        KLTaskListView* view = View(0);
        QVERIFY(store.AddUpload("9100", "/tmp/done.bin", "5"));
        QVERIFY(store.AddUpload("9101", "/tmp/other.bin", "5"));
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 2);
        QTreeWidgetItem* done = RowNamed(view, "/tmp/done.bin");
        // The record finishes before the click, so the click lands on a row whose record is
        // already gone, and 9101 must survive.
        QVERIFY(store.FinishUpload("9100"));
        QVERIFY(ClickLink(view, done));
        TransferMap uploads;
        store.CopyUploads(uploads);
        QCOMPARE(uploads.keys(), QStringList { "9101" });
        view->FreshShowTask();
        QCOMPARE(view->RowCount(), 1);
        QCOMPARE(view->topLevelItem(1)->text(0), QString("/tmp/other.bin"));
    }

    void switchLabels()
    {
        KLTaskViewWidget* panel = Panel();
        // The upload label starts active.
        QCOMPARE(panel->CurrentWord(), QString("上传"));
        QVERIFY(panel->UpLoadCtrl()->IsActive());
        QTest::mouseClick(panel->DownLoadCtrl(), Qt::LeftButton);
        QCOMPARE(panel->CurrentWord(), QString("下载"));
        QCOMPARE(panel->TabWidget()->currentIndex(), 1);
        QVERIFY(panel->DownLoadCtrl()->IsActive());
        QVERIFY(!panel->UpLoadCtrl()->IsActive());
        // The label's style sheet carries the active or idle picture.
        QVERIFY(panel->DownLoadCtrl()->styleSheet().contains("UpDownBtActive.png"));
        QVERIFY(panel->UpLoadCtrl()->styleSheet().contains("UpDownBt.png"));
        // Only the inactive label lights up under the pointer.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(panel->UpLoadCtrl(), &enter);
        QVERIFY(panel->UpLoadCtrl()->styleSheet().contains("UpDownBtMouseHover.png"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(panel->UpLoadCtrl(), &leave);
        QVERIFY(panel->UpLoadCtrl()->styleSheet().contains("UpDownBt.png"));
        QApplication::sendEvent(panel->DownLoadCtrl(), &enter);
        QVERIFY(panel->DownLoadCtrl()->styleSheet().contains("UpDownBtActive.png"));
        // A right click does not switch views.
        QTest::mouseClick(panel->UpLoadCtrl(), Qt::RightButton);
        QCOMPARE(panel->CurrentWord(), QString("下载"));
        QTest::mouseClick(panel->UpLoadCtrl(), Qt::LeftButton);
        QCOMPARE(panel->TabWidget()->currentIndex(), 0);
        // An unknown word falls back to the upload view.
        panel->SwitchTaskView("其他");
        QCOMPARE(panel->CurrentWord(), QString("上传"));
    }

    void floatCounts()
    {
        KLFloatWidget* floatWidget = m_main->FloatWidget();
        floatWidget->FreshShowTask();
        // With no records of either kind, the idle picture shows instead of the counts.
        QVERIFY(floatWidget->ShowsIdlePicture());
        QVERIFY(store.AddUpload("9200", "/tmp/a", "1"));
        QVERIFY(store.AddUpload("9201", "/tmp/b", "1"));
        QVERIFY(store.AddDownload("9202", "c", "1"));
        floatWidget->FreshShowTask();
        QVERIFY(!floatWidget->ShowsIdlePicture());
        QCOMPARE(floatWidget->UpLoadNumText(), QString("2"));
        QCOMPARE(floatWidget->DownLoadNumText(), QString("1"));
        // Clearing one kind drops its count to 0. The idle picture returns only when both kinds
        // are empty.
        store.ClearUploads();
        floatWidget->FreshShowTask();
        QCOMPARE(floatWidget->UpLoadNumText(), QString("0"));
        store.ClearDownloads();
        floatWidget->FreshShowTask();
        QVERIFY(floatWidget->ShowsIdlePicture());
        // The float widget keeps this size.
        QCOMPARE(floatWidget->size(), QSize(169, 93));
    }

    void floatMenuAndDoubleClick()
    {
        KLFloatWidget* floatWidget = m_main->FloatWidget();
        // The caller owns the returned menu, and the unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(floatWidget->BuildMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, QStringList({ "   显示主界面   ", "   切换帐户   ", "   退出   " }));

        m_main->ShowFloatMode();
        QVERIFY(floatWidget->isVisible());
        QVERIFY(m_main->IsFloatMode());
        // Dragging moves it with the pointer.
        QCOMPARE(DragBy(floatWidget, QPoint(30, 30), QPoint(-40, 25)), QPoint(-40, 25));
        // A double click leaves float mode and shows the main window again.
        QTest::mouseDClick(floatWidget, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QVERIFY(!floatWidget->isVisible());
        QVERIFY(!m_main->IsFloatMode());
        QVERIFY(m_main->isVisible());
    }

    void floatDropQueuedFile()
    {
        // Nothing is taken from the queue while this runs.
        m_mgr->SetDueInterval(3600000);
        const QString path = LocalFile("queued.bin", "abc");
        QCOMPARE(TaskBuilder::QueueUpload(path, "0").size(), 1);
        int asked = 0;
        // The chooser counts its calls and answers with the root id "0".
        KLFloatWidget::SetFolderChooser([&asked](QWidget*, QString& id) {
            ++asked;
            id = "0";
            return true;
        });
        // Dropping a path that is already queued still asks for a folder once, but it adds no
        // second entry and gives a notice instead.
        DropOn(m_main->FloatWidget(), { path });
        QCOMPARE(asked, 1);
        QCOMPARE(TaskQueue::instance().Uploads().size(), 1);
        QVERIFY(KLMyMainWindow::HasTray() || m_main->NoticeText().contains("文件已经在上传列表中"));

        // A cancelled choice queues nothing.
        const QString other = LocalFile("notqueued.bin", "abc");
        // A chooser that returns false stops the drop before anything is queued.
        KLFloatWidget::SetFolderChooser([](QWidget*, QString&) { return false; });
        DropOn(m_main->FloatWidget(), { other });
        QCOMPARE(TaskQueue::instance().Uploads().size(), 1);
    }

    // Without a chooser of its own, a drop asks with the move dialog and
    // uploads into the folder chosen there.
    void floatDropAsksTheMoveDialog()
    {
        // The move dialog's tree is built from the cache, so the cache is reloaded and the demo
        // folder found first.
        QVERIFY(cache.ReloadAll());
        FileInfo docs;
        QVERIFY(cache.FindByPath("\\文档", docs));
        KLFloatWidget::SetFolderChooser({});
        int asked = 0;
        // The handler stands in for running the dialog modally. It selects the folder and accepts,
        // or returns 0 when the folder is missing from the tree.
        QMoveFileDlg::SetRunHandler([&](QMoveFileDlg& dlg) {
            ++asked;
            QTreeWidgetItem* item = dlg.Tree()->ItemOf(docs.id);
            if (!item)
                return 0;
            item->setSelected(true);
            dlg.accept();
            return dlg.result();
        });
        const QString file = LocalFile("viadialog.bin", "xyz");
        DropOn(m_main->FloatWidget(), { file });
        // The handler is cleared right away, so later slots run the real dialog.
        QMoveFileDlg::SetRunHandler({});
        QCOMPARE(asked, 1);
        const QList<TaskEntry> ups = TaskQueue::instance().Uploads();
        QCOMPARE(ups.size(), 1);
        QCOMPARE(ups.first().action.file.parentId, docs.id);
    }

    void floatDropFolder()
    {
        FileInfo target;
        // Creates a fresh remote folder, drop<n>, under the root as the drop target.
        QCOMPARE(RemoteOps::CreateFolder(QString("drop%1").arg(++m_serial), "0", target), 0);
        const QString root = LocalFolder("dropped");
        QVERIFY(QDir().mkpath(root + "/sub/deeper"));
        const QByteArray a = RandomBytes(1000), b = RandomBytes(2000), c = RandomBytes(3000);
        for (const auto& f : { qMakePair(QString("a.txt"), a), qMakePair(QString("sub/b.txt"), b),
                 qMakePair(QString("sub/deeper/c.txt"), c) }) {
            QFile file(root + "/" + f.first);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(f.second);
        }
        const QString single = LocalFile("single.txt", "single");
        KLFloatWidget::SetFolderChooser([&target](QWidget*, QString& id) {
            id = target.id;
            return true;
        });
        // A folder and a single file are dropped together. The folder is recreated under the
        // target by its own name, nested folders included.
        DropOn(m_main->FloatWidget(), { root, single });
        WaitIdle();
        const QString base = "\\" + target.name;
        for (const QString& p : { QString("\\dropped"), QString("\\dropped\\a.txt"),
                 QString("\\dropped\\sub"), QString("\\dropped\\sub\\b.txt"),
                 QString("\\dropped\\sub\\deeper\\c.txt"), QString("\\single.txt") })
            QVERIFY2(OnService(base + p), qPrintable(base + p));
    }
};

// Expands to a main that sets up a private home and a QApplication before running the slots.
KL_GUI_TEST_MAIN(TestUiTaskViews)
#include "tst_ui_taskviews.moc"
