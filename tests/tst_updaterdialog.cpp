/*
 * Tests the update notice dialog that an UpdateManager drives: its fixed form and built-in
 * pictures, how change notes from the list's semicolon-separated text are formatted and fitted
 * into their label, the slide-in from the screen's lower right, the progress bar, the success and
 * failure views, and the decline and close buttons. Every test builds its own UpdateManager over a
 * program folder inside one temporary root. initTestCase first isolates the update environment in
 * that root, so list and marker paths resolve there. Tests that write an update list to
 * UpdateList::ListPath() remove it again, so that later tests run with no list present.
 */
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSystemSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

#include "KLUpdateDlg.h"
#include "QtUpdateCtrlLabel.h"
#include "UpdateIpc.h"
#include "UpdateList.h"
#include "UpdateManager.h"
#include "tst_updatecommon.h"

using namespace std::chrono_literals;

// The update notice on its own: form, pictures, slide-in, progress, results
// and the decline and close actions.
class TestUpdaterDialog : public QObject {
    Q_OBJECT

private:
    // Holds both the isolated environment ("env") and the program folder ("program") handed to
    // each manager, and is removed together with the test object.
    QTemporaryDir m_root;

    // Finds a child widget by object name and type, or returns null when none matches;
    // formAndPictures checks for null, while the other tests dereference the result directly.
    template <typename T> static T* child(QWidget& dlg, const char* name)
    {
        return dlg.findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Must run before any manager is built, so that list, staging and marker paths point
        // inside the temporary root and not at the user's own environment.
        IsolateUpdateEnvironment(m_root.filePath("env"));
    }

    void changeNotes_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("notes");
        // Items are split on ';' and numbered from 1 as "n:item", each followed by a blank line,
        // so "a;b;" gives "1:a\n\n2:b\n\n" and the trailing empty item adds nothing.
        QTest::newRow("trailing separator") << "a;b;"
                                            << "1:a\n\n2:b\n\n";
        // An empty item ends the list, so "a;;b" keeps only "a", and a leading ';' (the row
        // further down) leaves nothing at all.
        QTest::newRow("empty item ends") << "a;;b"
                                         << "1:a\n\n";
        QTest::newRow("no separator") << "修复了下载"
                                      << "1:修复了下载\n\n";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("leading separator") << ";a"
                                           << "";
        // Numbering goes on past nine with two-digit numbers, and ten items are all kept.
        QTest::newRow("ten items")
            << "1;2;3;4;5;6;7;8;9;10"
            << "1:1\n\n2:2\n\n3:3\n\n4:4\n\n5:5\n\n6:6\n\n7:7\n\n8:8\n\n9:9\n\n10:10\n\n";
    }

    void changeNotes()
    {
        QFETCH(QString, info);
        QFETCH(QString, notes);
        // FormatChangeNotes is static, so this test needs no dialog or manager.
        QCOMPARE(KLUpdateDlg::FormatChangeNotes(info), notes);
    }

    // The notes as the notice shows them: every line inside the area's width,
    // no more lines than its height holds, nothing of the area under the
    // buttons; cut notes end in "…" and keep the whole text in the tooltip.
    void changeNotesFitTheirArea_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("cut");
        // The cut column says whether the notes must be shortened to fit; a long CJK line, a long
        // Latin sentence and an unbroken 70-character word must all fit through inserted line
        // breaks without being cut.
        QTest::newRow("two short items") << "更快的上传;新图标;" << false;
        QTest::newRow("one long item wraps")
            << "修复登录窗口在没有窗口管理器的桌面上出现在左上角并且输入框出现双重边框的问题;" << false;
        QTest::newRow("unbroken word") << QString(70, 'W') + ";" << false;
        QTest::newRow("words") << "Faster uploads of very large files over slow and unreliable connections;"
                               << false;
        QTest::newRow("too many items") << "一;二;三;四;五;六;七;八;" << true;
        QTest::newRow("long items") << QString("上传大文件时断点续传更可靠并且速度更快;").repeated(4) << true;
    }

    void changeNotesFitTheirArea()
    {
        QFETCH(QString, info);
        QFETCH(bool, cut);
        UpdateManager manager(m_root.filePath("program"));
        KLUpdateDlg dlg(&manager);
        // The dialog is shown before the notes are set, so the geometry checked below is that of a
        // laid-out window.
        dlg.show();
        auto* notes = child<QLabel>(dlg, "label_UpdateInfo");
        dlg.SetChangeNotes(info);
        const QString full = KLUpdateDlg::FormatChangeNotes(info);
        const QString shown = notes->text();

        // The notes label's frame must not overlap any of the three button labels.
        for (const char* button : { "label_Update", "label_CancelUpdate", "label_Quit" })
            QVERIFY2(!notes->geometry().intersects(child<QLabel>(dlg, button)->geometry()), button);
        const QFontMetrics fm(notes->font());
        const QRect area = notes->contentsRect();
        // The final "\n\n" leaves empty strings at the end of the split; they are dropped so that
        // only lines up to the last text count against the height.
        QStringList lines = shown.split('\n');
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QVERIFY(!lines.isEmpty());
        // The line count times the font's line spacing must fit the contents rectangle; for
        // example, 6 lines at 17 px spacing need 102 px.
        QVERIFY2(lines.size() * fm.lineSpacing() <= area.height(),
            qPrintable(QString("%1 lines in %2 px").arg(lines.size()).arg(area.height())));
        for (const QString& line : lines)
            QVERIFY2(fm.horizontalAdvance(line) <= area.width(), qPrintable(line));
        // Nothing the label wraps or cuts on its own.
        QVERIFY(!notes->wordWrap());

        // U+2026 is the ellipsis, and it must end the text exactly when the row expects a cut.
        QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
        // The tooltip carries the full formatted notes without their trailing line breaks, and is
        // empty when nothing was cut.
        QCOMPARE(notes->toolTip(), cut ? full.trimmed() : QString());
        // What is shown is the notes, in order, with line breaks added.
        QString flat = shown;
        // Line breaks, the ellipsis and spaces are removed from both texts, so a wrap placed at a
        // space still compares equal; startsWith then proves that the shown text is the start of
        // the notes.
        flat.remove('\n').remove(QChar(0x2026)).remove(' ');
        QString fullFlat = full;
        fullFlat.remove('\n').remove(' ');
        QVERIFY2(fullFlat.startsWith(flat), qPrintable(flat));
        if (!cut)
            QCOMPARE(flat, fullFlat);
    }

    void buttonsFitTheirTexts_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        // label_Quit has two rows, one for each text it can show after a result.
        QTest::newRow("升级") << "label_Update"
                              << "升级";
        QTest::newRow("暂不升级") << "label_CancelUpdate"
                                  << "暂不升级";
        QTest::newRow("完成") << "label_Quit"
                              << "完成";
        QTest::newRow("关闭") << "label_Quit"
                              << "关闭";
    }

    // The text keeps clear of the button picture's rounded edges.
    void buttonsFitTheirTexts()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        UpdateManager manager(m_root.filePath("program"));
        KLUpdateDlg dlg(&manager);
        auto* label = child<QLabel>(dlg, button.toLatin1());
        label->setText(text);
        const int advance = QFontMetrics(label->font()).horizontalAdvance(text);
        // The rule is 8 px of margin on each side: for example, two glyphs 14 px wide need a
        // button at least 44 px wide.
        QVERIFY2(advance + 2 * 8 <= label->width(),
            qPrintable(QString("%1 px of text on a %2 px button").arg(advance).arg(label->width())));
        // The button must also lie wholly inside the dialog's own rectangle.
        QVERIFY(QRect(QPoint(0, 0), dlg.size()).contains(label->geometry()));
    }

    void formAndPictures()
    {
        UpdateManager manager(m_root.filePath("program"));
        KLUpdateDlg dlg(&manager);
        // Constructing the dialog registers it with the manager as its notice.
        QCOMPARE(manager.Notice(), &dlg);
        QCOMPARE(dlg.objectName(), QString("KLUpdateDlg"));
        QCOMPARE(dlg.size(), QSize(334, 198));
        QCOMPARE(dlg.windowTitle(), QString("柯朵更新提示"));
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!dlg.windowIcon().isNull());

        // For each button label, the object name, the visible text and the Action string it
        // reports; label_Close has no text.
        const struct {
            const char* name;
            QString text;
            QString action;
        } buttons[] = { { "label_Update", "升级", "升级" }, { "label_CancelUpdate", "暂不升级", "取消" },
            { "label_Close", "", "关闭" }, { "label_Quit", "完成", "关闭" } };
        for (const auto& b : buttons) {
            auto* label = child<QtUpdateCtrlLabel>(dlg, b.name);
            QVERIFY2(label, b.name);
            QCOMPARE(label->text(), b.text);
            QCOMPARE(label->Action(), b.action);
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(child<QLabel>(dlg, "label_Title")->text(), QString("柯朵有更新,是否升级?"));
        QCOMPARE(child<QLabel>(dlg, "label_TopTxt")->text(), QString("柯朵升级"));
        QCOMPARE(child<QProgressBar>(dlg, "progressBar")->value(), 0);
        // The bar starts hidden with a value of zero.
        QVERIFY(child<QProgressBar>(dlg, "progressBar")->isHidden());

        // Every picture the notice names is built into the program.
        for (const char* name :
            { "Top", "BackGround", "LitBt", "Close", "KeldoLogo", "OkIcon", "ErroIcon" }) {
            // Pictures are loaded from Qt resources, so a null pixmap means the name is absent
            // from the built resources.
            const QPixmap picture(QStringLiteral(":/KeldoLitUpdater/image/%1.png").arg(name));
            QVERIFY2(!picture.isNull(), name);
        }
        QCOMPARE(QPixmap(":/KeldoLitUpdater/image/Top.png").size(), QSize(330, 30));
        QCOMPARE(QPixmap(":/KeldoLitUpdater/image/LitBt.png").size(), QSize(61, 30));
    }

    void slidesInFromLowerRight()
    {
        // The list has a version and notes, so GetList succeeds and ShowNotice has notes to show.
        QVERIFY(WriteUpdateList(UpdateList::ListPath(),
            { { "Version", "1.0.0.2" }, { "UpdateInfo", "更快的上传;新图标;" } },
            { FileNode("a.txt", "", "\\", "AA") }));
        UpdateManager manager(m_root.filePath("program"));
        QVERIFY(manager.GetList());
        KLUpdateDlg dlg(&manager);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QElapsedTimer clock;
        clock.start();
        // ShowNotice takes at least one second before it returns, and the slide is still running
        // when it does.
        dlg.ShowNotice();
        QVERIFY(clock.elapsed() >= 1000);
        QVERIFY(dlg.isVisible());
        // The target is 10 px in from the right and 25 px up from the bottom of the available
        // area, less the 334×198 size; with right 1919 and bottom 1079 this gives (1575, 856).
        QCOMPARE(dlg.TargetPos(), QPoint(area.right() - 334 - 10, area.bottom() - 198 - 25));
        // The dialog starts at or below the bottom edge minus 5 and already sits at the target x,
        // so the slide only moves it upward.
        QVERIFY(dlg.y() >= area.bottom() - 5);
        QCOMPARE(dlg.x(), dlg.TargetPos().x());
        QVERIFY(dlg.IsAnimating());
        QVERIFY(child<QLabel>(dlg, "label_Quit")->isHidden());
        QCOMPARE(child<QLabel>(dlg, "label_UpdateInfo")->text(), QString("1:更快的上传\n\n2:新图标\n\n"));

        int lastY = dlg.y();
        bool monotonic = true;
        // This comma expression runs on every poll until the animation stops or 5 s pass; it
        // records whether y ever grew since the last poll, then remembers the current y.
        QTRY_VERIFY_WITH_TIMEOUT(
            (monotonic = monotonic && dlg.y() <= lastY, lastY = dlg.y(), !dlg.IsAnimating()), 5000);
        QVERIFY(monotonic);
        QCOMPARE(dlg.pos(), dlg.TargetPos());
        // Removes the list so later tests in this process start without one.
        QFile::remove(UpdateList::ListPath());
    }

    void progress_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("values");
        // The values match done*100/total truncated to an integer: 2 of 3 gives 66, 4 of 7 gives
        // 57, and the last step always gives 100.
        QTest::newRow("three files") << 3 << QList<int> { 33, 66, 100 };
        QTest::newRow("one file") << 1 << QList<int> { 100 };
        QTest::newRow("seven files") << 7 << QList<int> { 14, 28, 42, 57, 71, 85, 100 };
    }

    void progress()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, values);
        UpdateManager manager(m_root.filePath("program"));
        KLUpdateDlg dlg(&manager);
        auto* bar = child<QProgressBar>(dlg, "progressBar");
        QList<int> seen;
        for (int done = 1; done <= total; ++done) {
            dlg.SetProgress(done, total);
            seen.append(bar->value());
        }
        QCOMPARE(seen, values);
    }

    void results_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("quitText");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("barVisible");
        // Success shows the OK icon and keeps the bar visible; failure shows the error icon, hides
        // the bar and labels the quit button 关闭.
        QTest::newRow("success") << true << "柯朵升级成功"
                                 << "完成"
                                 << "OkIcon.png" << true;
        QTest::newRow("failure") << false << "柯朵升级失败"
                                 << "关闭"
                                 << "ErroIcon.png" << false;
    }

    void results()
    {
        QFETCH(bool, success);
        QFETCH(QString, title);
        QFETCH(QString, quitText);
        QFETCH(QString, icon);
        QFETCH(bool, barVisible);
        UpdateManager manager(m_root.filePath("program"));
        KLUpdateDlg dlg(&manager);
        dlg.show();
        // The opposite of the expected end state is set first, so the checks show that ShowResult
        // itself reveals the quit button and sets the bar.
        child<QLabel>(dlg, "label_Quit")->hide();
        child<QProgressBar>(dlg, "progressBar")->show();
        dlg.ShowResult(success);
        QCOMPARE(child<QLabel>(dlg, "label_Title")->text(), title);
        QVERIFY(child<QLabel>(dlg, "label_Update")->isHidden());
        QVERIFY(child<QLabel>(dlg, "label_CancelUpdate")->isHidden());
        QVERIFY(child<QLabel>(dlg, "label_Quit")->isVisible());
        QCOMPARE(child<QLabel>(dlg, "label_Quit")->text(), quitText);
        // The icon is identified by its file name within the label's style sheet.
        QVERIFY(child<QLabel>(dlg, "label_Icon")->styleSheet().contains(icon));
        QCOMPARE(child<QProgressBar>(dlg, "progressBar")->isVisible(), barVisible);
    }

    void declineAndCloseReleaseLockOnce()
    {
        // A per-user system semaphore with one permit is created and taken, as the held instance
        // lock the manager is expected to release.
        QSystemSemaphore sem(UpdateIpc::UserScopedKey("KeldoTestLock"), 1, QSystemSemaphore::Create);
        QVERIFY(sem.acquire());
        // The list's removal is the sign that the decline took effect.
        QVERIFY(WriteBytes(UpdateList::ListPath(), "<L/>"));

        UpdateManager manager(m_root.filePath("program"));
        manager.SetInstanceLock(&sem);
        KLUpdateDlg dlg(&manager);
        dlg.show();
        // Right button and a release outside the label do nothing.
        QTest::mouseClick(child<QLabel>(dlg, "label_CancelUpdate"), Qt::RightButton);
        QVERIFY(QFile::exists(UpdateList::ListPath()));
        // A left click declines the update: the list is deleted, the dialog hides and no restart
        // is flagged.
        QTest::mouseClick(child<QLabel>(dlg, "label_CancelUpdate"), Qt::LeftButton);
        QVERIFY(!QFile::exists(UpdateList::ListPath()));
        QVERIFY(!dlg.isVisible());
        QVERIFY(!manager.RestartFlag());
        // A later close must not release a second time.
        dlg.show();
        // This close comes after the lock has already been released once by the decline.
        QTest::mouseClick(child<QLabel>(dlg, "label_Close"), Qt::LeftButton);

        // Permits are counted through a second handle: one acquire succeeds within 3 s, which
        // shows one release happened, and a second acquire still blocks after 300 ms, which shows
        // no second release.
        QSystemSemaphore other(UpdateIpc::UserScopedKey("KeldoTestLock"), 1, QSystemSemaphore::Open);
        auto first = std::async(std::launch::async, [&] { return other.acquire(); });
        QCOMPARE(first.wait_for(3s), std::future_status::ready);
        QVERIFY(first.get());
        auto second = std::async(std::launch::async, [&] { return other.acquire(); });
        QCOMPARE(second.wait_for(300ms), std::future_status::timeout);
        // Releasing through sem unblocks the pending acquire so its future can be joined; the last
        // release leaves the semaphore with one permit again.
        QVERIFY(sem.release());
        QVERIFY(second.get());
        QVERIFY(sem.release());
    }
};

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestUpdaterDialog)
#include "tst_updaterdialog.moc"
