// The confirmation box, the message box, the settings dialog (with the proxy
// test through a real tinyproxy and the local service), the welcome
// animation, the guide and the wait notice, and the picture labels their
// buttons are made of.

#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include "AppSettings.h"
#include "AppUtils.h"
#include "DeployConfig.h"
#include "KLAboutWidget.h"
#include "KLCheckLabel.h"
#include "KLFileContolMessageDlg.h"
#include "KLMessageDlg.h"
#include "KLSetDlgContrlLabel.h"
#include "KLUserSetDlg.h"
#include "KLWaitMessageCtrlLabel.h"
#include "KLWelcomWidget.h"
#include "LocalServiceFixture.h"
#include "QBaseLabel.h"
#include "QLogWindowContrlLabel.h"
#include "QNewUserTeachWidget.h"
#include "QWaitMessageWidget.h"
#include "Utilities.h"
#include "tst_ui_support.h"

// Registered so Qt::MouseButton can be a column in pictureLabelStates_data.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// A loopback port with nothing listening on it.
quint16 ClosedPort()
{
    // Port 0 makes the system pick a free port. The server closes when it goes out of scope on
    // return, so nothing listens on the returned port, although another process could bind it
    // later.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A tinyproxy of the test's own on a free loopback port.
class TinyProxy {
public:
    // Starts the proxy on a port from ClosedPort, with a config written into qsFolder. It returns
    // true only once a connection to that port succeeds.
    bool Start(const QString& qsFolder)
    {
        m_port = ClosedPort();
        const QString conf = qsFolder + "/tinyproxy.conf";
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("Port " + QByteArray::number(m_port)
            + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\nLogLevel Critical\n"
              "LogFile \""
            + QFile::encodeName(qsFolder + "/tinyproxy.log") + "\"\n");
        f.close();
        // -d keeps the proxy in the foreground instead of daemonizing, so QProcess tracks the real
        // process and the destructor can stop it.
        m_process.start("tinyproxy", { "-d", "-c", conf });
        if (!m_process.waitForStarted(5000))
            return false;
        // Up to 100 probes, each waiting at most 100 ms for a connection and followed by a 50 ms
        // sleep. The proxy gets roughly 15 s to begin listening before Start gives up.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Asks the proxy to stop, and kills it if it is still running after 3 s.
    ~TinyProxy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    quint16 Port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A missing child aborts the whole test binary through qFatal instead of returning null. A renamed
// object name therefore fails at once, with its name in the message.
template <typename T> T* Child(QWidget& w, const char* name)
{
    T* child = w.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// Swallows the pages a link label opens.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Only the "http" scheme is routed to open(); the destructor removes the handler again so it
    // does not outlive the test.
    UrlSink() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~UrlSink() override { QDesktopServices::unsetUrlHandler("http"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// What a picture label shows: the one of candidates that is its border image
// or its pixmap, else whether its text is underlined.
QString Shown(const QLabel* label, const QStringList& candidates)
{
    // A border image in the style sheet wins over any pixmap; the URL between the parentheses is
    // returned as written.
    static const QRegularExpression borderImage(QStringLiteral("border-image:url\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = borderImage.match(label->styleSheet());
    if (m.hasMatch())
        return m.captured(1);
    // No pixmap means a text label; it is then reported by whether its font is underlined.
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    if (shown.isNull())
        return label->font().underline() ? QStringLiteral("underlined") : QStringLiteral("plain");
    // Compares the pixmap with each resource candidate (only paths starting with ':'), converted
    // to the shown image's format. A path listed twice, such as Ok.png as both the normal and
    // hover picture, counts once. No match, or two different files with the same pixels, gives
    // "unknown pixmap".
    QStringList matches;
    for (const QString& candidate : candidates) {
        if (!candidate.startsWith(':'))
            continue;
        if (QImage(candidate).convertToFormat(shown.format()) == shown && !matches.contains(candidate))
            matches << candidate;
    }
    return matches.size() == 1 ? matches.first() : QStringLiteral("unknown pixmap");
}

// Pixels of img inside r (logical coordinates) that differ from colour by
// more than a faint tint.
int PixelsOff(const QImage& img, const QRect& r, QRgb colour)
{
    // Scales the logical rectangle to device pixels: at a ratio of 2, a 10×10 rect checks 20×20 =
    // 400 pixels. A pixel counts when its red, green and blue differences from colour sum to more
    // than 60; alpha is ignored.
    const qreal dpr = img.devicePixelRatio();
    int n = 0;
    for (int y = qRound(r.top() * dpr); y < qRound((r.bottom() + 1) * dpr); ++y)
        for (int x = qRound(r.left() * dpr); x < qRound((r.right() + 1) * dpr); ++x) {
            const QRgb px = img.pixel(x, y);
            if (qAbs(qRed(px) - qRed(colour)) + qAbs(qGreen(px) - qGreen(colour))
                    + qAbs(qBlue(px) - qBlue(colour))
                > 60)
                ++n;
        }
    return n;
}

} // namespace

class TestUiDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void confirmationKeys_data();
    void confirmationKeys();
    void confirmationButtons_data();
    void confirmationButtons();
    void noticeShowsOnlyOkCentred();
    void messageBoxKind_data();
    void messageBoxKind();
    void messageBoxKeys_data();
    void messageBoxKeys();
    void messageBoxStripCarriesLogo();
    void confirmationCardCentred_data();
    void confirmationCardCentred();

    void settingsOkNeedsProxyAddress();
    void settingsOkWithoutProxySaves();
    void settingsApplyKeepsDialogOpen();
    void noProxyClearsAndDisablesFields();
    void settingsRestoresProxy();
    void proxyTest_data();
    void proxyTest();
    void defaultFolderOnOpening_data();
    void defaultFolderOnOpening();
    void defaultFolderTextToggles();
    void cancelStoresNothing_data();
    void cancelStoresNothing();
    void proxyTypeListReadable_data();
    void proxyTypeListReadable();

    void dialogsDragByTheirStrip_data();
    void dialogsDragByTheirStrip();
    void welcomeAnimationLoops();
    void welcomePaintedWhenShown();
    void guideCyclesAndHovers();
    void waitNoticeShowsOverParent();
    void waitNoticeReadsSameOverAnyWindow();
    void aboutShowsClientVersion();

    void pictureLabelStates_data();
    void pictureLabelStates();

private:
    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
    // Started once in initTestCase and kept running for every test in the class.
    TinyProxy m_proxy;
};

void TestUiDialogs::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so the settings and app data these tests
    // wipe are not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tmp.isValid());
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    const QString ini = m_tmp.filePath("KeldoDeploy.ini");
    QVERIFY(m_svc.writeDeployIni(ini));
    QVERIFY(DeployConfig::instance().loadFile(ini));
    QVERIFY(m_proxy.Start(m_tmp.path()));
}

void TestUiDialogs::init()
{
    // Same clean start as the client tests, but the counters are not reset here; proxyTest resets
    // them itself.
    QDir(AppDataDir()).removeRecursively();
    AppDataDir();
    AppSettings::instance().Reset();
}

// ---- confirmation and message boxes ----------------------------------------

void TestUiDialogs::confirmationKeys_data()
{
    // Key and modifiers are stored as ints. Only a plain Return accepts; keypad Enter, Escape,
    // Space and a letter leave the box open.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("accepts");
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << false;
    QTest::newRow("letter") << int(Qt::Key_Y) << 0 << false;
}

void TestUiDialogs::confirmationKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, accepts);
    // Each key row runs against both box types, 0 (question) and 1 (notice).
    for (int nType : { 0, 1 }) {
        KLFileContolMessageDlg dlg(QStringLiteral("确定要删除吗?"), nType);
        bool bStillOpen = false;
        // The zero-delay timer fires once exec's loop is running. If the key did not close the
        // box, done(42) ends exec, and 42 tells that case apart from any result the box returns
        // itself.
        QTimer::singleShot(0, &dlg, [&] {
            QTest::keyClick(&dlg, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            bStillOpen = dlg.isVisible();
            if (bStillOpen)
                dlg.done(42);
        });
        // Accepting yields 1, as the comparison below requires.
        const int nResult = dlg.exec();
        QCOMPARE(bStillOpen, !accepts);
        QCOMPARE(nResult, accepts ? 1 : 42);
    }
}

void TestUiDialogs::confirmationButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    // Object name of the button to press, and the exec result it must produce.
    QTest::newRow("确定") << "label_OK" << 1;
    QTest::newRow("取消") << "label_Cancel" << 0;
}

void TestUiDialogs::confirmationButtons()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    KLFileContolMessageDlg dlg(QStringLiteral("确定要退出柯朵吗?"), 0);
    QTimer::singleShot(0, &dlg,
        [&] { QTest::mousePress(Child<KLWaitMessageCtrlLabel>(dlg, button.toLatin1()), Qt::LeftButton); });
    QCOMPARE(dlg.exec(), result);
    QCOMPARE(Child<QLabel>(dlg, "label_Message")->text(), QStringLiteral("确定要退出柯朵吗?"));
}

void TestUiDialogs::noticeShowsOnlyOkCentred()
{
    // The question box is shown only so its OK position can be compared with the notice's.
    KLFileContolMessageDlg ask(QStringLiteral("a"), 0);
    ask.show();
    KLFileContolMessageDlg notice(QStringLiteral("您已经开启一个柯朵轻版!"), 1);
    notice.show();
    QLabel* back = Child<QLabel>(notice, "label_Back");
    QLabel* ok = Child<QLabel>(notice, "label_OK");
    QVERIFY(Child<QLabel>(ask, "label_Cancel")->isVisible());
    QVERIFY(!Child<QLabel>(notice, "label_Cancel")->isVisible());
    QVERIFY(ok->isVisible());
    // Worked example: with label_Back 300 wide and OK 80 wide, OK sits at 150 - 40 + 10 = 120. The
    // next check confirms this lands on the centre of label_Back.
    QCOMPARE(ok->x(), back->width() / 2 - ok->width() / 2 + 10);
    // Centred on the picture it sits on.
    QVERIFY(qAbs(ok->geometry().center().x() - back->geometry().center().x()) <= 1);
    QVERIFY(Child<QLabel>(ask, "label_OK")->x() != ok->x());
}

void TestUiDialogs::messageBoxKind_data()
{
    // Kind 0 shows the success icon; the data expects the error icon for both 1 and 7.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("icon");
    QTest::newRow("success") << 0 << ":/KeldoPCLit/image/shareDlg/OkIcon.png";
    QTest::newRow("error") << 1 << ":/KeldoPCLit/image/shareDlg/ErroIcon.png";
    QTest::newRow("other error") << 7 << ":/KeldoPCLit/image/shareDlg/ErroIcon.png";
}

void TestUiDialogs::messageBoxKind()
{
    QFETCH(int, kind);
    QFETCH(QString, icon);
    KLMessageDlg dlg(QStringLiteral("分享成功"));
    dlg.SetKind(kind);
    // Loaded images can differ in format, so the resource is converted to the shown pixmap's
    // format before the pixel comparison.
    const QImage shown = Child<QLabel>(dlg, "label_Pic")->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, QImage(icon).convertToFormat(shown.format()));
    QTimer::singleShot(0, &dlg, [&] { QTest::mousePress(Child<QLabel>(dlg, "label_OK"), Qt::LeftButton); });
    QCOMPARE(dlg.exec(), 1);
}

void TestUiDialogs::messageBoxKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result"); // -1: still open
    // Return and Space accept with 1, Escape rejects with 0, and a letter leaves the box open
    // (-1).
    QTest::newRow("Return") << int(Qt::Key_Return) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << 1;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0;
    QTest::newRow("letter") << int(Qt::Key_Y) << -1;
}

void TestUiDialogs::messageBoxKeys()
{
    QFETCH(int, key);
    QFETCH(int, result);
    // The box is given a visible parent window, as it has when raised from the settings dialog.
    QWidget settings;
    settings.show();
    KLMessageDlg dlg(QStringLiteral("Ip地址和端口不能为空."), &settings);
    dlg.SetKind(1);
    bool bStillOpen = false;
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(&dlg, Qt::Key(key));
        bStillOpen = dlg.isVisible();
        if (bStillOpen)
            dlg.done(42);
    });
    const int nResult = dlg.exec();
    QCOMPARE(bStillOpen, result < 0);
    QCOMPARE(nResult, result < 0 ? 42 : result);
}

void TestUiDialogs::messageBoxStripCarriesLogo()
{
    KLMessageDlg dlg(QStringLiteral("分享成功"));
    dlg.SetTitle(QStringLiteral("连接测试"));
    dlg.show();
    QLabel* strip = Child<QLabel>(dlg, "label_top");
    QLabel* logo = Child<QLabel>(dlg, "label_Logo");
    QVERIFY(logo);
    QVERIFY(logo->isVisible());
    // The logo must lie entirely inside the top strip.
    QVERIFY(strip->geometry().contains(logo->geometry()));
    const QImage shown = logo->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, QImage(":/KeldoPCLit/image/KeldoLogo.ico").convertToFormat(shown.format()));
    // The caption starts after the logo: compare the strip with and without it.
    const QImage withText = strip->grab().toImage();
    dlg.SetTitle(QString());
    const QImage without = strip->grab().toImage();
    QCOMPARE(withText.size(), without.size());
    const qreal dpr = withText.devicePixelRatio();
    // Finds the leftmost column where the grab with the caption differs from the grab without it.
    // That column is in device pixels and is divided by the ratio before comparing. For example,
    // at ratio 2 a column of 90 is 45 logical and must exceed the logo's right edge in strip
    // coordinates.
    int left = withText.width();
    for (int y = 0; y < withText.height(); ++y)
        for (int x = 0; x < withText.width(); ++x)
            if (withText.pixel(x, y) != without.pixel(x, y))
                left = qMin(left, x);
    QVERIFY2(left < withText.width(), "no caption drawn");
    QVERIFY2(left / dpr > logo->geometry().right() - strip->x(),
        qPrintable(QStringLiteral("caption starts at %1, logo ends at %2")
                       .arg(left / dpr)
                       .arg(logo->geometry().right())));
}

void TestUiDialogs::confirmationCardCentred_data()
{
    // Whether the box gets a shown parent, and which box type it is.
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<int>("type");
    QTest::newRow("question over a window") << true << 0;
    QTest::newRow("notice over a window") << true << 1;
    QTest::newRow("notice without a window") << false << 1;
}

void TestUiDialogs::confirmationCardCentred()
{
    QFETCH(bool, withParent);
    QFETCH(int, type);
    QWidget window;
    window.setGeometry(60, 40, 640, 420);
    if (withParent)
        window.show();
    KLFileContolMessageDlg dlg(QStringLiteral("确定要删除吗?"), type, withParent ? &window : nullptr);
    QPoint cardCentre;
    QTimer::singleShot(0, &dlg, [&] {
        // Taken inside exec, after the box has been placed. The card's global centre is
        // label_Back's centre plus the dialog's position.
        cardCentre = Child<QLabel>(dlg, "label_Back")->geometry().center() + dlg.pos();
        dlg.done(0);
    });
    dlg.exec();
    // Over a window the card must centre on the window's frame; with no parent, on the screen's
    // available area. A Manhattan distance of up to 2 allows for rounding.
    const QPoint expected
        = withParent ? window.frameGeometry().center() : dlg.screen()->availableGeometry().center();
    QVERIFY2((cardCentre - expected).manhattanLength() <= 2,
        qPrintable(QStringLiteral("card centred at %1,%2 instead of %3,%4")
                       .arg(cardCentre.x())
                       .arg(cardCentre.y())
                       .arg(expected.x())
                       .arg(expected.y())));
}

// ---- settings dialog ----------------------------------------------------------

void TestUiDialogs::settingsOkNeedsProxyAddress()
{
    // Mode 2 is the value the data rows of defaultFolderOnOpening call the main-window mode.
    KLUserSetDlg dlg(2);
    dlg.show();
    // Selecting this text sets proxy type 1 in memory, as the checks below show.
    Child<QComboBox>(dlg, "comboBox_ProxyType")->setCurrentText("http代理");
    Child<QLineEdit>(dlg, "lineEdit_Addr")->setText("127.0.0.1");
    // With an address but no port, OK is refused: the dialog stays open with result 0 and an error
    // text.
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_OK"), Qt::LeftButton);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);
    QCOMPARE(Child<QLabel>(dlg, "label_Erro")->text(), QStringLiteral("代理地址不能为空"));
    // In memory already, on disk not yet.
    QCOMPARE(AppSettings::instance().ProxyType(), 1);
    QCOMPARE(AppSettings::instance().ProxyAddr(), QStringLiteral("127.0.0.1"));
    QVERIFY(!QFile::exists(AppSettings::AccountFilePath()));

    // Completing the port lets OK through and writes the file.
    Child<QLineEdit>(dlg, "lineEdit_Port")->setText("8080");
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_OK"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QSettings ini(AppSettings::AccountFilePath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ProxyType").toInt(), 1);
    QCOMPARE(ini.value("ProxyPort").toString(), QStringLiteral("8080"));
}

// With no proxy selected, OK saves straight away. The proxy type goes to the account file, and the
// float-icon choice goes to the per-user AppStatus.ini as the string "false".
void TestUiDialogs::settingsOkWithoutProxySaves()
{
    KLUserSetDlg dlg(2);
    dlg.show();
    QCOMPARE(Child<QComboBox>(dlg, "comboBox_ProxyType")->currentText(), QStringLiteral("不使用代理"));
    Child<KLCheckLabel>(dlg, "label_CheckShowFloatIcon")->SetChecked(false);
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_OK"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QSettings ini(AppSettings::AccountFilePath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ProxyType").toInt(), 0);
    QSettings status(
        QDir(AppSettings::instance().PerUserDir()).filePath("AppStatus.ini"), QSettings::IniFormat);
    QCOMPARE(status.value("ShowFloatWidget").toString(), QStringLiteral("false"));
}

void TestUiDialogs::settingsApplyKeepsDialogOpen()
{
    KLUserSetDlg dlg(2);
    dlg.show();
    Child<QComboBox>(dlg, "comboBox_ProxyType")->setCurrentText("http代理");
    // Apply checks the fields the same way OK does. Once they are complete it writes the account
    // file but leaves the dialog open and the error text empty.
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_Apply"), Qt::LeftButton);
    QCOMPARE(Child<QLabel>(dlg, "label_Erro")->text(), QStringLiteral("代理地址不能为空"));
    Child<QLineEdit>(dlg, "lineEdit_Addr")->setText("127.0.0.1");
    Child<QLineEdit>(dlg, "lineEdit_Port")->setText("3128");
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_Apply"), Qt::LeftButton);
    QVERIFY(dlg.isVisible());
    QVERIFY(Child<QLabel>(dlg, "label_Erro")->text().isEmpty());
    QVERIFY(QFile::exists(AppSettings::AccountFilePath()));
}

void TestUiDialogs::noProxyClearsAndDisablesFields()
{
    KLUserSetDlg dlg(2);
    dlg.show();
    // Address, port, user name and password are disabled while no proxy is selected, and the proxy
    // test label with them.
    const char* fields[] = { "lineEdit_Addr", "lineEdit_Port", "lineEdit_UserName", "lineEdit_PassWord" };
    for (const char* f : fields)
        QVERIFY(!Child<QLineEdit>(dlg, f)->isEnabled());
    QVERIFY(!Child<QLabel>(dlg, "label_TestProxy")->isEnabled());

    QComboBox* type = Child<QComboBox>(dlg, "comboBox_ProxyType");
    type->setCurrentText("http代理");
    for (const char* f : fields) {
        QVERIFY(Child<QLineEdit>(dlg, f)->isEnabled());
        Child<QLineEdit>(dlg, f)->setText("x");
    }
    QVERIFY(Child<QLabel>(dlg, "label_TestProxy")->isEnabled());
    // Switching back to no proxy disables the fields and also empties them.
    type->setCurrentText("不使用代理");
    for (const char* f : fields) {
        QVERIFY(!Child<QLineEdit>(dlg, f)->isEnabled());
        QVERIFY(Child<QLineEdit>(dlg, f)->text().isEmpty());
    }
    QVERIFY(!Child<QLabel>(dlg, "label_TestProxy")->isEnabled());
}

void TestUiDialogs::settingsRestoresProxy()
{
    AppSettings& settings = AppSettings::instance();
    settings.SetProxyType(1);
    settings.SetProxyAddr("127.0.0.1");
    settings.SetProxyPort("3128");
    settings.SetProxyUserName("who");
    settings.SetProxyPassword("pw");
    // Saved to the account file, then dropped from memory by Reset. The dialog can therefore only
    // show these values by reading them back, and it does so without being shown.
    settings.SaveAccount();
    settings.Reset();
    KLUserSetDlg dlg(2);
    QCOMPARE(Child<QComboBox>(dlg, "comboBox_ProxyType")->currentText(), QStringLiteral("http代理"));
    QCOMPARE(Child<QLineEdit>(dlg, "lineEdit_Addr")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(Child<QLineEdit>(dlg, "lineEdit_Port")->text(), QStringLiteral("3128"));
    QCOMPARE(Child<QLineEdit>(dlg, "lineEdit_UserName")->text(), QStringLiteral("who"));
    QCOMPARE(Child<QLineEdit>(dlg, "lineEdit_PassWord")->text(), QStringLiteral("pw"));
    QVERIFY(Child<QLineEdit>(dlg, "lineEdit_Addr")->isEnabled());
}

void TestUiDialogs::proxyTest_data()
{
    QTest::addColumn<QString>("port"); // "proxy", "closed" or a literal
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reports");
    // Through the real proxy the test reaches the local service once, counted as "report". A
    // closed port fails with the error kind and no report. An empty port fails validation before
    // any connection.
    QTest::newRow("through tinyproxy") << "proxy"
                                       << "成功连接代理服务器" << 0 << 1;
    QTest::newRow("nothing listening") << "closed"
                                       << "无法连接代理服务器" << 1 << 0;
    QTest::newRow("empty port") << ""
                                << "Ip地址和端口不能为空." << 1 << 0;
}

void TestUiDialogs::proxyTest()
{
    QFETCH(QString, port);
    QFETCH(QString, message);
    QFETCH(int, kind);
    QFETCH(int, reports);
    QVERIFY(m_svc.resetCounters());
    KLUserSetDlg dlg(2);
    dlg.show();
    Child<QComboBox>(dlg, "comboBox_ProxyType")->setCurrentText("http代理");
    Child<QLineEdit>(dlg, "lineEdit_Addr")->setText("127.0.0.1");
    // "proxy" and "closed" become real port numbers; any other value is typed as written.
    const QString portText = port == "proxy" ? QString::number(m_proxy.Port())
        : port == "closed"                   ? QString::number(ClosedPort())
                                             : port;
    Child<QLineEdit>(dlg, "lineEdit_Port")->setText(portText);

    QString seen;
    int nKind = -1;
    // Closes the message box that the proxy test raises and records its text and kind. Exactly one
    // box must appear.
    ModalCloser<KLMessageDlg> closer([&](KLMessageDlg* box) {
        seen = box->Text();
        nKind = box->Kind();
    });
    QTest::mousePress(Child<QLabel>(dlg, "label_TestProxy"), Qt::LeftButton);
    QCOMPARE(closer.Seen(), 1);
    QCOMPARE(seen, message);
    QCOMPARE(nKind, kind);
    // Only the successful test reaches the service's report endpoint.
    QCOMPARE(m_svc.counter("report"), reports);
    // The test changes no setting.
    QCOMPARE(AppSettings::instance().ProxyType(), 0);
    QVERIFY(!QFile::exists(AppSettings::AccountFilePath()));
}

void TestUiDialogs::defaultFolderOnOpening_data()
{
    // Mode, the DefaultPath stored in AppStatus.ini, and whether the box must start checked. It is
    // checked only in mode 2 with a folder other than "0" or empty.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stored"); // DefaultPath in AppStatus.ini
    QTest::addColumn<bool>("checked");
    QTest::newRow("main window, folder") << 2 << "/srv/downloads" << true;
    QTest::newRow("main window, 0") << 2 << "0" << false;
    QTest::newRow("main window, empty") << 2 << "" << false;
    QTest::newRow("login mode 0, folder") << 0 << "/srv/downloads" << false;
    QTest::newRow("login mode 1, folder") << 1 << "/srv/downloads" << false;
}

void TestUiDialogs::defaultFolderOnOpening()
{
    QFETCH(int, mode);
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    {
        // Scoped so that QSettings writes the value to disk on destruction, before LoadAppStatus
        // reads it back.
        QSettings status(
            QDir(AppSettings::instance().PerUserDir()).filePath("AppStatus.ini"), QSettings::IniFormat);
        status.setValue("DefaultPath", stored);
    }
    AppSettings::instance().LoadAppStatus();
    KLUserSetDlg dlg(mode);
    QCOMPARE(Child<KLCheckLabel>(dlg, "label_CheckUseDefaultPath")->IsChecked(), checked);
    // The folder field and its select button are enabled together with the box. The stored folder
    // is shown only when the box is checked.
    QCOMPARE(Child<QLineEdit>(dlg, "label_DefaultPath")->isEnabled(), checked);
    QCOMPARE(Child<QLabel>(dlg, "label_SelectDefautPath")->isEnabled(), checked);
    QCOMPARE(Child<QLineEdit>(dlg, "label_DefaultPath")->text(), checked ? stored : QString());
}

void TestUiDialogs::defaultFolderTextToggles()
{
    KLUserSetDlg dlg(2);
    dlg.show();
    QLabel* text = Child<QLabel>(dlg, "label_UseDefaulPathTxt");
    KLCheckLabel* check = Child<KLCheckLabel>(dlg, "label_CheckUseDefaultPath");
    QLineEdit* folder = Child<QLineEdit>(dlg, "label_DefaultPath");
    // Pressing the caption text toggles the box just as the box itself does. Checking it with an
    // empty field fills in the Documents location; unchecking disables and empties the field.
    QTest::mousePress(text, Qt::LeftButton);
    QVERIFY(check->IsChecked());
    QVERIFY(folder->isEnabled());
    QCOMPARE(folder->text(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QTest::mousePress(check, Qt::LeftButton);
    QVERIFY(!check->IsChecked());
    QVERIFY(!folder->isEnabled());
    QVERIFY(folder->text().isEmpty());

    QTest::mousePress(check, Qt::LeftButton);
    QVERIFY(check->IsChecked());
    // OK with the box checked keeps the Documents location as the default download folder.
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_OK"), Qt::LeftButton);
    QCOMPARE(AppSettings::instance().DefaultDownloadDir(),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    // A fresh dialog starts with the float icon checked, and pressing its caption unchecks it.
    KLUserSetDlg again(2);
    KLCheckLabel* floatCheck = Child<KLCheckLabel>(again, "label_CheckShowFloatIcon");
    QVERIFY(floatCheck->IsChecked());
    again.show();
    QTest::mousePress(Child<QLabel>(again, "label_ShowFloatTxt"), Qt::LeftButton);
    QVERIFY(!floatCheck->IsChecked());
}

void TestUiDialogs::cancelStoresNothing_data()
{
    QTest::addColumn<QString>("button");
    // Both the cancel button and the close button must leave nothing stored.
    QTest::newRow("取消") << "label_Cancel";
    QTest::newRow("关闭") << "label_Close";
}

void TestUiDialogs::cancelStoresNothing()
{
    QFETCH(QString, button);
    KLUserSetDlg dlg(2);
    dlg.show();
    Child<QComboBox>(dlg, "comboBox_ProxyType")->setCurrentText("http代理");
    Child<QLineEdit>(dlg, "lineEdit_Addr")->setText("127.0.0.1");
    // A refused OK puts the half-set proxy into memory ...
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, "label_OK"), Qt::LeftButton);
    QCOMPARE(AppSettings::instance().ProxyType(), 1);
    QVERIFY(dlg.isVisible());
    // ... and leaving the dialog takes it back out: transfers must not use it.
    QTest::mousePress(Child<KLSetDlgContrlLabel>(dlg, button.toLatin1()), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // After leaving, memory holds proxy type 0 and an empty address, and no account file was
    // written.
    QCOMPARE(AppSettings::instance().ProxyType(), 0);
    QVERIFY(AppSettings::instance().ProxyAddr().isEmpty());
    QVERIFY(!QFile::exists(AppSettings::AccountFilePath()));
}

void TestUiDialogs::dialogsDragByTheirStrip_data()
{
    // The point is in dialog coordinates. Pressing 12 px from the top, on the strip, lets the drag
    // move the dialog; a point lower down leaves it in place.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("moves");
    QTest::newRow("confirmation, top") << "confirm" << QPoint(200, 12) << true;
    QTest::newRow("confirmation, text") << "confirm" << QPoint(200, 80) << false;
    QTest::newRow("settings, top") << "settings" << QPoint(200, 12) << true;
    QTest::newRow("settings, body") << "settings" << QPoint(200, 300) << false;
    QTest::newRow("message, top") << "message" << QPoint(150, 12) << true;
    QTest::newRow("message, body") << "message" << QPoint(150, 120) << false;
}

void TestUiDialogs::dialogsDragByTheirStrip()
{
    QFETCH(QString, window);
    QFETCH(QPoint, at);
    QFETCH(bool, moves);
    std::unique_ptr<QDialog> dlg;
    if (window == "confirm")
        dlg.reset(new KLFileContolMessageDlg(QStringLiteral("a"), 0));
    else if (window == "settings")
        dlg.reset(new KLUserSetDlg(2));
    else
        dlg.reset(new KLMessageDlg(QStringLiteral("a")));
    dlg->move(50, 60);
    dlg->show();
    // DragBy returns how far the dialog actually moved: the full (-20, 30) for a strip press, (0,
    // 0) otherwise.
    QCOMPARE(DragBy(dlg.get(), at, QPoint(-20, 30)), moves ? QPoint(-20, 30) : QPoint(0, 0));
}

void TestUiDialogs::proxyTypeListReadable_data()
{
    QTest::addColumn<int>("current");
    QTest::newRow("不使用代理 selected") << 0;
    QTest::newRow("http代理 selected") << 1;
}

// Every row of the open list, the selected one included, shows its text: a
// row drawn in one colour (text in the colour of its background) is blank.
void TestUiDialogs::proxyTypeListReadable()
{
    QFETCH(int, current);
    KLUserSetDlg dlg(2);
    dlg.show();
    // Waits until the dialog is exposed, so the popup grabbed later is drawn over a painted
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* combo = Child<QComboBox>(dlg, "comboBox_ProxyType");
    combo->setCurrentIndex(current);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The popup appears asynchronously, so visibility is polled.
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->currentIndex().row(), current);
    const QImage shot = view->window()->grab().toImage();
    for (int row = 0; row < combo->count(); ++row) {
        // Inside the row, clear of any frame drawn round it.
        const QRect r = view->visualRect(view->model()->index(row, 0))
                            .intersected(view->viewport()->rect())
                            .adjusted(3, 3, -3, -3);
        QVERIFY(!r.isEmpty());
        // The grab covers the popup's whole window, so the row is mapped from viewport to window
        // coordinates.
        const QRect inWindow(view->viewport()->mapTo(view->window(), r.topLeft()), r.size());
        // The row's background: its most common colour.
        QHash<QRgb, int> counts;
        const qreal dpr = shot.devicePixelRatio();
        for (int y = qRound(inWindow.top() * dpr); y < qRound((inWindow.bottom() + 1) * dpr); ++y)
            for (int x = qRound(inWindow.left() * dpr); x < qRound((inWindow.right() + 1) * dpr); ++x)
                ++counts[shot.pixel(x, y)];
        // The most common pixel is taken as the row's background; on a tie, the colour found first
        // stays. The background must be fully opaque, and at least 20 pixels must stand clearly
        // apart from it, which means text was drawn.
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        QVERIFY2(qAlpha(background) == 255, qPrintable(QStringLiteral("row %1 is see-through").arg(row)));
        QVERIFY2(PixelsOff(shot, inWindow, background) >= 20,
            qPrintable(QStringLiteral("row %1 (%2) shows no text").arg(row).arg(combo->itemText(row))));
    }
    combo->hidePopup();
}

// ---- welcome, guide, notice ----------------------------------------------------

void TestUiDialogs::welcomeAnimationLoops()
{
    // The welcome is a single instance: a second call returns the same object.
    KLWelcomWidget* welcome = KLWelcomWidget::instance();
    QCOMPARE(KLWelcomWidget::instance(), welcome);
    QLabel* frame = Child<QLabel>(*welcome, "label_Process");
    welcome->StartAnimation();
    QVERIFY(welcome->IsAnimating());
    QList<int> shown;
    for (int i = 0; i < 10; ++i) {
        // Each timeout shows the frame that was current before the call, then advances. The frames
        // run 1 to 8 and wrap, so ten calls give 1…8, 1, 2.
        const int n = welcome->Frame();
        welcome->onAnimateTimerTimeout();
        QCOMPARE(frame->pixmap(Qt::ReturnByValue).toImage(),
            QImage(QString(":/KeldoPCLit/image/WelcomDlg/Process%1.png").arg(n))
                .convertToFormat(frame->pixmap(Qt::ReturnByValue).toImage().format()));
        shown << n;
    }
    QCOMPARE(shown, QList<int>({ 1, 2, 3, 4, 5, 6, 7, 8, 1, 2 }));
    // The timer really drives it.
    const int before = welcome->Frame();
    // Without manual calls, the running timer must change the frame within a second.
    QTRY_VERIFY_WITH_TIMEOUT(welcome->Frame() != before, 1000);
    welcome->StopAnimation();
    QVERIFY(!welcome->IsAnimating());
    // After destruction, instance() builds a new welcome, which is destroyed again so later tests
    // start without one.
    KLWelcomWidget::DestroyInstance();
    QVERIFY(KLWelcomWidget::instance() != nullptr);
    KLWelcomWidget::DestroyInstance();
}

// A caller that blocks right after showing the welcome (start-up does) must
// not leave an unpainted window on the screen: by the time show returns, the
// first frame is drawn and the window is fully opaque again.
void TestUiDialogs::welcomePaintedWhenShown()
{
    // Counts paint events on the welcome; returning false lets each paint go through.
    struct PaintCounter : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    // Two rounds, so showing the welcome again after closing it must paint it too.
    for (int round = 0; round < 2; ++round) {
        KLWelcomWidget* welcome = KLWelcomWidget::instance();
        welcome->installEventFilter(&paints);
        paints.n = 0;
        welcome->StartAnimation();
        welcome->showNormal();
        QVERIFY2(paints.n > 0, "shown but not painted");
        QCOMPARE(welcome->windowOpacity(), 1.0);
        welcome->StopAnimation();
        welcome->close();
        QVERIFY(!welcome->isVisible());
    }
    KLWelcomWidget::DestroyInstance();
}

void TestUiDialogs::guideCyclesAndHovers()
{
    QNewUserTeachWidget guide;
    guide.show();
    // The banner cycles Lit, Syn, Resource and back to Lit on each timeout. Entering
    // label_ShowResource jumps straight to the resource picture.
    QLabel* banner = Child<QLabel>(guide, "label_MidBaner");
    auto showing = [&](const char* name) {
        const QImage img = banner->pixmap(Qt::ReturnByValue).toImage();
        return img == QImage(QString(":/KeldoPCLit/image/NewUserShow/") + name).convertToFormat(img.format());
    };
    QVERIFY(showing("LitShow.png"));
    guide.onAnimateTimerTimeout();
    QVERIFY(showing("SynShow.png"));
    guide.onAnimateTimerTimeout();
    QVERIFY(showing("ResourceShow.png"));
    guide.onAnimateTimerTimeout();
    QVERIFY(showing("LitShow.png"));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(Child<QLabel>(guide, "label_ShowResource"), &enter);
    QVERIFY(showing("ResourceShow.png"));

    // Releasing the mouse on quick start closes the guide.
    QTimer::singleShot(
        0, &guide, [&] { QTest::mouseClick(Child<QLabel>(guide, "label_QucikStart"), Qt::LeftButton); });
    guide.exec();
    QVERIFY(!guide.isVisible());
}

void TestUiDialogs::waitNoticeShowsOverParent()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The notice is a single instance that the test reparents into its own window.
    QWaitMessageWidget* notice = QWaitMessageWidget::instance();
    QCOMPARE(QWaitMessageWidget::instance(), notice);
    notice->setParent(&window);
    notice->ShowMessage(QStringLiteral("     正在删除..."));
    notice->show();
    QCOMPARE(notice->Message(), QStringLiteral("     正在删除..."));
    // The notice has a fixed size of 332×210 and must lie wholly inside its parent.
    QCOMPARE(notice->size(), QSize(332, 210));
    QVERIFY(notice->isVisible());
    QVERIFY(window.rect().contains(notice->geometry()));
    notice->close();
    QVERIFY(!notice->isVisible());
}

// Over a white window and over a dark, busy one the card looks the same:
// nothing of the window underneath comes through it.
void TestUiDialogs::waitNoticeReadsSameOverAnyWindow()
{
    QImage shots[2];
    QRect card;
    for (int i = 0; i < 2; ++i) {
        QLabel window;
        QImage backdrop(800, 600, QImage::Format_RGB32);
        backdrop.fill(i == 0 ? Qt::white : QColor(20, 30, 40));
        // The dark backdrop also carries a row of drawn characters every 14 px, so anything that
        // showed through the card would differ between the two grabs.
        if (i == 1) {
            QPainter p(&backdrop);
            p.setPen(QColor(240, 200, 60));
            for (int y = 0; y < 600; y += 14)
                p.drawText(0, y, QString(60, QChar(0x6587)));
        }
        window.setPixmap(QPixmap::fromImage(backdrop));
        window.resize(800, 600);
        window.show();
        QWaitMessageWidget* notice = QWaitMessageWidget::instance();
        notice->setParent(&window);
        notice->ShowMessage(QStringLiteral("     请稍等..."));
        notice->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Inside the rounded corners.
        card = notice->geometry().adjusted(10, 10, -10, -10);
        // Grabbing the window over the card's rectangle includes the child notice on top of the
        // backdrop.
        shots[i] = window.grab(card).toImage();
        notice->close();
        // Detached before the stack window is destroyed, since a QObject parent deletes its
        // children and the single notice must survive for the next round.
        notice->setParent(nullptr);
    }
    QCOMPARE(shots[0].size(), shots[1].size());
    int nDiffer = 0;
    for (int y = 0; y < shots[0].height(); ++y)
        for (int x = 0; x < shots[0].width(); ++x)
            nDiffer += shots[0].pixel(x, y) != shots[1].pixel(x, y);
    QCOMPARE(nDiffer, 0);
    // And the text is there, in the middle of the card.
    const QRgb surface = shots[0].pixel(4, 4);
    QVERIFY(PixelsOff(shots[0], QRect(QPoint(0, 0), card.size()), surface) > 50);
}

void TestUiDialogs::aboutShowsClientVersion()
{
    // A stand-in client in the program folder carrying a version block.
    const QString exe = KLAboutWidget::ClientExecutablePath();
    // The file must not exist beforehand, so the test never overwrites a real one.
    QVERIFY(!QFile::exists(exe));
    {
        QFile f(exe);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The version block is padded with bytes on both sides, so it has to be found inside the
        // file rather than at its start.
        f.write(QByteArray(300, 'x') + VersionBlockFor("3.1.4.1") + QByteArray(40, 'y'));
    }
    KLAboutWidget about;
    // Removed as soon as the widget is built: the version has already been read in the
    // constructor.
    QFile::remove(exe);
    const QStringList lines = Child<QLabel>(about, "label_PubTxt")->text().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("柯朵轻版")));
    QCOMPARE(lines.at(1), QStringLiteral("版本:3.1.4.1"));
    QCOMPARE(Child<QLabel>(about, "label_Process_Txt_2")->text(), QStringLiteral("欢迎使用柯朵"));

    QTimer::singleShot(
        0, &about, [&] { QTest::mouseClick(Child<QLabel>(about, "label_Close"), Qt::LeftButton); });
    about.exec();
    QVERIFY(!about.isVisible());
}

// ---- picture labels ------------------------------------------------------------

void TestUiDialogs::pictureLabelStates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("releaseInside");
    // Shown with the pointer away, over the label, pressed on it, and after
    // the release.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("pagesOpened");

    const QString welcome = QStringLiteral(":/KeldoPCLit/image/WelcomDlg/");
    const QString guide = QStringLiteral(":/KeldoPCLit/image/NewUserShow/");
    const QString share = QStringLiteral(":/KeldoPCLit/image/shareDlg/");
    const QString message = QStringLiteral(":/KeldoPCLit/image/MessageDlg/");
    const QString setdlg = QStringLiteral(":/KeldoPCLit/image/setdlg/");
    const QString log = QStringLiteral(":/KeldoPCLit/image/log/");
    // Every click row runs twice, released over the label and released after dragging out. Only
    // the inside release counts a click and ends on the hover picture; the outside release ends on
    // the normal one.
    for (const bool inside : { true, false }) {
        const QString where = inside ? ", released inside" : ", released outside";
        auto row = [&](const char* label) -> QTestData& { return QTest::newRow(qPrintable(label + where)); };
        // The base's rule: hover again after a release inside, normal after
        // one outside; only the release inside is a click.
        auto clickRow = [&](const char* label, const char* kind, const QString& name, const QString& normal,
                            const QString& hover, const QString& pressed) {
            row(label) << kind << name << true << Qt::LeftButton << inside
                       << QStringList { normal, hover, pressed, inside ? hover : normal } << (inside ? 1 : 0)
                       << 0;
        };
        clickRow("picture", "pixmap", "", welcome + "Close.png", welcome + "CloseHover.png",
            welcome + "ClosePress.png");
        clickRow("border image", "border", "", guide + "QiuckStartNorMal.png", guide + "QiuckStartHover.png",
            guide + "QiuckStartPress.png");
        // No hover picture given: the normal one stands in.
        clickRow("without hover picture", "fallback", "", share + "Ok.png", share + "Ok.png",
            share + "OkPress.png");
        clickRow("message box button", "message", "确定", message + "Ok.png", message + "OkHover.png",
            message + "OkPress.png");
        clickRow("settings button", "settings", "确定", setdlg + "LitBt.png", setdlg + "LibBtOver.png",
            setdlg + "LitBtPress.png");
        clickRow("settings close", "settings", "关闭", setdlg + "Close.png", setdlg + "CloseOver.png",
            setdlg + "ClosePress.png");
        // The login button acts on any release and shows its normal picture
        // again; it reports no clicks.
        row("login button") << "login"
                            << "登录" << true << Qt::LeftButton << inside
                            << QStringList { log + "buttonBk.png", log + "buttonMsOver.png",
                                   log + "buttonPress.png", log + "buttonBk.png" }
                            << 0 << 0;
        // Links underline while hovered or pressed; the leave that follows a
        // release outside clears it. Any release opens the page.
        row("login link") << "login"
                          << "马上注册" << true << Qt::LeftButton << inside
                          << QStringList { "plain", "underlined", "underlined",
                                 inside ? "underlined" : "plain" }
                          << 0 << 1;
    }
    const QString closed = welcome + "Close.png";
    const QString hovered = welcome + "CloseHover.png";
    const QString greyed = setdlg + "LitBtUnable.png";
    // A right-button press shows hover throughout and clicks nothing. A disabled picture label
    // stays on its normal picture, and a disabled settings button shows its greyed picture at
    // every step.
    QTest::newRow("picture, right button") << "pixmap"
                                           << "" << true << Qt::RightButton << true
                                           << QStringList { closed, hovered, hovered, hovered } << 0 << 0;
    QTest::newRow("picture, disabled")
        << "pixmap"
        << "" << false << Qt::LeftButton << true << QStringList { closed, closed, closed, closed } << 0 << 0;
    QTest::newRow("settings button, disabled") << "settings"
                                               << "应用" << false << Qt::LeftButton << true
                                               << QStringList { greyed, greyed, greyed, greyed } << 0 << 0;
}

void TestUiDialogs::pictureLabelStates()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, releaseInside);
    QFETCH(QStringList, shown);
    QFETCH(int, clicks);
    QFETCH(int, pagesOpened);

    QWidget host;
    host.resize(300, 200);
    QBaseLabel* label = nullptr;
    if (kind == "settings") {
        // Builds the label type the row names; settings, login and message labels also get the
        // row's name as their control.
        auto* l = new KLSetDlgContrlLabel(&host);
        l->SetControl(name, nullptr);
        label = l;
    } else if (kind == "login") {
        auto* l = new QLogWindowContrlLabel(&host);
        l->setText(name);
        l->SetControl(name, nullptr);
        label = l;
    } else if (kind == "message") {
        auto* l = new KLWaitMessageCtrlLabel(&host);
        l->SetPictures(QStringLiteral(":/KeldoPCLit/image/MessageDlg/Ok.png"),
            QStringLiteral(":/KeldoPCLit/image/MessageDlg/OkHover.png"),
            QStringLiteral(":/KeldoPCLit/image/MessageDlg/OkPress.png"));
        l->SetControl(name, nullptr);
        label = l;
    } else {
        label = new QBaseLabel(&host);
        const QString welcome = QStringLiteral(":/KeldoPCLit/image/WelcomDlg/");
        const QString guide = QStringLiteral(":/KeldoPCLit/image/NewUserShow/");
        const QString share = QStringLiteral(":/KeldoPCLit/image/shareDlg/");
        if (kind == "border")
            label->SetPictures(guide + "QiuckStartNorMal.png", guide + "QiuckStartHover.png",
                guide + "QiuckStartPress.png", true);
        else if (kind == "fallback")
            label->SetPictures(share + "Ok.png", QString(), share + "OkPress.png");
        else
            label->SetPictures(welcome + "Close.png", welcome + "CloseHover.png", welcome + "ClosePress.png");
    }
    // A 300×200 host with an 82×28 label at (100, 80). QRect's centre rounds down, so "over" is
    // (140, 93).
    label->setGeometry(100, 80, 82, 28);
    label->setEnabled(enabled);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Every kind of label shows the pointing-hand cursor.
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);

    // Through the window, so that enter, leave and the press's grab happen
    // as they do under a real pointer. Every step moves to a new point: a
    // move that changes nothing is dropped.
    QWindow* window = host.windowHandle();
    const QPoint over = label->geometry().center();
    // Rest, drag-out and leave points are distinct spots outside the label, so each move changes
    // the pointer's position.
    const QPoint rest(25, 25);
    const QPoint dragOut(20, 20);
    const QPoint leaveTo(30, 30);
    UrlSink sink;
    QSignalSpy clicked(label, &QBaseLabel::SigClicked);
    QStringList seen;
    QTest::mouseMove(window, rest);
    seen << Shown(label, shown);
    QTest::mouseMove(window, over);
    seen << Shown(label, shown);
    QTest::mousePress(window, button, Qt::NoModifier, over);
    seen << Shown(label, shown);
    // For an outside release the pointer is moved off first, while the press's grab still sends
    // the move to the label.
    if (!releaseInside)
        QTest::mouseMove(window, dragOut);
    QTest::mouseRelease(window, button, Qt::NoModifier, releaseInside ? over : dragOut);
    seen << Shown(label, shown);
    QCOMPARE(seen, shown);
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(sink.urls.size(), pagesOpened);

    // Leaving always ends at rest.
    QTest::mouseMove(window, leaveTo);
    QCOMPARE(Shown(label, shown), shown.first());
}

KL_GUI_TEST_MAIN(TestUiDialogs)
#include "tst_ui_dialogs.moc"
