// Sharing one remote file against the local service: the share dialog's
// microblog page (text, counter, limit, the service's answers), its e-mail
// page (address list, hint, outbox) and its copy page, and the file view's
// ShareFile, which opens it only for exactly one file.

#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "AppSettings.h"
#include "AppUtils.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLFileView.h"
#include "KLMessageDlg.h"
#include "KLMyMainWindow.h"
#include "KLShareFileDlg.h"
#include "KLTreeView.h"
#include "LocalServiceFixture.h"
#include "RemoteTreeCache.h"
#include "tst_ui_support.h"

namespace {

// Marker used only by the "hint still shown" row of email_data. When email() sees it, it leaves
// the edit untouched, so the send goes out with the edit's own hint text in place.
const QString kHint = QStringLiteral("<hint>");

// Sends only a press, with no release, at local point (2,2). The dialog's labels must act on the
// press itself, because every check that follows runs straight after this call.
void Press(QWidget* w)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

} // namespace

// Shares one service session across all slots. initTestCase fills m_file and m_folder once, and
// later slots read them. cleanup puts the demo credentials back after each slot.
class TestUiShare : public QObject {
    Q_OBJECT

    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
    // Reference to the process-wide tree cache. initTestCase fills it, and shareFileSelection
    // reads the link back from it.
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    // First non-folder child of the root that initTestCase met. Its shareLink comes from the
    // service's ShareFile answer.
    FileInfo m_file;
    FileInfo m_folder;

    // Returns the "items" array of an admin reply. A reply without one gives an empty array, so a
    // size of 0 follows.
    QJsonArray Admin(const QString& qsCommand) { return m_svc.admin(qsCommand).value("items").toArray(); }
    // Gives the recipients of the service's outbox in its order. email() drops the first entries,
    // as many as there were before the send, to see only the new ones.
    QStringList OutboxAddresses()
    {
        QStringList out;
        for (const QJsonValue& v : Admin("outbox"))
            out << v.toObject().value("to_email").toString();
        return out;
    }
    // Changes only the stored account name and password, not the token that initTestCase obtained.
    // cleanup switches back to the demo account so the plain-account row does not carry over.
    void SignInAs(const QString& qsUser, const QString& qsPassword)
    {
        AppSettings::instance().SetAccountName(qsUser);
        AppSettings::instance().SetPassword(qsPassword);
    }
    // A status of exactly nUnits with the link and the time appended.
    static QString FillerFor(const FileInfo& file, int nUnits)
    {
        // The tail is the appended suffix: the link, "/" and the epoch seconds, which now have 10
        // digits. Each 'a' weighs one unit. With the 23-unit link in initialText, the tail is
        // 23+1+10 = 34, so nUnits 281 gives 247 letters.
        const int tail = QShareToChirpaWidget::Weight(
            file.shareLink + "/" + QString::number(QDateTime::currentSecsSinceEpoch()));
        return QString(nUnits - tail, QLatin1Char('a'));
    }
    // Looks up a descendant of w by object name, at any depth. It yields null when the name is
    // absent.
    template <typename T> T* Child(QWidget* w, const char* name)
    {
        return w->findChild<T*>(QLatin1String(name));
    }

private slots:
    // Every later slot depends on this setup. It starts the service, loads the deployment file
    // from m_tmp, gets a token as the demo user (result 0) and loads the whole tree.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
        const QString ini = m_tmp.filePath("KeldoDeploy.ini");
        QVERIFY(m_svc.writeDeployIni(ini));
        QVERIFY(DeployConfig::instance().loadFile(ini));
        AppSettings::instance().SetAccountType(0);
        SignInAs(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword());
        QCOMPARE(KLApiClient::instance().GetToken(LocalServiceFixture::demoUser().toLocal8Bit(),
                     LocalServiceFixture::demoPassword().toLocal8Bit()),
            0);
        cache.Clear();
        QVERIFY(cache.ReloadAll());
        // Walks the root ("0") children in the order ChildrenOf gives. The first folder and the
        // first file it meets are kept, and the rest are ignored.
        QStringList children;
        cache.ChildrenOf(QStringLiteral("0"), children);
        for (const QString& id : children) {
            FileInfo info;
            if (!cache.FindById(id, info))
                continue;
            if (info.isDir && m_folder.id.isEmpty())
                m_folder = info;
            if (!info.isDir && m_file.id.isEmpty())
                m_file = info;
        }
        QVERIFY(!m_file.id.isEmpty());
        QVERIFY(!m_folder.id.isEmpty());
        // ShareFile writes the link into m_file.shareLink through its second argument. The dialogs
        // built later take the link from there.
        QCOMPARE(KLApiClient::instance().ShareFile(m_file.id, m_file.shareLink), 0);
        QVERIFY(!m_file.shareLink.isEmpty());
    }

    void cleanup() { SignInAs(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword()); }

    // The FileInfo is built locally, not fetched, so the link length stays fixed. The counter
    // shows half the remaining units: (280 - 65) / 2 = 107.
    void initialText()
    {
        FileInfo file;
        file.id = QStringLiteral("1");
        file.name = QStringLiteral("report.txt");
        file.shareLink = QStringLiteral("http://127.0.0.1/s/abcd"); // 23 units
        KLShareFileDlg dialog(file);
        QCOMPARE(dialog.CurrentPage(), 0);
        QCOMPARE(
            dialog.ChirpaPage()->Edit()->toPlainText(), QStringLiteral("通过@柯朵 分享文件\"report.txt\" "));
        // 18 (the lead-in, CJK counting 2) + 2 quotes + 10 + 1 blank + 23 + "/" + 10 digits = 65.
        QCOMPARE(dialog.ChirpaPage()->Counter()->text(), QString::number((280 - 65) / 2));
        // Only the action button of the current page is visible. Page 0 is the microblog page.
        QVERIFY(Child<QWidget>(&dialog, "label_SendChirpa")->isVisibleTo(&dialog));
        QVERIFY(!Child<QWidget>(&dialog, "label_EmailSend")->isVisibleTo(&dialog));
        QVERIFY(!Child<QWidget>(&dialog, "label_CopyUrl")->isVisibleTo(&dialog));
        // The tabs switch the page and the action button.
        Press(Child<QWidget>(&dialog, "label_ShareWithEmailTabBt"));
        QCOMPARE(dialog.CurrentPage(), 1);
        QVERIFY(Child<QWidget>(&dialog, "label_EmailSend")->isVisibleTo(&dialog));
        QVERIFY(!Child<QWidget>(&dialog, "label_SendChirpa")->isVisibleTo(&dialog));
        Press(Child<QWidget>(&dialog, "label_CopyUrlBt"));
        QCOMPARE(dialog.CurrentPage(), 2);
        QVERIFY(Child<QWidget>(&dialog, "label_CopyUrl")->isVisibleTo(&dialog));
        QCOMPARE(dialog.CopyPage()->LinkEdit()->text(), file.shareLink);
        QVERIFY(dialog.CopyPage()->LinkEdit()->isReadOnly());
    }

    // "units" is the total weight of the status, suffix included. The counter shows (280 - units)
    // / 2 while within the limit, so 279 and 280 both show 0. Past the limit it shows the excess
    // rounded up to whole pairs: 281 gives 1, 282 gives 1 and 284 gives 2.
    void statusLimit_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("counter");
        QTest::newRow("279") << 279 << true << "0";
        QTest::newRow("280") << 280 << true << "0";
        QTest::newRow("281") << 281 << false << "超过1";
        QTest::newRow("282") << 282 << false << "超过1";
        QTest::newRow("284") << 284 << false << "超过2";
    }
    // Only the over-limit rows press send. The error must show and the service must record no new
    // status, so the limit holds before any request.
    void statusLimit()
    {
        QFETCH(int, units);
        QFETCH(bool, allowed);
        QFETCH(QString, counter);
        KLShareFileDlg dialog(m_file);
        dialog.ChirpaPage()->Edit()->setPlainText(FillerFor(m_file, units));
        QCOMPARE(dialog.ChirpaPage()->LengthAllowed(), allowed);
        QCOMPARE(dialog.ChirpaPage()->Counter()->text(), counter);
        if (allowed)
            return;
        const int before = Admin("statuses").size();
        Press(Child<QWidget>(&dialog, "label_SendChirpa"));
        QCOMPARE(dialog.ErrorText(), QStringLiteral("文件不能分享到啾啾,字数超过限制!"));
        QCOMPARE(Admin("statuses").size(), before);
    }

    // A units value of 0 keeps the dialog's initial text. The plain row signs in with an account
    // the service does not treat as a microblog user.
    void postStatus_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("error");
        QTest::newRow("microblog account") << false << 0 << QString();
        QTest::newRow("exactly 280") << false << 280 << QString();
        QTest::newRow("plain account") << true << 0 << "文件不能分享到啾啾,不是啾啾用户!";
    }
    void postStatus()
    {
        QFETCH(bool, plain);
        QFETCH(int, units);
        QFETCH(QString, error);
        if (plain)
            SignInAs(LocalServiceFixture::plainUser(), LocalServiceFixture::plainPassword());
        QStringList boxes;
        // Records each message box's text, then rejects the box. On success exactly one box is
        // expected, and on failure none.
        ModalCloser<KLMessageDlg> closer([&boxes](KLMessageDlg* box) { boxes << box->Text(); });
        KLShareFileDlg dialog(m_file);
        dialog.show();
        if (units)
            dialog.ChirpaPage()->Edit()->setPlainText(FillerFor(m_file, units));
        const QString typed = dialog.ChirpaPage()->Edit()->toPlainText();
        const int before = Admin("statuses").size();
        Press(Child<QWidget>(&dialog, "label_SendChirpa"));
        if (error.isEmpty()) {
            QCOMPARE(boxes, QStringList { QStringLiteral("文件已成功分享到啾啾!") });
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
            const QJsonArray statuses = Admin("statuses");
            QCOMPARE(statuses.size(), before + 1);
            const QString text = statuses.last().toObject().value("text").toString();
            // Only the prefix is checked: the typed text, then the link and "/". The time that
            // follows depends on the second of sending.
            QVERIFY2(text.startsWith(typed + m_file.shareLink + "/"), qPrintable(text));
        } else {
            QCOMPARE(dialog.ErrorText(), error);
            QVERIFY(boxes.isEmpty());
            QVERIFY(dialog.isVisible());
            QCOMPARE(Admin("statuses").size(), before);
        }
    }

    // Six different addresses exceed the five-address limit, and nothing is sent. Six copies of
    // one address, with a trailing newline, collapse to one and succeed. One bad line shows the
    // format error, yet the two good ones still go out. The untouched hint counts as malformed.
    void email_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("six addresses") << "a1@x.com\na2@x.com\na3@x.com\na4@x.com\na5@x.com\na6@x.com"
                                       << "最多能分享到5个邮箱地址" << QStringList();
        QTest::newRow("one address six times")
            << "same@x.com\nsame@x.com\nsame@x.com\nsame@x.com\nsame@x.com\nsame@x.com\n"
            << QString() << QStringList { "same@x.com" };
        QTest::newRow("one invalid") << "good1@x.com\nnot an address\ngood2@y.org"
                                     << "email地址格式错误." << QStringList { "good1@x.com", "good2@y.org" };
        QTest::newRow("hint still shown") << kHint << "email地址格式错误." << QStringList();
    }
    void email()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QStringList, sent);
        QStringList boxes;
        ModalCloser<KLMessageDlg> closer([&boxes](KLMessageDlg* box) { boxes << box->Text(); });
        KLShareFileDlg dialog(m_file);
        dialog.show();
        Press(Child<QWidget>(&dialog, "label_ShareWithEmailTabBt"));
        KLTextEdit* edit = dialog.EmailPage()->Edit();
        // A freshly opened e-mail page holds the hint, not user text.
        QVERIFY(edit->ShowsHint());
        if (text != kHint)
            edit->setPlainText(text);
        const QStringList before = OutboxAddresses();
        Press(Child<QWidget>(&dialog, "label_EmailSend"));
        // Keeps only the outbox entries added by this send. They are sorted because the order of
        // sending is not asserted.
        QStringList added = OutboxAddresses().mid(before.size());
        added.sort();
        QCOMPARE(added, sent);
        if (error.isEmpty()) {
            QCOMPARE(boxes, QStringList { QStringLiteral("文件通过邮件分享成功!") });
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(dialog.ErrorText(), error);
            QVERIFY(boxes.isEmpty());
        }
    }

    // Focus clears the hint; leaving the edit empty brings it back, typed text stays.
    void emailHint()
    {
        KLShareFileDlg dialog(m_file);
        KLTextEdit* edit = dialog.EmailPage()->Edit();
        const QString hint = edit->toPlainText();
        QVERIFY(edit->ShowsHint());
        // Every hint line fails IsValidEmail, so a hint that is still showing can never be mailed
        // as an address.
        for (const QString& line : hint.split('\n'))
            QVERIFY2(!IsValidEmail(line), qPrintable(line));
        // The focus events go straight to the edit because the dialog is never shown, so real
        // focus cannot move.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(edit, &in);
        QVERIFY(!edit->ShowsHint());
        QVERIFY(edit->toPlainText().isEmpty());
        QApplication::sendEvent(edit, &out);
        QVERIFY(edit->ShowsHint());
        QCOMPARE(edit->toPlainText(), hint);
        QApplication::sendEvent(edit, &in);
        edit->setPlainText(QStringLiteral("me@x.com"));
        QApplication::sendEvent(edit, &out);
        QVERIFY(!edit->ShowsHint());
        QCOMPARE(dialog.EmailPage()->Addresses(), QStringList { QStringLiteral("me@x.com") });
    }

    void copyLink()
    {
        // The clipboard is emptied first so that a value left from before cannot satisfy the
        // comparison.
        QApplication::clipboard()->clear();
        KLShareFileDlg dialog(m_file);
        Press(Child<QWidget>(&dialog, "label_CopyUrlBt"));
        Press(Child<QWidget>(&dialog, "label_CopyUrl"));
        QCOMPARE(QApplication::clipboard()->text(), m_file.shareLink);
        QCOMPARE(dialog.ErrorText(), QStringLiteral("已复制到剪贴板，直接ctrl+v粘贴给好友吧！"));
        QVERIFY(dialog.ErrorStyle().contains(QStringLiteral("38,97,221")));
    }

    // Only exactly one file opens the dialog, with the service's link.
    void shareFileSelection_data()
    {
        // "which" picks the selection: 0 is the file, 1 is the file plus the folder, and 2 is the
        // folder alone.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("opens");
        QTest::newRow("one file") << 0 << true;
        QTest::newRow("two items") << 1 << false;
        QTest::newRow("one folder") << 2 << false;
    }
    void shareFileSelection()
    {
        QFETCH(int, which);
        QFETCH(bool, opens);
        KLMyMainWindow main;
        main.resize(1000, 700);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        KLFileView* view = main.FileView();
        view->SetSynFileViewType(ViewFolderList);
        // Lists the root in the detail view, so DetailItem can find both m_file and m_folder.
        view->SlotFolderClick(QStringLiteral("0"));
        QStringList ids;
        if (which == 0)
            ids = QStringList { m_file.id };
        else if (which == 1)
            ids = QStringList { m_file.id, m_folder.id };
        else
            ids = QStringList { m_folder.id };
        view->DetailView()->clearSelection();
        for (const QString& id : ids) {
            KLFileItem* item = view->DetailItem(id);
            QVERIFY(item);
            view->DetailView()->selectionModel()->select(
                item->index(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Counters are zeroed so that the share_file count reflects only this ShareFile call.
        QVERIFY(m_svc.resetCounters());
        QString link;
        // Counts how many share dialogs opened and reads the link the dialog was built with,
        // before rejecting it.
        ModalCloser<KLShareFileDlg> closer(
            [&link](KLShareFileDlg* dialog) { link = dialog->File().shareLink; });
        view->ShareFile();
        QCOMPARE(closer.Seen(), opens ? 1 : 0);
        QCOMPARE(m_svc.counter("file.share_file"), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(link, m_file.shareLink);
            // The record in the cache keeps the link.
            FileInfo cached;
            QVERIFY(cache.FindById(m_file.id, cached));
            QCOMPARE(cached.shareLink, m_file.shareLink);
        }
    }
};

// Expands to a main that sets up a private home and a QApplication before running the slots.
KL_GUI_TEST_MAIN(TestUiShare)
#include "tst_ui_share.moc"
