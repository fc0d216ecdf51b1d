// The main window in-process against the local service: start-up into the
// window, its texts, the title bar, quitting and account switching, and the
// fallbacks of a desktop without a tray (the offscreen platform has none).

#include <QDir>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include "AppSettings.h"
#include "AppUtils.h"
#include "CKLLogInDlg.h"
#include "DeployConfig.h"
#include "InFlightFiles.h"
#include "KLApiClient.h"
#include "KLFileView.h"
#include "KLFloatWidget.h"
#include "KLFolderTree.h"
#include "KLGuiSupport.h"
#include "KLMainTexts.h"
#include "KLMyMainWindow.h"
#include "KLWelcomWidget.h"
#include "LocalServiceFixture.h"
#include "QEditLabel.h"
#include "QKLWorkingThreadMgr.h"
#include "QLogWindowContrlLabel.h"
#include "QMainWindowCtrLabel.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

namespace {

// Every folder below the tree's root item, as "parent/child" paths, sorted.
void collectFolders(QTreeWidgetItem* item, const QString& prefix, QStringList& out)
{
    // Depth-first walk: a folder's path is appended before the paths of its children. The order
    // returned to callers comes only from the sort in treeFolders.
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        // Children of the root get no leading slash, so the path of a child "b" under "a" is
        // "a/b", and "a" itself is just "a". The root item's own text never appears.
        const QString path = prefix.isEmpty() ? child->text(0) : prefix + "/" + child->text(0);
        out << path;
        collectFolders(child, path, out);
    }
}

// Only the first top-level item is walked, and its own text is left out. A tree holding nothing
// but the root therefore yields an empty list, which changeAccountShowsTheOtherTree relies on.
QStringList treeFolders(QTreeWidget* tree)
{
    QStringList out;
    if (tree->topLevelItemCount() > 0)
        collectFolders(tree->topLevelItem(0), QString(), out);
    // Sorting makes the list comparable with the service listing, whatever order either side
    // produces.
    out.sort();
    return out;
}

} // namespace

class TestUiMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void quotaTexts_data();
    void quotaTexts();
    void userBoxName_data();
    void userBoxName();

    void startUpShowsTheAccount();
    void titleBarNeverQuits_data();
    void titleBarNeverQuits();
    void closeAsksAndStopsTransfers_data();
    void closeAsksAndStopsTransfers();
    void changeAccountShowsTheOtherTree();
    void failedReloginEndsTheClient();
    void withoutTrayNothingIsLost();
    void trayMenuFollowsTheLoad();
    void brokenPictureFallsBack();

private:
    bool SignIn(const QString& user, const QString& password);
    // A window loaded the way start-up loads it.
    KLMyMainWindow* LoadedWindow();

    // Started once in initTestCase and shared by every case. It also holds the extra "other"
    // account used for account switching.
    LocalServiceFixture m_svc;
    // Holds the deployment ini and is the parent of the download folder that
    // withoutTrayNothingIsLost never creates.
    QTemporaryDir m_tmp;
    // Exit codes recorded by the exit handler in place of ending the process. Cleared in init, so
    // each case sees only its own exits.
    QList<int> m_exits;
};

void TestUiMainWindow::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    // The deployment file is written by the fixture and loaded before any client call, so the
    // client talks to the local service.
    const QString ini = m_tmp.filePath("KeldoDeploy.ini");
    QVERIFY(m_svc.writeDeployIni(ini));
    QVERIFY(DeployConfig::instance().loadFile(ini));
    QVERIFY(m_svc.addAccount("other", "other123", true));
    // Without this, hiding or closing the last visible window during a case would quit the
    // application and end the whole run.
    qApp->setQuitOnLastWindowClosed(false);
    // Routes the client's exit requests into m_exits. A quit then shows up as a recorded code, and
    // the test process keeps running.
    KLGui::SetExitHandler([this](int nCode) { m_exits << nCode; });
    // The same build-time path to the extension table that tst_ui_resources checks.
    KLFileView::SetFileExtPath(KELDO_FILEEXT);
}

// Each case starts from default settings, an empty folder cache, no queued or stored transfers and
// zeroed service counters. A failed resetCounters stops the case early, before it can misread
// counts left by the previous case.
void TestUiMainWindow::init()
{
    m_exits.clear();
    AppSettings::instance().Reset();
    RemoteTreeCache::instance().Clear();
    TaskQueue::instance().RemoveAllUploads();
    TaskQueue::instance().RemoveAllDownloads();
    TransferListStore::instance().ClearAll();
    QVERIFY(m_svc.resetCounters());
}

void TestUiMainWindow::cleanup()
{
    // A confirmed quit abandons transfers for good; the next case starts anew.
    InFlightFiles::Reopen();
    // The handler is reset to empty so that a lambda capturing a finished case's locals is never
    // called afterwards.
    KLGui::SetConfirmHandler({});
    // Windows are hidden rather than deleted. Those created by a case are owned by its locals or
    // scoped pointers and are destroyed there.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    // The welcome widget is a single shared instance. It is destroyed so that the next start-up
    // creates a fresh one.
    KLWelcomWidget::DestroyInstance();
}

// Credentials are stored in settings before the token request, so the later load uses the same
// account. A non-zero GetToken result returns false and leaves the user id untouched.
bool TestUiMainWindow::SignIn(const QString& user, const QString& password)
{
    AppSettings& settings = AppSettings::instance();
    settings.SetAccountName(user);
    settings.SetPassword(password);
    if (KLApiClient::instance().GetToken(user.toLocal8Bit(), password.toLocal8Bit()) != 0)
        return false;
    settings.SetUserId(QString::fromUtf8(KLApiClient::instance().Uid()));
    return true;
}

KLMyMainWindow* TestUiMainWindow::LoadedWindow()
{
    auto* w = new KLMyMainWindow;
    // The window is not deleted on close, because the caller's QScopedPointer owns it. Deleting on
    // close as well would free it twice.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    // Loading goes through the worker manager as at start-up, and the window reports completion
    // through IsLoaded.
    QKLWorkingThreadMgr::instance()->StartLoadMainFrame();
    // Spins the event loop for up to 20 s. On timeout the window is deleted and nullptr is
    // returned, which every caller checks with QVERIFY(w).
    if (!QTest::qWaitFor([w] { return w->IsLoaded(); }, 20000)) {
        delete w;
        return nullptr;
    }
    return w;
}

// Rows pin the unit switch and the rounding. 1073741824 bytes is exactly 1024 M and stays in M,
// while 1073742848 (1 GB plus 1 K) becomes 1.00G. The total 1048577*1024 is also 1073742848, so it
// reads 1.00G. Percent truncates: 1 of 3 gives 33 and 2 of 3 gives 66, 0 of 0 gives 0, and a few
// bytes show as 0.00K.
void TestUiMainWindow::quotaTexts_data()
{
    QTest::addColumn<qulonglong>("used");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing at all") << 0ULL << 0ULL << "0M/0G" << 0;
    QTest::newRow("exactly 1 GB used is shown in M")
        << 1073741824ULL << 10737418240ULL << "1024.00M/10.00G" << 10;
    QTest::newRow("just over 1 GB") << 1073742848ULL << 10737418240ULL << "1.00G/10.00G" << 10;
    QTest::newRow("a few K") << 3072ULL << 1048577ULL * 1024 << "3.00K/1.00G" << 0;
    QTest::newRow("a third truncates") << 1ULL << 3ULL << "0.00K/0.00K" << 33;
    QTest::newRow("two thirds truncates") << 2ULL << 3ULL << "0.00K/0.00K" << 66;
    QTest::newRow("full") << 5242880ULL << 5242880ULL << "5.00M/5.00M" << 100;
}

void TestUiMainWindow::quotaTexts()
{
    QFETCH(qulonglong, used);
    QFETCH(qulonglong, total);
    QFETCH(QString, text);
    QFETCH(int, percent);
    QCOMPARE(KLMainTexts::QuotaText(used, total), text);
    QCOMPARE(KLMainTexts::QuotaPercent(used, total), percent);
}

// An empty name gets a fixed default, eight characters are shown whole, and a ninth cuts the name
// to its first eight plus "...". The rows use CJK text, so the limit counts QString characters.
void TestUiMainWindow::userBoxName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "云川用户";
    QTest::newRow("eight whole") << "一二三四五六七八"
                                 << "一二三四五六七八";
    QTest::newRow("nine cut") << "一二三四五六七八九"
                              << "一二三四五六七八...";
}

void TestUiMainWindow::userBoxName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(KLMainTexts::UserBoxName(name), shown);
}

void TestUiMainWindow::startUpShowsTheAccount()
{
    QVERIFY(SignIn(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword()));
    QScopedPointer<KLMyMainWindow> w(LoadedWindow());
    QVERIFY(w);
    QVERIFY(w->isVisible());
    // The fixed size the loaded window is expected to have.
    QCOMPARE(w->size(), QSize(1021, 630));

    // Every folder of the service is in the tree, under the right parent.
    const QJsonArray tree = m_svc.listTree(LocalServiceFixture::demoUser());
    QStringList serviceFolders;
    QStringList rootRows;
    for (const QJsonValue& v : tree) {
        const QJsonObject o = v.toObject();
        // Service paths may use backslashes and a leading slash. Both are normalised to the "a/b"
        // form that treeFolders produces.
        QString path = o.value("path").toString();
        path.replace('\\', '/');
        if (path.startsWith('/'))
            path.remove(0, 1);
        // Only folders go into serviceFolders. Any entry, file or folder, whose path has no slash
        // is a root row.
        if (o.value("is_dir").toBool())
            serviceFolders << path;
        if (!path.contains('/'))
            rootRows << path;
    }
    serviceFolders.sort();
    // Guards against an empty demo tree, which would make the comparison pass trivially.
    QVERIFY(!serviceFolders.isEmpty());
    QCOMPARE(treeFolders(w->FolderTree()), serviceFolders);

    // The root's rows in the file view are the service's root listing.
    auto* detail = w->FileView()->findChild<QTreeView*>();
    QVERIFY(detail);
    QStringList shown;
    for (int r = 0; r < detail->model()->rowCount(); ++r)
        shown << detail->model()->index(r, 0).data().toString();
    shown.sort();
    rootRows.sort();
    QCOMPARE(shown, rootRows);

    QCOMPARE(w->UserNameText(), QStringLiteral("柯朵演示用户"));
    quint64 used = 0, total = 0;
    // The expected text is built from the service's own figures with the formatter checked in
    // quotaTexts.
    QCOMPARE(KLApiClient::instance().GetQuota(used, total), 0);
    QCOMPARE(w->QuotaText(), KLMainTexts::QuotaText(used, total));
    // Loading also stores the account picture under the per-user directory.
    QVERIFY(QFile::exists(QDir(AppSettings::instance().PerUserDir()).filePath("image/photo.JPEG")));
}

void TestUiMainWindow::titleBarNeverQuits_data()
{
    // Both title-bar buttons are tried with the float widget setting both on and off.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("floatWidget");
    QTest::newRow("close, float widget on") << "label_Close" << true;
    QTest::newRow("close, float widget off") << "label_Close" << false;
    QTest::newRow("minimise, float widget on") << "label_Mix" << true;
    QTest::newRow("minimise, float widget off") << "label_Mix" << false;
}

void TestUiMainWindow::titleBarNeverQuits()
{
    QFETCH(QString, button);
    QFETCH(bool, floatWidget);
    AppSettings::instance().SetShowFloatWidget(floatWidget);
    KLMyMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The button is found by object name, and a mouse press alone triggers it.
    QTest::mousePress(w.findChild<QMainWindowCtrLabel*>(button), Qt::LeftButton);
    // Lets queued reactions to the press run before anything is checked.
    QCoreApplication::processEvents();
    // No row may request an exit, whichever button is pressed.
    QVERIFY(m_exits.isEmpty());
    // The float widget setting alone decides whether the window enters float mode and shows the
    // widget.
    QCOMPARE(w.IsFloatMode(), floatWidget);
    QCOMPARE(w.FloatWidget()->isVisible(), floatWidget);
    // Reachable again: from the float widget, or still in the taskbar.
    if (floatWidget) {
        // A double-click on the float widget must bring the window back and leave float mode.
        QTest::mouseDClick(w.FloatWidget(), Qt::LeftButton);
        QVERIFY(w.isVisible());
        QVERIFY(!w.IsFloatMode());
    } else {
        // Without the float widget, the only check is that the window was not hidden.
        QVERIFY(w.isVisible());
    }
}

void TestUiMainWindow::closeAsksAndStopsTransfers_data()
{
    // The question's text depends only on whether transfers are queued. An answer of 1 means
    // confirmed.
    QTest::addColumn<bool>("transfers");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    QTest::newRow("idle, confirmed") << false << 1 << "是否退出柯朵帐户?";
    QTest::newRow("idle, declined") << false << 0 << "是否退出柯朵帐户?";
    QTest::newRow("transfers, confirmed") << true << 1 << "是否退出帐户?此帐户任务将中止";
    QTest::newRow("transfers, declined") << true << 0 << "是否退出帐户?此帐户任务将中止";
}

void TestUiMainWindow::closeAsksAndStopsTransfers()
{
    QFETCH(bool, transfers);
    QFETCH(int, answer);
    QFETCH(QString, text);
    if (transfers) {
        // One upload and one download are put straight into the queue, so that closing the window
        // sees transfers in progress.
        ActionInfo up;
        up.kind = ActionInfo::Upload;
        up.localPath = up.file.name = "/nowhere/a.txt";
        up.file.length = "5";
        TaskQueue::instance().Add(up);
        ActionInfo down;
        down.kind = ActionInfo::Download;
        down.localPath = "b.txt";
        down.file.id = "77";
        TaskQueue::instance().Add(down);
    }
    KLMyMainWindow w;
    w.show();
    QStringList asked;
    // Replaces the modal question. It records the type and text of each call and returns the row's
    // answer without showing anything.
    KLGui::SetConfirmHandler([&](const QString& t, int nType, QWidget*) {
        asked << QString("%1 %2").arg(nType).arg(t);
        return answer;
    });
    // The window's own quit path, which asks first, as opposed to QWidget::close.
    w.Close();
    // Exactly one question of type 0 is asked, whatever the answer.
    QCOMPARE(asked, QStringList { "0 " + text });
    // Confirming records exit code 0, and declining records nothing.
    QCOMPARE(m_exits, answer == 1 ? QList<int> { 0 } : QList<int> {});
    TransferMap ups, downs;
    TransferListStore::instance().CopyUploads(ups);
    TransferListStore::instance().CopyDownloads(downs);
    // Transfers survive only when there were some and the quit was declined. For example,
    // transfers with answer 1 gives kept false, so the stored lists and the queue must all be
    // empty.
    const bool kept = transfers && answer != 1;
    QCOMPARE(ups.isEmpty(), !kept);
    QCOMPARE(downs.isEmpty(), !kept);
    QCOMPARE(TaskQueue::instance().Uploads().isEmpty(), !kept);
    QCOMPARE(TaskQueue::instance().Downloads().isEmpty(), !kept);
}

void TestUiMainWindow::changeAccountShowsTheOtherTree()
{
    QVERIFY(SignIn(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword()));
    QScopedPointer<KLMyMainWindow> w(LoadedWindow());
    QVERIFY(w);
    QVERIFY(!treeFolders(w->FolderTree()).isEmpty());
    QStringList asked;
    // Every question is confirmed, so the switch goes ahead.
    KLGui::SetConfirmHandler([&](const QString& t, int, QWidget*) {
        asked << t;
        return 1;
    });
    // The login dialog is modal: answer it from the event loop.
    bool answered = false;
    // Polls every 20 ms. The timer keeps firing inside the dialog's own event loop while
    // ChangeAccount is blocked.
    QTimer player;
    connect(&player, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<CKLLogInDlg*>(top);
            // The answered flag stops a dialog that is still visible on a later tick from being
            // filled in twice.
            if (!dlg || !dlg->isVisible() || answered)
                continue;
            answered = true;
            dlg->findChild<QEditLabel*>("label_UserName")->setText("other");
            QEditLabel* password = dlg->findChild<QEditLabel*>("label_PassWord");
            password->setText("other123");
            // Return in the password field submits the login.
            QTest::keyClick(password->LineEdit(), Qt::Key_Return);
        }
    });
    player.start(20);
    w->ChangeAccount();
    QVERIFY(answered);
    QCOMPARE(asked, QStringList { "是否切换到柯朵其他帐户?" });
    // The other account loads after ChangeAccount returns, so the test waits up to 20 s for it.
    QVERIFY(QTest::qWaitFor([&] { return w->IsLoaded() && w->isVisible(); }, 20000));
    QCOMPARE(AppSettings::instance().AccountName(), QStringLiteral("other"));
    // The other account is new: its tree has the root only.
    QCOMPARE(treeFolders(w->FolderTree()), QStringList {});
    // A successful switch must not exit.
    QVERIFY(m_exits.isEmpty());
}

void TestUiMainWindow::failedReloginEndsTheClient()
{
    KLMyMainWindow w;
    w.show();
    // Confirms the switch, then the timer closes the login dialog from its close label instead of
    // answering it. The client is then expected to exit with code 0.
    KLGui::SetConfirmHandler([](const QString&, int, QWidget*) { return 1; });
    QTimer player;
    connect(&player, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<CKLLogInDlg*>(top); dlg && dlg->isVisible())
                QTest::mousePress(dlg->findChild<QLogWindowContrlLabel*>("Label_Close"), Qt::LeftButton);
        }
    });
    player.start(20);
    w.ChangeAccount();
    QCOMPARE(m_exits, QList<int> { 0 });
}

void TestUiMainWindow::withoutTrayNothingIsLost()
{
    QVERIFY(!KLMyMainWindow::HasTray()); // the offscreen platform has none
    AppSettings::instance().SetShowFloatWidget(false);
    KLMyMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Without a tray, the message ends up in the window's notice text, with title and body joined
    // by a newline.
    w.ShowTrayMessage("柯朵提示:", "默认下载目录已不存在,请重新设置");
    QCOMPARE(w.NoticeText(), QStringLiteral("柯朵提示:\n默认下载目录已不存在,请重新设置"));
    // A close from the window manager must not hide the window for good.
    w.close();
    QVERIFY(w.isVisible());
    QVERIFY(m_exits.isEmpty());
    // The missing download folder is reported there too.
    AppSettings::instance().SetDefaultDownloadDir(m_tmp.filePath("gone"));
    // A different notice is set first, so the final text proves that OpenDownLoadDirKeldo wrote
    // it, not the earlier message.
    w.ShowTrayMessage("x", "y");
    w.OpenDownLoadDirKeldo();
    QCOMPARE(w.NoticeText(), QStringLiteral("柯朵提示:\n默认下载目录已不存在,请重新设置"));
}

void TestUiMainWindow::trayMenuFollowsTheLoad()
{
    KLMyMainWindow w;
    // Before loading, the tray menu has no actions at all.
    QScopedPointer<QMenu> before(w.BuildTrayMenu());
    QVERIFY(before->actions().isEmpty());
    QVERIFY(SignIn(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword()));
    QScopedPointer<KLMyMainWindow> loaded(LoadedWindow());
    QVERIFY(loaded);
    QScopedPointer<QMenu> after(loaded->BuildTrayMenu());
    QStringList texts;
    for (QAction* a : after->actions())
        texts << a->text();
    // Entries are padded with three spaces on each side and are compared exactly.
    QCOMPARE(texts, (QStringList { "   显示主界面   ", "   切换帐户   ", "   退出   " }));

    // The main menu: its entries, and the download-folder entry's rule.
    AppSettings::instance().SetDefaultDownloadDir(QString());
    QScopedPointer<QMenu> menu(loaded->BuildMainMenu());
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QString("-") : a->text().trimmed() + (a->isEnabled() ? "" : " (off)"));
    QCOMPARE(entries,
        (QStringList { "我的柯朵", "打开默认下载目录 (off)", "-", "设置", "关于", "-", "切换帐户", "退出" }));
}

void TestUiMainWindow::brokenPictureFallsBack()
{
    // The picture address answers 200 with a text page instead of a picture.
    QVERIFY(m_svc.injectFault("avatar.get", QJsonObject { { "http_status", 200 } }));
    QVERIFY(SignIn(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword()));
    QScopedPointer<KLMyMainWindow> w(LoadedWindow());
    // Faults are cleared right after loading, so later cases get the real picture.
    m_svc.clearFaults();
    QVERIFY(w);
    const QString dir = QDir(AppSettings::instance().PerUserDir()).filePath("image");
    // The fallback picture is stored as photo.bmp, not as the photo.JPEG checked in
    // startUpShowsTheAccount.
    QVERIFY(QFile::exists(QDir(dir).filePath("photo.bmp")));
    const QLabel* picture = w->findChild<QLabel*>("label_2");
    // The picture label must still hold a pixmap after the broken download.
    QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
}

QTEST_MAIN(TestUiMainWindow)
#include "tst_ui_mainwindow.moc"
