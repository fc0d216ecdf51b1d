// The login dialog against a real local service: the three messages, what a
// successful sign-in records, remembering the account on this machine only,
// the user-name prefix rule, the keys, the account type and the settings mode.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "AppSettings.h"
#include "AppUtils.h"
#include "CKLLogInDlg.h"
#include "DeployConfig.h"
#include "KLCheckLabel.h"
#include "KLUserSetDlg.h"
#include "LocalServiceFixture.h"
#include "QEditLabel.h"
#include "QLogWindowContrlLabel.h"
#include "RemoteTreeCache.h"
#include "tst_ui_support.h"

// Collects http URLs in place of a browser. The handler is registered by the slot name "open", so
// the slot must keep that name.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// The service and the temporary folder are shared by the whole run. init() removes the
// remembered-account file and resets the settings before each test, so no test sees another's
// account.
class TestUiLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void refusedSignIns_data();
    void refusedSignIns();
    void serviceStopped();
    void successRecordsAccount_data();
    void successRecordsAccount();
    void restoreOnlyOnSameMachine_data();
    void restoreOnlyOnSameMachine();
    void prefixRule_data();
    void prefixRule();
    void keys_data();
    void keys();
    void accountTypeFollowsCheckBox();
    void settingsModeFollowsRemember_data();
    void settingsModeFollowsRemember();
    void linksOpenDeploymentPages();
    void maxLengthDropsCharsBeforeCursor();
    void dragsByTitleStripOnly_data();
    void dragsByTitleStripOnly();
    void newAttemptClearsOldMessage_data();
    void newAttemptClearsOldMessage();
    void fieldsDrawOneFrame_data();
    void fieldsDrawOneFrame();
    void centredOnScreenUnlessPlaced_data();
    void centredOnScreenUnlessPlaced();

private:
    // The dialog's widgets, found by object name. findChild returns nullptr when a name does not
    // match, and the tests dereference these pointers without checking.
    struct Form {
        QEditLabel* name;
        QEditLabel* password;
        KLCheckLabel* chirpa;
        KLCheckLabel* remember;
        QLabel* error;
    };
    static Form FormOf(CKLLogInDlg& dlg);
    bool LoadDeploy();
    void RememberAccount(const QString& qsHardware);
    static QString AccountFile() { return AppSettings::AccountFilePath(); }

    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
};

TestUiLogin::Form TestUiLogin::FormOf(CKLLogInDlg& dlg)
{
    return { dlg.findChild<QEditLabel*>("label_UserName"), dlg.findChild<QEditLabel*>("label_PassWord"),
        dlg.findChild<KLCheckLabel*>("label_CheckChirpaAccount"),
        dlg.findChild<KLCheckLabel*>("label_CheckRecordPassWord"), dlg.findChild<QLabel*>("label_ErroTxt") };
}

// The ini is written from the running service and then loaded. serviceStopped calls this again
// after its restart, so the loaded deployment matches the restarted service.
bool TestUiLogin::LoadDeploy()
{
    const QString ini = m_tmp.filePath("KeldoDeploy.ini");
    return m_svc.writeDeployIni(ini) && DeployConfig::instance().loadFile(ini);
}

void TestUiLogin::initTestCase()
{
    // Enabled before anything resolves a standard path, so AppDataDir() and the account file point
    // at test locations.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tmp.isValid());
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    QVERIFY(LoadDeploy());
}

void TestUiLogin::cleanupTestCase()
{
    // Deletes the application data folder that the tests wrote into, including any remembered
    // account.
    QDir(AppDataDir()).removeRecursively();
}

void TestUiLogin::init()
{
    // Removes the file before the settings are reset, so nothing remembered from the previous test
    // reaches a new dialog.
    QFile::remove(AccountFile());
    AppSettings::instance().Reset();
    RemoteTreeCache::instance().SetAccount(QString(), QString());
    // Zeroes the request counters, so each test's counts start at 0.
    QVERIFY(m_svc.resetCounters());
}

// Writes a remembered demo account whose machine code is qsHardware.
void TestUiLogin::RememberAccount(const QString& qsHardware)
{
    // Saves the demo account through the normal path, so the file has the layout that the dialog
    // reads.
    AppSettings& settings = AppSettings::instance();
    settings.SetAccountName(LocalServiceFixture::demoUser());
    settings.SetPassword(LocalServiceFixture::demoPassword());
    settings.SaveAccount();
    {
        // The inner scope destroys the QSettings object, which writes the changed AccountCode to
        // disk before Reset(). Reset() then empties the in-memory settings, so the next dialog can
        // learn the account only from the file.
        QSettings ini(AccountFile(), QSettings::IniFormat);
        ini.setValue("AccountCode", AppSettings::Scramble(qsHardware));
    }
    settings.Reset();
}

void TestUiLogin::refusedSignIns_data()
{
    // In rows whose requests value is 0, the refusal happens before any request is sent. Spaces
    // count as a name, so that row does reach the service.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    QTest::newRow("empty name") << ""
                                << "demo123"
                                << "用户名密码不能为空." << 0;
    QTest::newRow("empty password") << "demo"
                                    << ""
                                    << "用户名密码不能为空." << 0;
    QTest::newRow("both empty") << ""
                                << ""
                                << "用户名密码不能为空." << 0;
    QTest::newRow("wrong password") << "demo"
                                    << "demo124"
                                    << "用户名或密码错误." << 1;
    QTest::newRow("unknown account") << "nobody"
                                     << "secret"
                                     << "用户名或密码错误." << 1;
    QTest::newRow("spaces are a name") << "   "
                                       << "demo123"
                                       << "用户名或密码错误." << 1;
}

void TestUiLogin::refusedSignIns()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(int, requests);

    CKLLogInDlg dlg;
    const Form f = FormOf(dlg);
    f.name->setText(name);
    f.password->setText(password);
    f.remember->SetChecked(true);
    // Any refusal returns a non-zero value. 99 is checked only for the locally refused rows.
    const int nResult = dlg.LogIn();
    QVERIFY(nResult != 0);
    if (requests == 0)
        QCOMPARE(nResult, 99);
    QCOMPARE(f.error->text(), message);
    QCOMPARE(m_svc.counter("auth.get_token"), requests);
    QVERIFY(!dlg.IsLoggedIn());
    // A refusal leaves the fields and the remembered account alone.
    QCOMPARE(f.name->text(), name);
    QCOMPARE(f.password->text(), password);
    // Remember was ticked, but a refused attempt writes no account file.
    QVERIFY(!QFile::exists(AccountFile()));
    QVERIFY(AppSettings::instance().AccountName().isEmpty());
}

void TestUiLogin::serviceStopped()
{
    CKLLogInDlg dlg;
    const Form f = FormOf(dlg);
    f.name->setText(LocalServiceFixture::demoUser());
    f.password->setText(LocalServiceFixture::demoPassword());
    m_svc.stop();
    const int nResult = dlg.LogIn();
    // The restart and the deployment reload come before the comparisons, so a failing QCOMPARE,
    // which returns at once, cannot leave the service stopped for later tests.
    QVERIFY2(m_svc.restart(), qPrintable(m_svc.lastError()));
    QVERIFY(LoadDeploy());
    QCOMPARE(nResult, 99);
    QCOMPARE(f.error->text(), QStringLiteral("无法连接服务器."));
    QVERIFY(!dlg.IsLoggedIn());

    // The same dialog signs in once the service is back, and the line clears.
    QCOMPARE(dlg.LogIn(), 0);
    // The retry uses the same dialog object. Its error line must be cleared on success.
    QVERIFY(dlg.IsLoggedIn());
    QVERIFY(f.error->text().isEmpty());
}

void TestUiLogin::successRecordsAccount_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember") << true;
    QTest::newRow("forget") << false;
}

void TestUiLogin::successRecordsAccount()
{
    QFETCH(bool, remember);
    // A stale remembered account (with a proxy) that forgetting must remove.
    AppSettings::instance().SetAccountName("old");
    // The proxy address makes the stale file differ in more than the name. When remember is off, a
    // successful sign-in must delete that file.
    AppSettings::instance().SetProxyAddr("10.0.0.1");
    AppSettings::instance().SaveAccount();
    AppSettings::instance().Reset();

    CKLLogInDlg dlg;
    const Form f = FormOf(dlg);
    f.name->setText(LocalServiceFixture::demoUser());
    f.password->setText(LocalServiceFixture::demoPassword());
    f.remember->SetChecked(remember);
    QCOMPARE(dlg.LogIn(), 0);
    QVERIFY(dlg.IsLoggedIn());
    QCOMPARE(m_svc.counter("auth.get_token"), 1);

    AppSettings& settings = AppSettings::instance();
    QCOMPARE(settings.AccountName(), LocalServiceFixture::demoUser());
    QCOMPARE(settings.Password(), LocalServiceFixture::demoPassword());
    QVERIFY(!settings.UserId().isEmpty());
    QCOMPARE(RemoteTreeCache::instance().AccountName(), LocalServiceFixture::demoUser());
    QCOMPARE(RemoteTreeCache::instance().AccountPassword(), LocalServiceFixture::demoPassword());
    // With remember on, the file is written. With it off, the stale file is gone.
    QCOMPARE(QFile::exists(AccountFile()), remember);
    if (remember) {
        // The password is stored scrambled: Unscramble restores it, while the raw value differs
        // from it.
        QSettings ini(AccountFile(), QSettings::IniFormat);
        QCOMPARE(ini.value("UserName").toString(), LocalServiceFixture::demoUser());
        QCOMPARE(
            AppSettings::Unscramble(ini.value("PassWord").toString()), LocalServiceFixture::demoPassword());
        QVERIFY(ini.value("PassWord").toString() != LocalServiceFixture::demoPassword());
        QCOMPARE(ini.value("AccountType").toInt(), 0);
    }
}

void TestUiLogin::restoreOnlyOnSameMachine_data()
{
    QTest::addColumn<bool>("sameMachine");
    QTest::newRow("this machine") << true;
    QTest::newRow("another machine") << false;
}

void TestUiLogin::restoreOnlyOnSameMachine()
{
    QFETCH(bool, sameMachine);
    const QString here = MachineHardwareAddress();
    // For another machine, the code picks one of two fixed addresses, whichever is not this
    // machine's, so the stored code never matches here.
    RememberAccount(
        sameMachine ? here : (here == "02:00:00:00:00:01" ? "02:00:00:00:00:02" : "02:00:00:00:00:01"));

    CKLLogInDlg dlg;
    const Form f = FormOf(dlg);
    if (sameMachine) {
        QCOMPARE(f.name->text(), LocalServiceFixture::demoUser());
        QCOMPARE(f.password->text(), LocalServiceFixture::demoPassword());
        QVERIFY(f.remember->IsChecked());
    } else {
        QVERIFY(f.name->text().isEmpty());
        QVERIFY(f.password->text().isEmpty());
        QVERIFY(!f.remember->IsChecked());
    }
}

void TestUiLogin::prefixRule_data()
{
    // The password is kept only while the name stays a prefix of the remembered one. "<<" shortens
    // the name, and "<o" restores its last character. "x" extends the name, "<x" changes it, and
    // "^>" deletes its first character, so each of those breaks the prefix.
    QTest::addColumn<QString>("keys"); // typed at the end of the name; "<" Backspace, "^" Home, ">" Delete
    QTest::addColumn<bool>("keepsPassword");
    QTest::newRow("one more character") << "x" << false;
    QTest::newRow("delete from the end") << "<<" << true;
    QTest::newRow("delete then retype") << "<o" << true;
    QTest::newRow("delete then differ") << "<x" << false;
    QTest::newRow("inner part of the name") << "^>" << false;
}

void TestUiLogin::prefixRule()
{
    QFETCH(QString, keys);
    QFETCH(bool, keepsPassword);
    RememberAccount(MachineHardwareAddress());

    CKLLogInDlg dlg;
    dlg.show();
    const Form f = FormOf(dlg);
    QCOMPARE(f.password->text(), LocalServiceFixture::demoPassword());
    QLineEdit* edit = f.name->LineEdit();
    edit->setFocus();
    // The cursor is placed at the end of the remembered name, with no selection, so the keys apply
    // there.
    edit->end(false);
    for (QChar c : keys) {
        if (c == '<')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else if (c == '^')
            QTest::keyClick(edit, Qt::Key_Home);
        else if (c == '>')
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, QString(c));
    }
    // A cleared password and an unticked remember box always go together.
    QCOMPARE(f.password->text().isEmpty(), !keepsPassword);
    QCOMPARE(f.remember->IsChecked(), keepsPassword);
}

void TestUiLogin::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("signsIn");
    // Only plain Return signs in. Enter carrying KeypadModifier does not.
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << false;
}

void TestUiLogin::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, signsIn);

    CKLLogInDlg dlg;
    const Form f = FormOf(dlg);
    f.name->setText(LocalServiceFixture::demoUser());
    f.password->setText(LocalServiceFixture::demoPassword());
    int nResult = -1;
    bool bStillOpen = false;
    // The zero timer runs inside exec()'s event loop. If the key did not close the dialog,
    // done(42) ends exec() so the test cannot hang, and 42 tells that case apart from Accepted.
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(f.password->LineEdit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        bStillOpen = dlg.isVisible();
        if (bStillOpen)
            dlg.done(42);
    });
    nResult = dlg.exec();
    QCOMPARE(bStillOpen, !signsIn);
    QCOMPARE(nResult, signsIn ? int(QDialog::Accepted) : 42);
    QCOMPARE(dlg.IsLoggedIn(), signsIn);
    QCOMPARE(m_svc.counter("auth.get_token"), signsIn ? 1 : 0);
}

void TestUiLogin::accountTypeFollowsCheckBox()
{
    CKLLogInDlg dlg;
    dlg.show();
    const Form f = FormOf(dlg);
    // The box is ticked when the dialog opens. Unticking it makes the plain account sign in as
    // type 1.
    QVERIFY(f.chirpa->IsChecked());
    f.name->setText(LocalServiceFixture::plainUser());
    f.password->setText(LocalServiceFixture::plainPassword());

    QTest::mouseClick(f.chirpa, Qt::LeftButton);
    QVERIFY(!f.chirpa->IsChecked());
    QCOMPARE(dlg.LogIn(), 0);
    QCOMPARE(AppSettings::instance().AccountType(), 1);

    QTest::mouseClick(f.chirpa, Qt::LeftButton);
    // The return value is not checked here; only the type recorded for the attempt is.
    dlg.LogIn();
    QCOMPARE(AppSettings::instance().AccountType(), 0);
    // Even a refused attempt records the type (it is what the request used).
    f.password->setText(QString());
    // With the password emptied, the attempt is refused locally with 99, but the type from the
    // checkbox is still recorded.
    QTest::mouseClick(f.chirpa, Qt::LeftButton);
    QCOMPARE(dlg.LogIn(), 99);
    QCOMPARE(AppSettings::instance().AccountType(), 1);
}

void TestUiLogin::settingsModeFollowsRemember_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<int>("mode");
    // A remembered account opens the settings dialog in mode 0; otherwise it opens in mode 1.
    QTest::newRow("remembered") << true << 0;
    QTest::newRow("not remembered") << false << 1;
}

void TestUiLogin::settingsModeFollowsRemember()
{
    QFETCH(bool, remember);
    QFETCH(int, mode);
    CKLLogInDlg dlg;
    dlg.show();
    FormOf(dlg).remember->SetChecked(remember);
    int nSeenMode = -1;
    // nSeenMode stays -1 unless the callback runs on the settings dialog that the press opens.
    ModalCloser<KLUserSetDlg> closer([&](KLUserSetDlg* set) { nSeenMode = set->Mode(); });
    QTest::mousePress(dlg.findChild<QLogWindowContrlLabel*>("Label_Set"), Qt::LeftButton);
    QCOMPARE(closer.Seen(), 1);
    QCOMPARE(nSeenMode, mode);
    // The login dialog stays open after the settings dialog closes.
    QVERIFY(dlg.isVisible());
}

void TestUiLogin::linksOpenDeploymentPages()
{
    UrlSink sink;
    QDesktopServices::setUrlHandler("http", &sink, "open");
    CKLLogInDlg dlg;
    dlg.show();
    QTest::mouseClick(dlg.findChild<QLogWindowContrlLabel*>("Label_Regist"), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QLogWindowContrlLabel*>("Label_FindPassWord"), Qt::LeftButton);
    // The handler is removed before the comparisons, so a failing QCOMPARE cannot leave it
    // registered beyond the stack-local sink.
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(sink.urls.size(), 2);
    // The links are built from the deployment config's host names, with fixed paths and queries.
    QCOMPARE(sink.urls.at(0).toString(),
        "http://" + DeployConfig::instance().microblogWebHost() + "/signup/signup.php?topnav=1");
    QCOMPARE(sink.urls.at(1).toString(),
        "http://" + DeployConfig::instance().accountWebHost() + "/member/getpwd/getpwd0.php?entry=sso");
    QVERIFY(dlg.isVisible());
}

void TestUiLogin::maxLengthDropsCharsBeforeCursor()
{
    QEditLabel label;
    label.SetMaxLength(5);
    label.setText("abc");
    QLineEdit* edit = label.LineEdit();
    edit->setCursorPosition(1);
    // "abc" with the cursor at 1 plus the inserted "XYZ" gives "aXYZbc", six characters. One over
    // the limit of 5, the last inserted "Z" is dropped, leaving the cursor at 3.
    edit->insert("XYZ");
    // "aXYZbc" is one too long: the character typed last, before the cursor, goes.
    QCOMPARE(label.text(), QStringLiteral("aXYbc"));
    QCOMPARE(edit->cursorPosition(), 3);
    label.setText(QString(60, 'n'));
    // A longer text set from code is cut to the same 5 characters.
    QCOMPARE(label.text().size(), 5);
}

void TestUiLogin::dragsByTitleStripOnly_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("moves");
    // The points are in the dialog's own coordinates. Only the one at y 12 lies on the title
    // strip.
    QTest::newRow("title strip") << QPoint(150, 12) << true;
    QTest::newRow("banner") << QPoint(150, 60) << false;
    QTest::newRow("body") << QPoint(30, 230) << false;
}

void TestUiLogin::dragsByTitleStripOnly()
{
    QFETCH(QPoint, at);
    QFETCH(bool, moves);
    CKLLogInDlg dlg;
    dlg.move(100, 100);
    dlg.show();
    // DragBy returns how far the window moved: the full (40, 25) on the strip, and zero elsewhere.
    QCOMPARE(DragBy(&dlg, at, QPoint(40, 25)), moves ? QPoint(40, 25) : QPoint(0, 0));
}

void TestUiLogin::newAttemptClearsOldMessage_data()
{
    QTest::addColumn<QString>("firstPassword");
    QTest::addColumn<QString>("firstMessage");
    QTest::newRow("after a refusal") << "wrong" << QStringLiteral("用户名或密码错误.");
    QTest::newRow("after an empty field") << "" << QStringLiteral("用户名密码不能为空.");
}

void TestUiLogin::newAttemptClearsOldMessage()
{
    QFETCH(QString, firstPassword);
    QFETCH(QString, firstMessage);
    CKLLogInDlg dlg;
    dlg.show();
    const Form f = FormOf(dlg);
    f.name->setText(LocalServiceFixture::demoUser());
    f.password->setText(firstPassword);
    // The first attempt leaves one of the two messages on the line.
    QVERIFY(dlg.LogIn() != 0);
    QCOMPARE(f.error->text(), firstMessage);

    // The second attempt's request is held by the service; what the line
    // shows meanwhile is read from inside the wait.
    QVERIFY(m_svc.injectFault("auth.get_token", QJsonObject { { "count", 1 }, { "delay_ms", 400 } }));
    // The injected 400 ms delay holds the second request. The zero timer then fires while LogIn()
    // is still waiting.
    f.password->setText(LocalServiceFixture::demoPassword());
    // The marker differs from an empty string, so an empty value below proves the line was
    // actually read during the request.
    QString shownDuringRequest = QStringLiteral("(not read)");
    QTimer::singleShot(0, &dlg, [&] { shownDuringRequest = f.error->text(); });
    QCOMPARE(dlg.LogIn(), 0);
    // Removes the fault even though it was used up, so nothing stays injected for later tests.
    QVERIFY(m_svc.clearFaults("auth.get_token"));
    QCOMPARE(shownDuringRequest, QString());
    QVERIFY(f.error->text().isEmpty());
}

void TestUiLogin::fieldsDrawOneFrame_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("user name") << "label_UserName";
    QTest::newRow("password") << "label_PassWord";
}

// The field's picture has a frame at its edges; inside it the entry must be
// one plain surface. A second frame (the entry drawing the picture again)
// shows as a line of another colour a few pixels in.
void TestUiLogin::fieldsDrawOneFrame()
{
    QFETCH(QString, field);
    CKLLogInDlg dlg;
    dlg.show();
    QEditLabel* label = dlg.findChild<QEditLabel*>(field);
    QVERIFY(label);
    label->setText(QString());
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // No blinking text cursor in the picture.
    label->LineEdit()->clearFocus();
    // The grab is in device pixels. The logical coordinates below are multiplied by dpr to address
    // it.
    const QImage shot = label->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QRect inner = label->LineEdit()->geometry();
    // A minimum width of 100 ensures the scan covers a real entry, not a collapsed one.
    QVERIFY(inner.width() > 100);
    // The reference colour is taken at the label's centre, which lies on the entry's surface.
    const QRgb surface = shot.pixel(qRound(label->width() / 2.0 * dpr), qRound(label->height() / 2.0 * dpr));
    // Rows across the middle and columns down the entry, edge to edge of the entry.
    int nOff = 0;
    // Each x across the entry is checked at three heights: one pixel below its top, the label's
    // middle and one pixel above its bottom.
    QString first;
    for (int x = inner.left(); x <= inner.right(); ++x) {
        for (int y : { inner.top() + 1, label->height() / 2, inner.bottom() - 1 }) {
            const QRgb px = shot.pixel(qRound(x * dpr), qRound(y * dpr));
            // The colour distance is the sum of the absolute channel differences. A pixel 10 off
            // in each channel gives 30, which is over 24 and counts. The first such pixel is kept
            // for the failure message.
            const int diff = qAbs(qRed(px) - qRed(surface)) + qAbs(qGreen(px) - qGreen(surface))
                + qAbs(qBlue(px) - qBlue(surface));
            if (diff > 24 && nOff++ == 0)
                first = QStringLiteral("(%1,%2) #%3").arg(x).arg(y).arg(px, 8, 16, QLatin1Char('0'));
        }
    }
    QVERIFY2(nOff == 0,
        qPrintable(QStringLiteral("%1 pixels off the entry's surface, first %2").arg(nOff).arg(first)));
}

void TestUiLogin::centredOnScreenUnlessPlaced_data()
{
    QTest::addColumn<bool>("placedByCaller");
    QTest::newRow("first show") << false;
    QTest::newRow("moved before showing") << true;
}

void TestUiLogin::centredOnScreenUnlessPlaced()
{
    QFETCH(bool, placedByCaller);
    CKLLogInDlg dlg;
    // The dialog must be frameless and still a Dialog window type.
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dlg.windowType(), Qt::Dialog);
    if (placedByCaller)
        dlg.move(7, 9);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    if (placedByCaller) {
        // A position set before the first show is kept as it is.
        QCOMPARE(dlg.pos(), QPoint(7, 9));
        return;
    }
    // What it draws (title strip to the banner's foot) sits in the middle.
    const QRect drawn = dlg.findChild<QLabel*>("Top_label")
                            ->geometry()
                            .united(dlg.findChild<QLabel*>("Main_label")->geometry());
    // The centre is measured against the screen's available area, so a taskbar shifts the expected
    // centre.
    const QRect area = dlg.screen()->availableGeometry();
    const QPoint centre = dlg.mapToGlobal(drawn.center());
    // The check allows 2 pixels of Manhattan distance for rounding.
    QVERIFY2((centre - area.center()).manhattanLength() <= 2,
        qPrintable(QStringLiteral("drawn part centred at %1,%2, screen at %3,%4")
                       .arg(centre.x())
                       .arg(centre.y())
                       .arg(area.center().x())
                       .arg(area.center().y())));
    // Dragged away and shown again, it stays where the user put it.
    dlg.hide();
    // A move made between hides is kept when the dialog is shown again; centring applies only to
    // the first show.
    dlg.move(dlg.pos() + QPoint(30, 20));
    const QPoint moved = dlg.pos();
    dlg.show();
    QCOMPARE(dlg.pos(), moved);
}

KL_GUI_TEST_MAIN(TestUiLogin)
#include "tst_ui_login.moc"
