// The catalogue of public files in the main window against the local
// service: the toolbar's category labels and their pop-up, the page bar,
// loading a category or a page, and saving entries into the user's space.

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLFileItemModel.h"
#include "KLFileView.h"
#include "KLGuiSupport.h"
#include "KLHotFileCateLabel.h"
#include "KLHotFileCtrlLabel.h"
#include "KLHotFilePageWidget.h"
#include "KLHotFileSecMenuWidget.h"
#include "KLMyMainWindow.h"
#include "KLTreeView.h"
#include "ListItemInfo.h"
#include "LocalServiceFixture.h"
#include "QKLToolBarWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"
#include "TransferListStore.h"
#include "tst_ui_support.h"

// Receives the file URLs that QDesktopServices::openUrl would otherwise hand to an external
// application. initTestCase registers it by the slot name "Open", so that name and the signature
// must stay as they are.
class OpenedUrls : public QObject {
    Q_OBJECT
public slots:
    // Appends each URL in call order and keeps duplicates, so a test can check with contains()
    // whether one particular file was opened.
    void Open(const QUrl& url) { urls << url; }

public:
    // downloadAndDoubleClick clears this list before its double-click, so a URL opened earlier in
    // the run cannot satisfy that check.
    QList<QUrl> urls;
};

namespace {

// Returns the page labels' texts in the bar's order, in the same form that Range() builds, so the
// two lists can be compared directly.
QStringList PageTexts(const KLHotFilePageWidget& bar)
{
    QStringList texts;
    for (KLHotFilePageLabel* label : bar.PageLabels())
        texts << label->text();
    return texts;
}

// Inclusive on both ends: Range(11, 13) gives "11", "12", "13", and Range(1, 1) gives just "1". If
// nFirst is greater than nLast, the list is empty.
QStringList Range(int nFirst, int nLast)
{
    QStringList out;
    for (int i = nFirst; i <= nLast; ++i)
        out << QString::number(i);
    return out;
}

// Sends only a press, with no release, at (2, 2) inside the widget. The tests check their results
// right after it, so the labels and arrows act on the press alone.
void Press(QWidget* w)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

} // namespace

// The service, the temporary folder and the cache live for the whole run. The main window and its
// model tester are built anew in init() and destroyed in cleanup(), so each test starts on a fresh
// window. Entries saved by one test stay on the service for later tests.
class TestUiHotFiles : public QObject {
    Q_OBJECT

    LocalServiceFixture m_svc;
    // Holds the deployment ini and the downloads folder that the download tests compare against.
    QTemporaryDir m_tmp;
    // The same singleton that the window reads. It is cleared and reloaded once in initTestCase,
    // and the saves made by the tests then update it.
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    std::unique_ptr<KLMyMainWindow> m_main;
    // Must be destroyed before m_main, because it watches the model that the window owns.
    std::unique_ptr<QAbstractItemModelTester> m_detailTester;
    OpenedUrls m_opened;

    KLFileView* View() const { return m_main->FileView(); }
    // The model behind the detail list. The row helpers below read only its column 0.
    QStandardItemModel* Model() const { return View()->DetailModel(); }
    // Row order matters: the ids are compared with the service's list, which comes in service
    // order.
    QStringList RowIds() const
    {
        QStringList ids;
        for (int row = 0; row < Model()->rowCount(); ++row)
            ids << Model()->item(row, 0)->data(KLFileView::IdRole).toString();
        return ids;
    }
    // Reads the display text of column 0 in row order, so index i here lines up with index i of
    // RowIds().
    QStringList RowNames() const
    {
        QStringList names;
        for (int row = 0; row < Model()->rowCount(); ++row)
            names << Model()->item(row, 0)->text();
        return names;
    }
    // The service's answer for the first page of a category, ids in order.
    QStringList ServiceFirstPage(const QString& qsCateId, int* total = nullptr)
    {
        ListItemMap items;
        QStringList ids;
        int n = 0;
        // Asks the service directly for page "1" with 50 entries per page. If the call fails, it
        // returns a one-entry marker list, so a comparison with the view fails visibly instead of
        // matching an empty view.
        if (KLApiClient::instance().GetHotFiles("1", "50", items, ids, n, qsCateId) != 0)
            return { QStringLiteral("<failed>") };
        // *total is written only on success, which is why callers set it to 0 first.
        if (total)
            *total = n;
        return ids;
    }
    // The names in the demo user's root on the service.
    QStringList RootNames()
    {
        QStringList names;
        // Fetches the demo user's whole tree and keeps the entries whose pid is "0", that is, the
        // top level. A name that appears twice is listed twice, so count(name) == 1 shows that a
        // save created exactly one copy.
        for (const QJsonValue& v : m_svc.listTree(LocalServiceFixture::demoUser())) {
            if (v.toObject().value("pid").toString() == QStringLiteral("0"))
                names << v.toObject().value("name").toString();
        }
        return names;
    }
    // Returns the first toolbar label whose text matches exactly, or nullptr if there is none.
    // Some callers dereference the result without checking it.
    KLHotFileCateLabel* CateLabel(const QString& qsName) const
    {
        for (KLHotFileCateLabel* label : View()->ToolBar()->CateLabels()) {
            if (label->text() == qsName)
                return label;
        }
        return nullptr;
    }
    // Opens the catalogue by passing its name to the folder-click slot. catalogueOpens shows that
    // this switches the view to ViewHotFiles and loads the first page of category "0".
    void OpenCatalogue() { View()->SlotFolderClick(QStringLiteral("热门文件")); }

private slots:
    void initTestCase()
    {
        // Each setup step is verified, so a failure stops the run before any test builds a window.
        QVERIFY(m_tmp.isValid());
        QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
        const QString ini = m_tmp.filePath("KeldoDeploy.ini");
        QVERIFY(m_svc.writeDeployIni(ini));
        QVERIFY(DeployConfig::instance().loadFile(ini));
        // The account type and the demo credentials go into the settings before the token request
        // is made.
        AppSettings::instance().SetAccountType(0);
        AppSettings::instance().SetAccountName(LocalServiceFixture::demoUser());
        AppSettings::instance().SetPassword(LocalServiceFixture::demoPassword());
        // GetToken returns 0 on success.
        QCOMPARE(KLApiClient::instance().GetToken(LocalServiceFixture::demoUser().toLocal8Bit(),
                     LocalServiceFixture::demoPassword().toLocal8Bit()),
            0);
        // Clearing before ReloadAll means the cache holds only the demo user's current tree when
        // the first window opens.
        cache.Clear();
        QVERIFY(cache.ReloadAll());
        KLFileView::SetFileExtPath(KELDO_FILEEXT);
        QKLWorkingThreadMgr::instance()->SetDueInterval(50);
        // From here on, opening any file URL lands in m_opened. The handler is removed in
        // cleanupTestCase so that it does not outlive m_opened.
        QDesktopServices::setUrlHandler("file", &m_opened, "Open");
        // The download tests build their expected paths under this folder, so the folder has to
        // exist before the first download.
        AppSettings::instance().SetDefaultDownloadDir(m_tmp.filePath("downloads"));
        QVERIFY(QDir().mkpath(m_tmp.filePath("downloads")));
    }

    // The handler holds a pointer to m_opened, so it is removed before the test object is
    // destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void init()
    {
        m_main = std::make_unique<KLMyMainWindow>();
        m_main->resize(1000, 700);
        // The window is shown and exposed first, because the tests rely on isVisible() and on
        // mouse presses, and both need a mapped window.
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        // QtTest mode turns any model inconsistency seen during a test into a failure of that
        // test.
        m_detailTester = std::make_unique<QAbstractItemModelTester>(
            View()->DetailModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // The pop-up is a singleton that outlives the window. Hiding it lets the next test start
        // with the pop-up hidden.
        KLHotFileSecMenuWidget::instance()->hide();
        m_detailTester.reset();
        m_main.reset();
        // Removes any injected fault that a test left unused, so it cannot hit the next test's
        // first call.
        m_svc.clearFaults();
        QKLWorkingThreadMgr* mgr = QKLWorkingThreadMgr::instance();
        // Downloads are stopped and dequeued before the wait of up to 30 s, so the wait is not
        // spent on transfers that are still running. The transfer list is cleared last.
        mgr->StopAllDownloads();
        TaskQueue::instance().RemoveAllDownloads();
        mgr->waitForDone(30000);
        TransferListStore::instance().ClearAll();
    }

    // Pages of 50: the labels of the first group and of the group the next
    // arrow leads to (unchanged when there is none).
    void pageBar_data()
    {
        // Worked cases with 50 entries per page and 10 page labels per group. 120 entries give 3
        // pages (2.4 rounded up). 501 entries give 11 pages, so the next group holds only "11".
        // 1260 entries give 26 pages: the second group is 11–20 and the last is 21–26.
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("afterNext");
        // A total of 0 gives no pages and no labels. Both arrows then leave the bar empty.
        QTest::newRow("empty") << 0 << 0 << QStringList() << QStringList();
        QTest::newRow("one page") << 50 << 1 << Range(1, 1) << Range(1, 1);
        QTest::newRow("remainder") << 120 << 3 << Range(1, 3) << Range(1, 3);
        QTest::newRow("one full group") << 500 << 10 << Range(1, 10) << Range(1, 10);
        QTest::newRow("one more") << 501 << 11 << Range(1, 10) << Range(11, 11);
        QTest::newRow("many groups") << 1260 << 26 << Range(1, 10) << Range(11, 20);
    }
    void pageBar()
    {
        QFETCH(int, total);
        QFETCH(int, pages);
        QFETCH(QStringList, first);
        QFETCH(QStringList, afterNext);
        KLHotFilePageWidget bar;
        bar.resize(600, 30);
        // The category id "3" given here must reach each label; the first label is also expected
        // to start out bold.
        bar.SetPageInfo(QStringLiteral("3"), total, 50);
        QCOMPARE(bar.PageCount(), pages);
        QCOMPARE(PageTexts(bar), first);
        if (!first.isEmpty()) {
            QVERIFY(bar.PageLabels().first()->IsBold());
            QCOMPARE(bar.PageLabels().first()->CateId(), QStringLiteral("3"));
        }
        // The previous arrow in the first group does nothing.
        Press(bar.PreviousArrow());
        // At group 0, the previous arrow leaves both the group and the labels unchanged.
        QCOMPARE(bar.CurrentGroup(), 0);
        QCOMPARE(PageTexts(bar), first);

        // From group 0, this press moves on only when there are more than 10 pages.
        Press(bar.NextArrow());
        QCOMPARE(PageTexts(bar), afterNext);
        // The group is above 0 only if the press above actually moved. The check at the end relies
        // on that.
        const int group = bar.CurrentGroup();
        // Walk to the last group: the next arrow there does nothing.
        while (bar.PageCount() > (bar.CurrentGroup() + 1) * 10)
            bar.NextGroup();
        // A snapshot of the last group. For 1260 entries that is group 2, with labels 21–26.
        const QStringList last = PageTexts(bar);
        const int lastGroup = bar.CurrentGroup();
        Press(bar.NextArrow());
        QCOMPARE(bar.CurrentGroup(), lastGroup);
        QCOMPARE(PageTexts(bar), last);
        // Runs only when there are at least two groups. From the last group, the previous arrow
        // steps back exactly one; for 1260 entries, from group 2 to group 1.
        if (group > 0) {
            Press(bar.PreviousArrow());
            QCOMPARE(bar.CurrentGroup(), lastGroup - 1);
        }
        // Clear drops every label and returns to group 0, even when called from a later group.
        bar.Clear();
        QCOMPARE(bar.CurrentGroup(), 0);
        QVERIFY(bar.PageLabels().isEmpty());
    }

    void catalogueOpens()
    {
        OpenCatalogue();
        QCOMPARE(View()->GetViewType(), ViewHotFiles);
        QStringList names;
        for (KLHotFileCateLabel* label : View()->ToolBar()->CateLabels())
            names << label->text();
        QCOMPARE(names, (QStringList { "全部", "视频", "音乐", "文档", "软件", "图片" }));
        QVERIFY(View()->ToolBar()->ButtonNames().isEmpty());
        QVERIFY(CateLabel("全部")->IsSelected());

        // The fixture holds 130 entries in category "0": 50 + 50 + 30, which gives the three page
        // labels checked below.
        int total = 0;
        const QStringList expected = ServiceFirstPage("0", &total);
        QCOMPARE(total, 130);
        QCOMPARE(RowIds(), expected);
        QCOMPARE(Model()->rowCount(), 50);
        // The header and the row's own cells: count and the save link.
        QCOMPARE(Model()->horizontalHeaderItem(2)->text(), QStringLiteral("下载量"));
        QCOMPARE(Model()->horizontalHeaderItem(4)->text(), QStringLiteral("保存"));
        ListItemInfo firstEntry;
        // Loading the page also stores each entry in the cache by id. The count cell shows that
        // entry's HotCount().
        QVERIFY(cache.FindHotItem(expected.first(), firstEntry));
        QCOMPARE(Model()->item(0, 2)->text(), firstEntry.HotCount());
        // Each row gets its own save link, found by the entry id. It starts with the text that
        // saveFromRowLabel expects to see again after the catalogue is reopened.
        QVERIFY(View()->HotSaveLabel(expected.first()));
        QCOMPARE(View()->HotSaveLabel(expected.first())->text(), QStringLiteral("保存到柯朵"));
        QVERIFY(View()->HotPageBar()->isVisible());
        QCOMPARE(PageTexts(*View()->HotPageBar()), Range(1, 3));

        // Leaving for a folder hides the bar and the category labels.
        View()->SlotFolderClick(QStringLiteral("0"));
        // Folder "0" is the root. Leaving the catalogue for it removes the catalogue's controls.
        QVERIFY(!View()->HotPageBar()->isVisible());
        QVERIFY(View()->ToolBar()->CateLabels().isEmpty());
    }

    void popupShowsSubCategories_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QStringList>("subs");
        // The sub-categories are expected in the order the pop-up lists them.
        QTest::newRow("video") << "视频" << QStringList { "电影", "电视剧", "动漫" };
        QTest::newRow("music") << "音乐" << QStringList { "流行", "古典" };
    }
    void popupShowsSubCategories()
    {
        QFETCH(QString, top);
        QFETCH(QStringList, subs);
        OpenCatalogue();
        KLHotFileCateLabel* label = CateLabel(top);
        QVERIFY(label);
        // The Enter event is sent directly rather than by moving the pointer, because hovering a
        // label is what opens the pop-up.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(label, &enter);
        KLHotFileSecMenuWidget* popup = KLHotFileSecMenuWidget::instance();
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->CateId(), label->CateId());
        QStringList shown;
        // The grid fills columns of five from the top down: label n sits at row n % 5 and column n
        // / 5. For example, the seventh label (n = 6) is at row 1, column 1.
        auto* grid = popup->findChild<QGridLayout*>();
        QVERIFY(grid);
        for (int n = 0; n < popup->Labels().size(); ++n) {
            KLHotFileCateLabel* sub = popup->Labels()[n];
            shown << sub->text();
            int row = -1, column = -1, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(sub), &row, &column, &rs, &cs);
            QCOMPARE(row, n % 5);
            QCOMPARE(column, n / 5);
        }
        QCOMPARE(shown, subs);
    }

    void popupOfCategoryWithoutSubs()
    {
        OpenCatalogue();
        KLHotFileSecMenuWidget* popup = KLHotFileSecMenuWidget::instance();
        // Filling the pop-up for category "11", which has no sub-categories, leaves it without
        // labels.
        popup->Fill(QStringLiteral("11"), View()->ToolBar());
        QVERIFY(popup->Labels().isEmpty());
        // An unknown category too.
        popup->Fill(QStringLiteral("999"), View()->ToolBar());
        QVERIFY(popup->Labels().isEmpty());
    }

    void choosingCategoryLoadsFirstPage()
    {
        OpenCatalogue();
        KLHotFileCateLabel* music = CateLabel("音乐");
        QVERIFY(music);
        // The spy confirms that a press emits the signal exactly once, with the pressed label's
        // category id as its first argument.
        QSignalSpy chosen(View()->ToolBar(), &QKLToolBarWidget::SignalLoadHotFileWithCate);
        Press(music);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().toString(), music->CateId());
        QVERIFY(music->IsSelected());
        QVERIFY(!CateLabel("全部")->IsSelected());
        int total = 0;
        const QStringList expected = ServiceFirstPage(music->CateId(), &total);
        QVERIFY(total > 0);
        QCOMPARE(RowIds(), expected);
        // Every entry the fixture holds under this category is an .mp3 file.
        for (const QString& name : RowNames())
            QVERIFY2(name.endsWith(".mp3"), qPrintable(name));

        // A sub-category from the pop-up loads its own entries.
        QEvent enter(QEvent::Enter);
        // Hovering the video label opens its pop-up. Pressing a sub-label then hides the pop-up,
        // keeps the top-level label selected and loads category "11".
        QApplication::sendEvent(CateLabel("视频"), &enter);
        KLHotFileCateLabel* films = nullptr;
        for (KLHotFileCateLabel* sub : KLHotFileSecMenuWidget::instance()->Labels()) {
            if (sub->text() == QStringLiteral("电影"))
                films = sub;
        }
        QVERIFY(films);
        Press(films);
        QVERIFY(!KLHotFileSecMenuWidget::instance()->isVisible());
        QVERIFY(CateLabel("视频")->IsSelected());
        QCOMPARE(RowIds(), ServiceFirstPage(QStringLiteral("11")));
        QVERIFY(!RowIds().isEmpty());
        for (const QString& name : RowNames())
            QVERIFY2(name.startsWith(QStringLiteral("电影")), qPrintable(name));
    }

    void pageLabelLoadsPage()
    {
        OpenCatalogue();
        KLHotFilePageWidget* bar = View()->HotPageBar();
        // The three page labels match 130 entries.
        QCOMPARE(bar->PageLabels().size(), 3);
        KLHotFilePageLabel* third = bar->PageLabels()[2];
        Press(third);
        QVERIFY(third->IsBold());
        QVERIFY(!bar->PageLabels()[0]->IsBold());
        // The third page holds what is left after two full pages: 130 − 100 = 30 rows.
        QCOMPARE(Model()->rowCount(), 30);
        ListItemMap items;
        QStringList ids;
        int total = 0;
        // The service's own page "3" of category "0" is the expected row order.
        QCOMPARE(KLApiClient::instance().GetHotFiles("3", "50", items, ids, total, "0"), 0);
        QCOMPARE(RowIds(), ids);
        // Choosing a category again starts at its first page.
        Press(CateLabel("全部"));
        // Choosing a category always restarts at its first page: 50 rows again and the first label
        // bold.
        QCOMPARE(Model()->rowCount(), 50);
        QVERIFY(bar->PageLabels()[0]->IsBold());
    }

    void saveFromRowLabel()
    {
        OpenCatalogue();
        // Row 1 is used so that this test and the next two each save a different entry.
        const QString id = RowIds().at(1);
        const QString name = RowNames().at(1);
        QVERIFY(!RootNames().contains(name));
        KLHotFileCtrlLabel* link = View()->HotSaveLabel(id);
        QVERIFY(link);
        Press(link);
        // The press saves synchronously; the link's text has already changed when the press
        // returns.
        QCOMPARE(link->text(), QStringLiteral("已保存"));
        QCOMPARE(RootNames().count(name), 1);
        // The saved copy is in the cache under the root.
        QStringList children;
        // The saved copy is looked up among the root's children in the local cache, not only on
        // the service.
        cache.ChildrenOf(QStringLiteral("0"), children);
        bool bCached = false;
        for (const QString& child : children) {
            FileInfo info;
            // Because || short-circuits, the loop stops calling FindById once one child has
            // matched.
            bCached = bCached || (cache.FindById(child, info) && info.name == name);
        }
        QVERIFY(bCached);
        // "已保存" ignores presses: no second call.
        QVERIFY(m_svc.resetCounters());
        Press(link);
        QCOMPARE(link->text(), QStringLiteral("已保存"));
        QCOMPARE(m_svc.counter("file.save_file_to_my_box"), 0);

        // Shown again, the same entry answers 4 (already there): "已保存".
        OpenCatalogue();
        // Reopening the catalogue builds new links, so this one starts with the unsaved text even
        // though the entry was already saved.
        KLHotFileCtrlLabel* again = View()->HotSaveLabel(id);
        QVERIFY(again);
        QCOMPARE(again->text(), QStringLiteral("保存到柯朵"));
        Press(again);
        QCOMPARE(again->text(), QStringLiteral("已保存"));
        QCOMPARE(RootNames().count(name), 1);
    }

    void failedSaveCanBeRetried()
    {
        OpenCatalogue();
        const QString id = RowIds().at(2);
        const QString name = RowNames().at(2);
        QVERIFY(
            m_svc.injectFault("file.save_file_to_my_box", QJsonObject { { "count", 1 }, { "err_code", 3 } }));
        KLHotFileCtrlLabel* link = View()->HotSaveLabel(id);
        QVERIFY(link);
        Press(link);
        QCOMPARE(link->text(), QStringLiteral("保存失败,点击重试"));
        // A failed save creates nothing in the root.
        QVERIFY(!RootNames().contains(name));
        Press(link);
        QCOMPARE(link->text(), QStringLiteral("已保存"));
        QCOMPARE(RootNames().count(name), 1);
    }

    void saveFromContextMenu()
    {
        OpenCatalogue();
        const QStringList ids = RowIds();
        const QStringList names = RowNames();
        auto* view = View()->DetailView();
        view->clearSelection();
        // Rows 3 and 4 are selected together, so both are saved by one call.
        for (int row : { 3, 4 }) {
            view->selectionModel()->select(
                Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QVERIFY(
            m_svc.injectFault("file.save_file_to_my_box", QJsonObject { { "count", 1 }, { "err_code", 3 } }));
        // Only the first of the two save calls fails. The ternary below compares the ids as
        // strings, that is lexically: for ids "27" and "113", "113" sorts first.
        view->SLot_SaveFileToDisk();
        // Ids are saved in id order: the fault hits the smaller one.
        const int failed = ids.at(3) < ids.at(4) ? 3 : 4;
        const int saved = failed == 3 ? 4 : 3;
        QCOMPARE(View()->HotSaveLabel(ids.at(failed))->text(), QStringLiteral("保存失败,点击重试"));
        // The other row still saves, and its own link shows the saved text.
        QCOMPARE(View()->HotSaveLabel(ids.at(saved))->text(), QStringLiteral("已保存"));
        QCOMPARE(RootNames().count(names.at(saved)), 1);
        QVERIFY(!RootNames().contains(names.at(failed)));
        // The failed row's own link retries it.
        Press(View()->HotSaveLabel(ids.at(failed)));
        // A retry from the row's own link goes through, because the injected fault was used up by
        // the first call.
        QCOMPARE(View()->HotSaveLabel(ids.at(failed))->text(), QStringLiteral("已保存"));
        QCOMPARE(RootNames().count(names.at(failed)), 1);
    }

    // Catalogue entries download as the owner's published files; a double
    // click downloads and opens.
    void downloadAndDoubleClick()
    {
        OpenCatalogue();
        const QStringList ids = RowIds();
        const QStringList names = RowNames();
        auto* view = View()->DetailView();
        view->clearSelection();
        view->selectionModel()->select(
            Model()->index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Starts the download for the selected row 5.
        View()->DownLoadFiles();
        ListItemInfo entry;
        QVERIFY(cache.FindHotItem(ids.at(5), entry));
        const QString local = m_tmp.filePath("downloads/" + names.at(5));
        // The file is complete once its size equals the entry's HotSize() from the cache. The
        // check polls for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(local).size(), entry.HotSize().toLongLong(), 30000);
        // The queue must be empty before the next step, so that the double-click test starts with
        // no pending downloads.
        QTRY_VERIFY_WITH_TIMEOUT(TaskQueue::instance().Downloads().isEmpty(), 30000);

        m_opened.urls.clear();
        view->clearSelection();
        view->selectionModel()->select(
            Model()->index(6, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Opening an entry downloads it and then opens it through QDesktopServices. The handler
        // registered in initTestCase records the local file URL.
        View()->OpenItem(view, ids.at(6));
        const QString opened = m_tmp.filePath("downloads/" + names.at(6));
        QTRY_VERIFY_WITH_TIMEOUT(m_opened.urls.contains(QUrl::fromLocalFile(opened)), 30000);
        QVERIFY(QFileInfo::exists(opened));
    }
};

KL_GUI_TEST_MAIN(TestUiHotFiles)
#include "tst_ui_hotfiles.moc"
