// The built client on a real X server (its own Xvfb, no window manager),
// driven from outside with xdotool the way a user would: sign in, see the
// main window centred at its size, open the recycle bin from the tree, quit
// from the main menu. Some faults show only there (window flags, placement
// without a window manager, translucency). Each step leaves a screenshot
// under the build folder.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "LocalServiceFixture.h"

namespace {

// Reads the screen Xvfb keeps in an XWD file under -fbdir.
QImage readXwd(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray data = f.readAll();
    if (data.size() < 100)
        return QImage();
    auto field = [&](int n) { return qFromBigEndian<quint32>(data.constData() + 4 * n); };
    const quint32 headerSize = field(0);
    const int width = int(field(4));
    const int height = int(field(5));
    const quint32 bitsPerPixel = field(11);
    const quint32 bytesPerLine = field(12);
    const quint32 colours = field(19);
    const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
    if (bitsPerPixel != 32 || offset + qint64(bytesPerLine) * height > data.size())
        return QImage();
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        memcpy(img.scanLine(y), data.constData() + offset + qint64(y) * bytesPerLine, size_t(width) * 4);
    return img;
}

} // namespace

class TestUiX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInBrowseAndQuit();

private:
    QString Xdo(const QStringList& args, bool* ok = nullptr);
    // Visible windows of the client whose name matches, newest last.
    QStringList Windows(const QString& name);
    QRect Geometry(const QString& window);
    void Shot(const QString& name);
    void Click(int x, int y);

    LocalServiceFixture m_svc;
    QTemporaryDir m_tmp;
    QProcess m_xvfb;
    QProcess m_client;
    QString m_display;
    QString m_shots;
};

void TestUiX11::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || xdotool.isEmpty())
        QSKIP("Xvfb and xdotool are needed (scripts/setup installs them)");
    QVERIFY(m_tmp.isValid());
    // Xvfb picks a free display itself and says which (-displayfd), so runs
    // side by side never race for one.
    QDir().mkpath(m_tmp.filePath("fb"));
    m_xvfb.start(xvfb,
        { "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-fbdir",
            m_tmp.filePath("fb") });
    QVERIFY(m_xvfb.waitForStarted());
    QByteArray number;
    QVERIFY(QTest::qWaitFor(
        [&] {
            number += m_xvfb.readAllStandardOutput();
            return number.contains('\n');
        },
        10000));
    m_display = ":" + QString::fromLatin1(number.trimmed());
    QVERIFY2(m_display.size() > 1, number.constData());

    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    m_shots = QDir(QCoreApplication::applicationDirPath()).filePath("x11-screenshots");
    QDir(m_shots).removeRecursively();
    QDir().mkpath(m_shots);
}

void TestUiX11::cleanupTestCase()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished();
    }
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }
}

QString TestUiX11::Xdo(const QStringList& args, bool* ok)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    p.waitForFinished(10000);
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QStringList TestUiX11::Windows(const QString& name)
{
    return Xdo({ "search", "--onlyvisible", "--pid", QString::number(m_client.processId()), "--name", name })
        .split('\n', Qt::SkipEmptyParts);
}

QRect TestUiX11::Geometry(const QString& window)
{
    // "X=.. Y=.. WIDTH=.. HEIGHT=.." lines with --shell.
    const QString text = Xdo({ "getwindowgeometry", "--shell", window });
    QMap<QString, int> v;
    for (const QString& line : text.split('\n'))
        v.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}

void TestUiX11::Shot(const QString& name)
{
    QTest::qWait(300); // let the client paint
    const QImage screen = readXwd(m_tmp.filePath("fb/Xvfb_screen0"));
    QVERIFY2(!screen.isNull(), "cannot read the Xvfb screen");
    QVERIFY(screen.save(QDir(m_shots).filePath(name + ".png")));
}

void TestUiX11::Click(int x, int y)
{
    Xdo({ "mousemove", "--sync", QString::number(x), QString::number(y) });
    Xdo({ "click", "1" });
}

void TestUiX11::signInBrowseAndQuit()
{
    // A program folder of its own: the client reads its deployment values
    // and file-type table beside the executable.
    const QString bin = m_tmp.filePath("program");
    QDir().mkpath(bin + "/iconXml");
    QVERIFY(QFile::copy(KELDO_CLIENT_EXE, bin + "/KeldoPCLit"));
    QFile::setPermissions(bin + "/KeldoPCLit", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(QFile::copy(KELDO_FILEEXT, bin + "/iconXml/FileExt.xml"));
    QVERIFY(m_svc.writeDeployIni(bin + "/KeldoDeploy.ini"));
    const QString home = m_tmp.filePath("home");
    QDir().mkpath(home + "/.local/share/KeldoLite");
    QDir().mkpath(home + "/tmp");
    QFile::setPermissions(home + "/tmp", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile marker(home + "/.local/share/KeldoLite/FirstInstall.txt"); // not a first run: no guide
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", m_display);
    env.insert("HOME", home);
    env.insert("TMPDIR", home + "/tmp");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/tmp");
    m_client.setProcessEnvironment(env);
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client.start(bin + "/KeldoPCLit", QStringList());
    QVERIFY(m_client.waitForStarted());

    // Sign in: type into the two fields, then Return.
    QStringList login;
    QVERIFY(QTest::qWaitFor([&] { return !(login = Windows("^登录$")).isEmpty(); }, 20000));
    // Read once the X server reports the mapped window at its size.
    QRect dlg;
    QVERIFY2(QTest::qWaitFor([&] { return (dlg = Geometry(login.last())).size() == QSize(394, 303); }, 10000),
        qPrintable(QString("login window %1x%2").arg(dlg.width()).arg(dlg.height())));
    Shot("1-login");
    // No window manager places it: the dialog centres what it draws (the
    // 364 x 266 card of its 394 x 303 window) on the screen itself.
    QCOMPARE(dlg.topLeft(), QPoint((1280 - 364) / 2, (1024 - 266) / 2));
    Click(dlg.x() + 187, dlg.y() + 130); // the account field
    Xdo({ "type", "--delay", "20", "demo" });
    Click(dlg.x() + 187, dlg.y() + 160); // the password field
    Xdo({ "type", "--delay", "20", "demo123" });
    Xdo({ "key", "Return" });

    // The welcome is painted as soon as it is on the screen, never left a
    // black card for a while. Without a compositor the server shows a newly
    // mapped window black until its first frame arrives, one turn of the
    // client's event loop later: the screen is read from the moment the
    // window is mapped, and the card must be painted within 300 ms.
    // The welcome is the client's window of 400 x 300.
    QRect at;
    auto welcomeShown = [&] {
        for (const QString& id : Windows(".*")) {
            const QRect r = Geometry(id);
            if (r.size() == QSize(400, 300))
                at = r;
        }
        return at.isValid();
    };
    QVERIFY(QTest::qWaitFor(welcomeShown, 20000));
    {
        QImage screen;
        int nDark = 0, nAll = 0;
        QElapsedTimer since;
        since.start();
        do {
            screen = readXwd(m_tmp.filePath("fb/Xvfb_screen0"));
            QVERIFY(!screen.isNull());
            const QRect card = QRect(at.topLeft(), QSize(364, 265)).intersected(screen.rect());
            QVERIFY(!card.isEmpty());
            nDark = 0;
            for (int y = card.top(); y <= card.bottom(); ++y)
                for (int x = card.left(); x <= card.right(); ++x)
                    nDark += qGray(screen.pixel(x, y)) < 24;
            nAll = card.width() * card.height();
        } while (nDark * 10 >= nAll && since.elapsed() < 300);
        QVERIFY(screen.save(QDir(m_shots).filePath("2-welcome.png")));
        QVERIFY2(nDark * 10 < nAll,
            qPrintable(QString("%1 of %2 pixels of the welcome are black %3 ms after it was mapped")
                           .arg(nDark)
                           .arg(nAll)
                           .arg(since.elapsed())));
    }

    // The main window, at its size and centred on the 1280 x 1024 screen.
    // Other windows of the client (the welcome) share the title: the main
    // window is the one of its size, and it must turn up. Its geometry may
    // pass through a first mapping on a loaded machine: what counts is
    // where it settles.
    QRect win;
    auto mainShown = [&] {
        for (const QString& id : Windows("^柯朵轻版$")) {
            const QRect r = Geometry(id);
            if (r.width() > 900)
                win = r;
        }
        return win.size() == QSize(1021, 630);
    };
    const bool settled = QTest::qWaitFor(mainShown, 30000);
    Q_UNUSED(settled); // the comparisons below say what it settled on
    QVERIFY2(win.isValid(), "the main window did not turn up");
    QTest::qWait(500);
    Shot("3-main-window");
    QCOMPARE(win.size(), QSize(1021, 630));
    QCOMPARE(win.topLeft(), QPoint((1280 - 1021) / 2, (1024 - 630) / 2));

    // The tree's "回收站" node: walk down the tree's column until the client
    // asks the service for the recycle bin.
    QVERIFY(m_svc.resetCounters());
    bool listed = false;
    for (int y = win.y() + 110; y < win.y() + 560 && !listed; y += 8) {
        Click(win.x() + 60, y);
        listed = QTest::qWaitFor([&] { return m_svc.counter("recycle.get_list") > 0; }, 400);
    }
    QVERIFY2(listed, "no click on the tree listed the recycle bin");
    Shot("4-recycle-bin");

    // "   退出   " from the main menu: the menu opens on "设置", Up wraps to
    // its last entry; the confirmation takes Return.
    Click(win.x() + 1020 - 40 - 64 - 37 + 18, win.y() + 13);
    QTest::qWait(400);
    Shot("5-main-menu");
    Xdo({ "key", "Up" });
    Xdo({ "key", "Return" });
    QTest::qWait(600);
    Shot("6-confirm-quit");
    // The confirmation (its 409 x 289 window) draws a 380 x 190 card centred
    // on the main window; the rest of its window is no part of it: the main
    // window shows there, not black.
    QRect box;
    for (const QString& id : Windows(".*")) {
        const QRect r = Geometry(id);
        if (r.size() == QSize(409, 289))
            box = r;
    }
    QVERIFY2(box.isValid(), "no confirmation window");
    const QRect card(box.topLeft() + QPoint(10, 0), QSize(380, 190));
    QVERIFY2((card.center() - win.center()).manhattanLength() <= 2,
        qPrintable(QString("card centred at %1,%2, main window at %3,%4")
                       .arg(card.center().x())
                       .arg(card.center().y())
                       .arg(win.center().x())
                       .arg(win.center().y())));
    {
        const QImage screen = readXwd(m_tmp.filePath("fb/Xvfb_screen0"));
        QVERIFY(!screen.isNull());
        const QRect below(card.left(), card.bottom() + 6, card.width(), box.bottom() - card.bottom() - 10);
        int nDark = 0;
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = below.left(); x <= below.right(); ++x)
                nDark += qGray(screen.pixel(x, y)) < 24;
        const int nAll = below.width() * below.height();
        QVERIFY2(nDark * 10 < nAll,
            qPrintable(QString("%1 of %2 pixels below the card are black").arg(nDark).arg(nAll)));
    }
    Xdo({ "key", "Return" });
    QVERIFY(m_client.waitForFinished(15000));
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
    // Nothing started from the program folder is left running.
    QStringList left;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        if (exe.startsWith(bin + "/"))
            left << pid + " " + exe;
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
}

QTEST_GUILESS_MAIN(TestUiX11)
#include "tst_ui_x11.moc"
