// The client's start-up run in-process against the local service, driven the
// way a user would: the guide on the first run, signing in with Return, the
// welcome, the main window with the account's tree; cancelling the login; a second client.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "AppSettings.h"
#include "AppUtils.h"
#include "CKLLogInDlg.h"
#include "DeployConfig.h"
#include "KLClientStartup.h"
#include "KLFileContolMessageDlg.h"
#include "KLGuiSupport.h"
#include "KLMyMainWindow.h"
#include "KLWelcomWidget.h"
#include "LocalServiceFixture.h"
#include "QEditLabel.h"
#include "QLogWindowContrlLabel.h"
#include "QNewUserTeachWidget.h"
#include "RemoteTreeCache.h"
#include "Startup.h"
#include "tst_ui_support.h"

// Watches the top-level windows and plays the user: every visible window of
// a kind is handed once to its handler.
class UserPlayer {
public:
    // Polls the top-level windows every 30 ms instead of waiting for their events. A window shown
    // inside a nested loop, such as a modal exec started by RunClient, is still picked up within
    // about one tick.
    UserPlayer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(30);
    }
    // Each handler may be left empty: Offer still records the window's name in seen and marks the
    // window as handled.
    std::function<void(QNewUserTeachWidget*)> onGuide;
    std::function<void(CKLLogInDlg*)> onLogin;
    std::function<void(KLMyMainWindow*)> onMain;
    // Kind names in the order their windows were first seen visible; the tests compare this list
    // exactly.
    QStringList seen;

private:
    // Hands w to fn at most once, and only when it is a visible T. m_done holds QPointers, so a
    // destroyed window's entry turns null and a new widget at the same address is not mistaken for
    // it.
    template <typename T> void Offer(QWidget* w, const std::function<void(T*)>& fn, const char* name)
    {
        T* t = qobject_cast<T*>(w);
        if (!t || !t->isVisible() || m_done.contains(w))
            return;
        // The window is marked before fn runs, so a handler that spins a nested loop is not
        // offered the same window again by the next poll.
        m_done << w;
        seen << QLatin1String(name);
        if (fn)
            fn(t);
    }
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            Offer<QNewUserTeachWidget>(w, onGuide, "guide");
            Offer<CKLLogInDlg>(w, onLogin, "login");
            // The main window counts only once IsLoaded() is true. Until then it is neither
            // offered nor marked, so a later poll picks it up.
            if (auto* main = qobject_cast<KLMyMainWindow*>(w); main && main->IsLoaded())
                Offer<KLMyMainWindow>(w, onMain, "main");
            // The welcome has no handler; it is only recorded, once, by name.
            if (qobject_cast<KLWelcomWidget*>(w) && w->isVisible() && !seen.contains("welcome"))
                seen << QStringLiteral("welcome");
        }
    }
    QTimer m_timer;
    QList<QPointer<QWidget>> m_done;
};

class TestUiClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstRunSignsIn();
    void laterRunSkipsGuide();
    void cancelledLoginEnds();
    void secondClientShowsNotice();

private:
    void SignInOnLogin(UserPlayer& player, QString* pAccountText);

    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
};

// Points the client at the local service through a generated deploy ini. Turning off
// quit-on-last-window-closed keeps closing the guide, the login or the main window from ending the
// application's loop that later tests still need.
void TestUiClient::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    const QString ini = m_tmp.filePath("KeldoDeploy.ini");
    QVERIFY(m_svc.writeDeployIni(ini));
    QVERIFY(DeployConfig::instance().loadFile(ini));
    qApp->setQuitOnLastWindowClosed(false);
}

void TestUiClient::init()
{
    // Empties the app data folder and the in-memory settings, so each test begins as a first run.
    QDir(AppDataDir()).removeRecursively();
    AppDataDir();
    AppSettings::instance().Reset();
    // Zeroes the service's call counters, so each test's counter checks count only its own
    // requests.
    QVERIFY(m_svc.resetCounters());
}

// Installs both handlers on the player. The login handler fills in the fixture's demo user and
// password, then presses Return in the password field's line edit, which submits without clicking
// a button. The main-window handler records "<account name> listed" or "<account name> empty",
// depending on whether the tree cache holds children under id "0", and then closes the window.
void TestUiClient::SignInOnLogin(UserPlayer& player, QString* pAccountText)
{
    player.onLogin = [](CKLLogInDlg* dlg) {
        dlg->findChild<QEditLabel*>("label_UserName")->setText(LocalServiceFixture::demoUser());
        QEditLabel* password = dlg->findChild<QEditLabel*>("label_PassWord");
        password->setText(LocalServiceFixture::demoPassword());
        QTest::keyClick(password->LineEdit(), Qt::Key_Return);
    };
    player.onMain = [pAccountText](KLMyMainWindow* w) {
        FileInfo root;
        QStringList ids;
        // Reads only what the tree cache already holds for id "0"; an empty list is reported as
        // "empty".
        RemoteTreeCache::instance().ChildrenOf(QStringLiteral("0"), ids);
        *pAccountText = QString("%1 %2")
                            .arg(AppSettings::instance().AccountName())
                            .arg(ids.isEmpty() ? "empty" : "listed");
        // Quit from the main menu's "   退出   ", confirmed.
        KLGui::SetConfirmHandler([](const QString&, int, QWidget*) { return 1; });
        // The confirm handler answers 1 for the quit confirmation that Close raises. It is cleared
        // right after, so it answers nothing later.
        w->Close();
        KLGui::SetConfirmHandler({});
    };
}

void TestUiClient::firstRunSignsIn()
{
    UserPlayer player;
    player.onGuide = [](QNewUserTeachWidget* g) {
        QTest::mouseClick(g->findChild<QLabel*>("label_QucikStart"), Qt::LeftButton);
    };
    QString accountText;
    SignInOnLogin(player, &accountText);

    // The windows must appear in this order: guide, login, welcome, then the main window once
    // loaded.
    QCOMPARE(RunClient(*qApp), 0);
    QCOMPARE(player.seen, QStringList({ "guide", "login", "welcome", "main" }));
    QCOMPARE(accountText, QStringLiteral("demo listed"));
    // Signing in makes exactly one token request.
    QCOMPARE(m_svc.counter("auth.get_token"), 1);
    QVERIFY(IsFirstRunDone());
    // The machine code that ties a remembered account to this machine.
    QSettings ini(AppSettings::AccountFilePath(), QSettings::IniFormat);
    // AccountCode is stored scrambled; once unscrambled it must equal this machine's hardware
    // address.
    QCOMPARE(AppSettings::Unscramble(ini.value("AccountCode").toString()), MachineHardwareAddress());
    // The client let go of its instance.
    ClientInstance next;
    // Acquire succeeds only because RunClient released its instance on the way out.
    QVERIFY(next.Acquire());
}

void TestUiClient::laterRunSkipsGuide()
{
    // Taking the first run up front means the guide is skipped; the rest of the start-up order is
    // unchanged.
    QVERIFY(TakeFirstRun());
    UserPlayer player;
    QString accountText;
    SignInOnLogin(player, &accountText);
    QCOMPARE(RunClient(*qApp), 0);
    QCOMPARE(player.seen, QStringList({ "login", "welcome", "main" }));
}

void TestUiClient::cancelledLoginEnds()
{
    UserPlayer player;
    player.onGuide = [](QNewUserTeachWidget* g) {
        QTest::mouseClick(g->findChild<QLabel*>("label_Close"), Qt::LeftButton);
    };
    player.onLogin = [](CKLLogInDlg* dlg) {
        QTest::mousePress(dlg->findChild<QLogWindowContrlLabel*>("Label_Close"), Qt::LeftButton);
    };
    // Dismissing the guide and then the login still returns 0. No token is requested, and the
    // first run is counted as done.
    QCOMPARE(RunClient(*qApp), 0);
    QCOMPARE(player.seen, QStringList({ "guide", "login" }));
    QCOMPARE(m_svc.counter("auth.get_token"), 0);
    QVERIFY(IsFirstRunDone());
}

void TestUiClient::secondClientShowsNotice()
{
    // Holding the instance makes RunClient find a client already running. It shows one notice of
    // type 1, opens no other window, leaves no running file and leaves the first run untaken.
    ClientInstance running;
    QVERIFY(running.Acquire());
    QString text;
    int nType = -1;
    ModalCloser<KLFileContolMessageDlg> closer([&](KLFileContolMessageDlg* box) {
        text = box->Text();
        nType = box->Type();
    });
    UserPlayer player;
    QCOMPARE(RunClient(*qApp), 0);
    QCOMPARE(closer.Seen(), 1);
    QCOMPARE(text, QStringLiteral("您已经开启一个柯朵轻版!"));
    QCOMPARE(nType, 1);
    QVERIFY(player.seen.isEmpty());
    QVERIFY(!QFile::exists(ClientInstance::RunningFilePath()));
    QVERIFY(!IsFirstRunDone());
}

KL_GUI_TEST_MAIN(TestUiClient)

#include "tst_ui_client.moc"
