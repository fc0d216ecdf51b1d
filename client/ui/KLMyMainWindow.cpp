/*
 * Builds the frameless main window: a self-drawn title bar, a splitter with the user box and
 * folder tree on the left and the file view on the right, and a status line. Folder-tree and
 * file-view signals are wired to each other and to quota refreshes. A tray icon is used when the
 * desktop has one, with an in-window notice label standing in for tray balloons otherwise. Loading
 * finishes in SlotLoadTreeItems, which fills the tree, the user picture and name, and the quota,
 * then closes the welcome screen and shows the window or the float widget. The flags m_bLoaded,
 * m_bSwitchingAccount, m_bFloatMode, m_bTitleBarMinimised and m_bQuitting decide together what the
 * tray menu offers and what minimising, closing and losing focus do.
 */
#include "KLMyMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include "AppSettings.h"
#include "AppUtils.h"
#include "CKLLogInDlg.h"
#include "DeployConfig.h"
#include "KLAboutWidget.h"
#include "KLApiClient.h"
#include "KLFileView.h"
#include "KLFloatWidget.h"
#include "KLFolderTree.h"
#include "KLGuiSupport.h"
#include "KLMainTexts.h"
#include "KLUserSetDlg.h"
#include "KLWelcomWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"
#include "TransferControl.h"
#include "TransferListStore.h"
#include "ui_KLMyMainWindow.h"

namespace {
// Shared by the main menu and the tray menu.
const char* const kMenuStyle
    = "border-image:url(:/KeldoPCLit/image/mainWindow/ListViewItemSel.png);border:1px";
// Reapplied after each quota refresh together with the hidden text.
const char* const kQuotaBarStyle
    = "QProgressBar {border: 1px solid grey;border-radius: 5px;text-align: "
      "center;}QProgressBar::chunk {background-color: rgb(115,180,236);border-radius: "
      "5px;}";

QIcon menuIcon(const char* name)
{
    return QIcon(QStringLiteral(":/KeldoPCLit/image/mainWindow/") + QLatin1String(name));
}

// Fixed pixel positions stay on the screen the window is on.
QPoint clampToScreen(const QWidget* w, QPoint pos, const QSize& size)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return pos;
    const QRect area = screen->availableGeometry();
    // qMax keeps the upper bound at or above the lower one when the widget is larger than the
    // screen. Example: area x from 0 to 1919 with a width of 200 gives an upper bound of 1720, so
    // x = 1850 becomes 1720.
    pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - size.width() + 1)));
    pos.setY(qBound(area.top(), pos.y(), qMax(area.top(), area.bottom() - size.height() + 1)));
    return pos;
}
} // namespace

KLMyMainWindow::KLMyMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::KLMyMainWindow)
    , m_drag(this, QRect(0, 0, 1021, 31))
{
    ui->setupUi(this);
    // Replaces all window flags: the window has no system frame and draws its own title bar.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setMaximumSize(1500, 700);
    resize(1021, 630);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    setWindowTitle(QStringLiteral("柯朵轻版"));

    // Rows: title bar, middle, status line.
    auto* mainLayout = new QGridLayout(ui->widget_Main);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(ui->widget_Top, 0, 0);
    mainLayout->addWidget(ui->widget_Mid, 1, 0);
    mainLayout->addWidget(ui->widget_Bottom, 2, 0);
    // Initial ratios only; resizeEvent sets the middle row to the window height minus 55.
    mainLayout->setRowStretch(0, 27);
    mainLayout->setRowStretch(1, 575);
    mainLayout->setRowStretch(2, 28);
    ui->widget_Top->setMinimumHeight(31);
    ui->widget_Bottom->setMinimumHeight(28);

    m_fileView = new KLFileView(ui->widget_Mid);
    m_fileView->setMinimumWidth(500);
    m_fileView->setStyleSheet(
        QStringLiteral("QFrame{border-right-width:1px,border-right-color::rgb(0,0,0)}"));
    m_splitter = new QSplitter(Qt::Horizontal, ui->widget_Mid);
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStyleSheet(
        QStringLiteral("QSplitter::handle { width:1px;background-color: rgb(194,206,219) }"));
    m_splitter->addWidget(ui->widget_Mid_Left);
    m_splitter->addWidget(m_fileView);
    // The left pane starts at 235 pixels; resizeEvent keeps it there and gives the rest to the
    // file view.
    m_splitter->setSizes({ 235, 765 });
    auto* midLayout = new QGridLayout(ui->widget_Mid);
    midLayout->setSpacing(0);
    midLayout->setContentsMargins(0, 0, 0, 0);
    midLayout->addWidget(m_splitter, 0, 0);

    m_folderTree = new KLFolderTree(ui->widget_Mid_Left);
    m_folderTree->setMinimumWidth(100);
    auto* leftLayout = new QGridLayout(ui->widget_Mid_Left);
    leftLayout->setSpacing(0);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(ui->widget_UserInfo, 0, 0);
    leftLayout->addWidget(m_folderTree, 1, 0);
    leftLayout->setRowStretch(0, 11);
    leftLayout->setRowStretch(1, 85);
    ui->widget_UserInfo->setMinimumHeight(71);

    m_fileView->SetMainWidget(this);
    m_folderTree->SetMainWindow(this);
    connect(m_folderTree, &KLFolderTree::FolderClick, m_fileView, &KLFileView::SlotFolderClick);
    connect(m_fileView, &KLFileView::SigFolderAdd, m_folderTree, &KLFolderTree::SlotFolderAdd);
    connect(m_fileView, &KLFileView::SigFolderDel, m_folderTree, &KLFolderTree::SlotFoldersDel);
    connect(m_fileView, &KLFileView::SigFolderReName, m_folderTree, &KLFolderTree::SlotFolderReName);
    connect(m_fileView, &KLFileView::SigFreshAll, m_folderTree, &KLFolderTree::FreshAll);
    // One SigFreshAll refreshes both the folder tree and the quota.
    connect(m_fileView, &KLFileView::SigFreshAll, this, &KLMyMainWindow::FreshAll);
    connect(m_fileView, &KLFileView::SigFreshAllOnly, m_folderTree, &KLFolderTree::FreshAllOnly);
    connect(this, &KLMyMainWindow::SigLoadTreeItems, this, &KLMyMainWindow::SlotLoadTreeItems);
    // The loading task reports through the manager; queued onto this thread.
    connect(QKLWorkingThreadMgr::instance(), &QKLWorkingThreadMgr::SigLoadTreeItems, this,
        &KLMyMainWindow::SlotLoadTreeItems, Qt::QueuedConnection);

    // "0" is the id this code uses for the root folder.
    RemoteTreeCache::instance().SetCurrentFolderId(QStringLiteral("0"));

    m_floatWidget = new KLFloatWidget(this);
    m_floatWidget->SetMainWindow(this);
    // Stays hidden until ShowFloatMode shows it.
    m_floatWidget->hide();

    ui->label_Set->SetPictures(QStringLiteral(":/KeldoPCLit/image/mainWindow/SetBt.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/SetMouseOver.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/SetPress.png"));
    ui->label_Set->SetControl(QStringLiteral("设置"), QStringLiteral("设置"), this);
    ui->label_Mix->SetPictures(QStringLiteral(":/KeldoPCLit/image/mainWindow/Min.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/MinOver.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/MinPress.png"));
    ui->label_Mix->SetControl(QStringLiteral("最小"), QStringLiteral("最小化"), this);
    ui->label_Max->SetPictures(QStringLiteral(":/KeldoPCLit/image/mainWindow/Max.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/MaxPressOver.png"), QString());
    ui->label_Max->SetControl(QStringLiteral("最大化"), QStringLiteral("最大化"), this);
    ui->label_Close->SetPictures(QStringLiteral(":/KeldoPCLit/image/mainWindow/Close.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/CloseMouseOver.png"),
        QStringLiteral(":/KeldoPCLit/image/mainWindow/ClosePress.png"));
    ui->label_Close->SetControl(QStringLiteral("关闭"), QStringLiteral("关闭"), this);

    // Without a tray, m_tray stays null, which ShowTrayMessage, changeEvent and closeEvent each
    // check.
    if (HasTray()) {
        m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/RightBottomlogo.png")), this);
        m_tray->setToolTip(QStringLiteral("柯朵轻版"));
        m_tray->show();
        connect(m_tray, &QSystemTrayIcon::activated, this, &KLMyMainWindow::iconActivated);
    }

    // The progress bar would take the user box's picture frame as its own.
    ui->progressBar->setParent(ui->widget_Mid_Left);
    // Move and resize events of the user box reach eventFilter, which places the quota bar again.
    ui->widget_UserInfo->installEventFilter(this);
    PlaceQuotaBar();
    ui->progressBar->setStyleSheet(QLatin1String(kQuotaBarStyle));
    ui->progressBar->setTextVisible(false);
    ui->progressBar->raise();

    // Stands in for tray balloons on desktops without a tray.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("label_Notice"));
    m_notice->setStyleSheet(QStringLiteral("QLabel{background:rgb(255,255,225);color:rgb(44,62,90);"
                                           "border:1px solid rgb(150,178,222);padding:6px}"));
    m_notice->setWordWrap(true);
    m_notice->setMaximumWidth(320);
    m_notice->hide();
}

KLMyMainWindow::~KLMyMainWindow()
{
    delete ui;
}

void KLMyMainWindow::PlaceQuotaBar()
{
    // The bar and the user box share widget_Mid_Left as parent, so the offset of 74 by 40 is in
    // the same coordinates as the box.
    ui->progressBar->move(ui->widget_UserInfo->geometry().topLeft() + QPoint(74, 40));
    ui->progressBar->raise();
}

bool KLMyMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The bar sits over the user box but outside it; it follows the box.
    if (watched == ui->widget_UserInfo && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        PlaceQuotaBar();
    return QMainWindow::eventFilter(watched, event);
}

bool KLMyMainWindow::HasTray()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void KLMyMainWindow::ShowTrayMessage(const QString& qsTitle, const QString& qsText)
{
    if (m_tray && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(qsTitle, qsText, QSystemTrayIcon::Information, 10000);
        return;
    }
    m_notice->setText(qsTitle + QLatin1Char('\n') + qsText);
    m_notice->adjustSize();
    // The notice sits in the bottom-right corner, 12 pixels in from the right and 32 up from the
    // bottom, above the status line.
    m_notice->move(width() - m_notice->width() - 12, height() - m_notice->height() - 32);
    m_notice->show();
    m_notice->raise();
    const QString shown = m_notice->text();
    // The label is the timer's context, so the lambda is dropped if the label is destroyed. The
    // text check lets a newer message shown meanwhile keep its own 10 seconds.
    QTimer::singleShot(10000, m_notice, [this, shown] {
        if (m_notice->text() == shown)
            m_notice->hide();
    });
}

void KLMyMainWindow::SetFileSelInfo(const QString& qsText)
{
    // Long selection texts are cut to 80 characters.
    ui->label_FileSelInfo->setText(Shorten(qsText, 80));
}

QString KLMyMainWindow::FileSelInfo() const
{
    return ui->label_FileSelInfo->text();
}

QString KLMyMainWindow::NoticeText() const
{
    // Empty when no notice is showing.
    return m_notice->isVisible() ? m_notice->text() : QString();
}

QString KLMyMainWindow::QuotaText() const
{
    return ui->label_TotalSize->text();
}

QString KLMyMainWindow::UserNameText() const
{
    return ui->label->text();
}

void KLMyMainWindow::EmitLoadTreeItems()
{
    // SigLoadTreeItems is connected directly to SlotLoadTreeItems, so the load finishes before
    // this returns.
    emit SigLoadTreeItems();
}

void KLMyMainWindow::SlotFolderClick(QString)
{
}

void KLMyMainWindow::SlotShowMixSize()
{
}

// --------------------------------------------------------------- menus

QMenu* KLMyMainWindow::BuildMainMenu()
{
    // Unparented; ShowMainMenu deletes it once exec() returns.
    auto* menu = new QMenu;
    menu->setStyleSheet(QLatin1String(kMenuStyle));
    menu->addAction(
        menuIcon("WebKeldoicon.png"), QStringLiteral("   我的柯朵   "), this, &KLMyMainWindow::OpenWebKeldo);
    QAction* openDir = menu->addAction(menuIcon("OpenDownDir.png"), QStringLiteral("   打开默认下载目录   "),
        this, &KLMyMainWindow::OpenDownLoadDirKeldo);
    const QString dir = AppSettings::instance().DefaultDownloadDir();
    // An empty setting or "0" both count as no download folder here.
    openDir->setEnabled(!dir.isEmpty() && dir != QLatin1String("0"));
    menu->addSeparator();
    menu->addAction(
        menuIcon("seticon.png"), QStringLiteral("   设置   "), this, &KLMyMainWindow::SetUserConfig);
    menu->addAction(
        menuIcon("abouticon.png"), QStringLiteral("   关于   "), this, &KLMyMainWindow::SlotAbout);
    menu->addSeparator();
    menu->addAction(menuIcon("changeaccounticon.png"), QStringLiteral("   切换帐户   "), this,
        &KLMyMainWindow::ChangeAccount);
    menu->addAction(menuIcon("quiticon.png"), QStringLiteral("   退出   "), this, &KLMyMainWindow::Close);
    return menu;
}

void KLMyMainWindow::ShowMainMenu(const QPoint& globalPos)
{
    QMenu* menu = BuildMainMenu();
    menu->exec(globalPos);
    delete menu;
}

QMenu* KLMyMainWindow::BuildTrayMenu()
{
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QLatin1String(kMenuStyle));
    // Loaded and not switching: show, switch and quit. Switching: quit only. Not yet loaded and
    // not switching: an empty menu.
    if (!m_bSwitchingAccount && m_bLoaded) {
        menu->addAction(QStringLiteral("   显示主界面   "), this, &KLMyMainWindow::ShowMainPane);
        menu->addAction(QStringLiteral("   切换帐户   "), this, &KLMyMainWindow::ChangeAccount);
        menu->addAction(QStringLiteral("   退出   "), this, &KLMyMainWindow::Close);
    } else if (m_bSwitchingAccount) {
        menu->addAction(QStringLiteral("   退出   "), this, &KLMyMainWindow::Close);
    }
    return menu;
}

void KLMyMainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Context) {
        if (m_trayMenu) {
            // The previous tray menu is closed and deleted before a new one is built, so only one
            // is ever open.
            m_trayMenu->close();
            m_trayMenu->deleteLater();
        }
        m_trayMenu = BuildTrayMenu();
        m_trayMenu->exec(QCursor::pos());
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        // A double click restores the window only once loading is done and no account switch is
        // under way.
        if (!m_bSwitchingAccount && m_bLoaded)
            ShowMainPane();
    }
}

// ------------------------------------------------------- window states

void KLMyMainWindow::MinimiseFromTitleBar()
{
    // Set before minimising so changeEvent leaves the window on the taskbar instead of hiding it
    // into the tray.
    m_bTitleBarMinimised = true;
    showMinimized();
    ShowFloatMode();
}

void KLMyMainWindow::ToggleMaximised()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
    // The file view lays out its current folder again for the new size.
    m_fileView->ReShowCurrent();
}

void KLMyMainWindow::ShowMainPane()
{
    m_bFloatMode = false;
    if (m_floatWidget) {
        // Remembered so the float widget reappears where the user left it.
        m_floatPos = m_floatWidget->pos();
        m_floatWidget->hide();
    }
    // A maximised window comes back maximised; otherwise it is centred first.
    if (isMaximized()) {
        showMaximized();
    } else {
        CentreOnScreen();
        showNormal();
    }
    m_bTitleBarMinimised = false;
    activateWindow();
}

void KLMyMainWindow::CentreOnScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Example: an available area of 1920 by 1080 at the origin and a 1021 by 630 window give (449,
    // 225).
    move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
}

void KLMyMainWindow::ShowFloatMode()
{
    // When the float widget is switched off in the settings, float mode is never entered.
    if (!m_floatWidget || !AppSettings::instance().ShowFloatWidget())
        return;
    m_bFloatMode = true;
    m_floatWidget->showNormal();
    // setWindowFlags hides a visible widget, so each flag change is followed by showNormal.
    m_floatWidget->setWindowFlags(m_floatWidget->windowFlags() | Qt::WindowStaysOnTopHint);
    m_floatWidget->showNormal();
    m_floatWidget->setWindowFlags(m_floatWidget->windowFlags() | Qt::WindowStaysOnTopHint);
    m_floatWidget->showNormal();
    // (1000, 50) is used until a position has been remembered, and is then clamped onto the
    // screen.
    const QPoint wanted = m_floatPos.isNull() ? QPoint(1000, 50) : m_floatPos;
    m_floatWidget->move(clampToScreen(m_floatWidget, wanted, m_floatWidget->size()));
    m_floatWidget->setFocus();
}

void KLMyMainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Into the tray only when there is one to come back from.
        if (isMinimized() && !m_bTitleBarMinimised) {
            if (m_tray)
                hide();
        } else if (!isMinimized() && !isMaximized()) {
            activateWindow();
            showNormal();
            update();
            m_bTitleBarMinimised = false;
        }
        // Re-shows the window after it becomes maximised, whatever the branch above did.
        if (isMaximized())
            show();
        update();
    } else if (event->type() == QEvent::ActivationChange) {
        update();
        // In float mode the window does not stay up, but only while the float
        // widget really is there to bring it back.
        if (m_bFloatMode && !m_bSwitchingAccount && m_floatWidget && m_floatWidget->isVisible()
            && !isMinimized() && isActiveWindow()) {
            showNormal();
            hide();
            ShowFloatMode();
        }
    }
    QMainWindow::changeEvent(event);
}

void KLMyMainWindow::closeEvent(QCloseEvent* event)
{
    // Close() sets m_bQuitting, so a real quit skips the float widget and the taskbar fallback.
    if (m_bQuitting) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Runs before the check below so that check sees whether the float widget actually became
    // visible.
    if (!m_bSwitchingAccount)
        ShowFloatMode();
    // A window closed with neither tray nor float widget could never be found
    // again: it goes to the taskbar instead.
    if (!m_bSwitchingAccount && !m_tray && !(m_floatWidget && m_floatWidget->isVisible())) {
        event->ignore();
        m_bTitleBarMinimised = true;
        showMinimized();
        return;
    }
    QMainWindow::closeEvent(event);
}

void KLMyMainWindow::keyPressEvent(QKeyEvent* event)
{
    // Only Ctrl+A with no other modifier selects everything in the file view.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A) {
        m_fileView->SelectAllItems();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void KLMyMainWindow::mousePressEvent(QMouseEvent* event)
{
    // The strip is read on every press because the title bar's geometry changes with each resize;
    // a maximised window cannot be dragged.
    m_drag.SetStrip(ui->widget_Top->geometry());
    if (!isMaximized())
        m_drag.Press(event);
    QMainWindow::mousePressEvent(event);
}

void KLMyMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
    QMainWindow::mouseMoveEvent(event);
}

void KLMyMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.Release();
    QMainWindow::mouseReleaseEvent(event);
}

void KLMyMainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && ui->widget_Top->geometry().contains(event->pos())) {
        ToggleMaximised();
        // After the toggle, the tooltip names the action the button would take next.
        ui->label_Max->setToolTip(isMaximized() ? QStringLiteral("还原") : QStringLiteral("最大化"));
        return;
    }
    QMainWindow::mouseDoubleClickEvent(event);
}

void KLMyMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The main widget grows to at most 750 pixels high.
    const int h = height() >= 750 ? 750 : height();
    ui->widget_Main->resize(width(), h);
    const QRect top = ui->widget_Top->rect();
    const int closeWidth = ui->label_Close->width();
    // The buttons are laid out leftwards from the right edge. For example, with a 30-pixel close
    // button on a top bar ending at x = 1020, close sits at 990, maximise at 957 and minimise at
    // 925.
    ui->label_Close->move(top.right() - closeWidth, top.top());
    ui->label_Max->move(top.right() - closeWidth - 33, top.top());
    ui->label_Mix->move(top.right() - closeWidth - 65, top.top());
    ui->label_Set->move(top.right() - closeWidth - 64 - ui->label_Set->width(), top.top());
    if (auto* layout = qobject_cast<QGridLayout*>(ui->widget_Main->layout())) {
        layout->setRowStretch(0, 27);
        layout->setRowStretch(1, qMax(1, height() - 55));
        layout->setRowStretch(2, 28);
    }
    m_splitter->setSizes({ 235, qMax(0, width() - 235) });
    if (m_notice->isVisible())
        m_notice->move(width() - m_notice->width() - 12, height() - m_notice->height() - 32);
    update();
}

// ------------------------------------------------------- quota and user

void KLMyMainWindow::FreshAll()
{
    // A refresh requested while one is running is not started inside it; it sets a flag, and the
    // loop below runs once more, however many requests came in.
    if (m_bQuotaRunning) {
        m_bQuotaAgain = true;
        return;
    }
    m_bQuotaRunning = true;
    do {
        m_bQuotaAgain = false;
        RunQuotaRefresh();
    } while (m_bQuotaAgain);
    m_bQuotaRunning = false;
}

void KLMyMainWindow::RunQuotaRefresh()
{
    struct Quota {
        quint64 used = 0;
        quint64 total = 0;
    };
    // RunBlocking returns the lambda's result; until the service answers, used and total stay 0,
    // which shows as 0% and "0M/0G".
    const Quota q = KLGui::RunBlocking([] {
        Quota r;
        KLApiClient::instance().GetQuota(r.used, r.total);
        return r;
    });
    // Stored in the settings as signed values.
    AppSettings::instance().SetQuota(qint64(q.used), qint64(q.total));
    ui->progressBar->setValue(KLMainTexts::QuotaPercent(q.used, q.total));
    ui->progressBar->setStyleSheet(QLatin1String(kQuotaBarStyle));
    ui->progressBar->setTextVisible(false);
    ui->label_TotalSize->setText(KLMainTexts::QuotaText(q.used, q.total));
}

void KLMyMainWindow::FillUserBox()
{
    const QString folder = QDir(AppSettings::instance().PerUserDir()).filePath(QStringLiteral("image"));
    QDir().mkpath(folder);
    const QString jpeg = QDir(folder).filePath(QStringLiteral("photo.JPEG"));
    const QString bmp = QDir(folder).filePath(QStringLiteral("photo.bmp"));
    // Old pictures are removed first, so a failed download cannot show a previous user's photo.
    QFile::remove(jpeg);
    QFile::remove(bmp);

    const QString account = AppSettings::instance().AccountName();
    const QString password = AppSettings::instance().Password();
    struct Profile {
        QString name;
        QString image;
    };
    const Profile profile = KLGui::RunBlocking([account, password, jpeg] {
        Profile p;
        KLApiClient& api = KLApiClient::instance();
        api.ShowProfile(account, password, p.name, p.image);
        // The photo is downloaded only when the profile names one.
        if (!p.image.isEmpty())
            api.DownloadToFile(p.image, jpeg);
        return p;
    });

    // An error page saved as the picture must not show as a broken image.
    QPixmap picture;
    if (QFile::exists(jpeg)) {
        QString path = jpeg;
        if (QImage(jpeg).isNull()) {
            // The downloaded file is renamed and loaded under the new name; if that also fails,
            // the picture stays null and the default photo is used.
            QFile::rename(jpeg, bmp);
            path = bmp;
        }
        picture.load(path);
    }
    if (picture.isNull())
        picture.load(QStringLiteral(":/KeldoPCLit/image/DefaultUserPhoto.png"));
    ui->label_2->setPixmap(picture);
    ui->label_2->setStyleSheet(
        QStringLiteral("border-image:none;border:2px groove gray;border-radius:10px;"));
    ui->label_2->show();

    ui->label->setText(KLMainTexts::UserBoxName(profile.name));
    // The tooltip carries the full name that the label may cut to 8 characters.
    ui->label->setToolTip(profile.name.isEmpty() ? QStringLiteral("云川用户") : profile.name);
    ui->label->setStyleSheet(
        QStringLiteral("QLabel{border-image:none;background:transparent;color:rgb(128,165,225)}"));
    // The quota is refreshed last, after the user box is filled.
    FreshAll();
}

void KLMyMainWindow::SlotLoadTreeItems()
{
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    FileInfo current;
    if (cache.CurrentFolderId() != QLatin1String("0") && !cache.FindById(cache.CurrentFolderId(), current))
        cache.SetCurrentFolderId(QStringLiteral("0"));
    // Every load starts the cache at the root folder.
    cache.SetCurrentFolderId(QStringLiteral("0"));
    m_folderTree->FreshAll();
    FillUserBox();
    KLWelcomWidget* welcome = KLWelcomWidget::instance();
    welcome->StopAnimation();
    welcome->close();
    // Loading is complete: the tray menu's full entries and double-click restore become active,
    // and an account switch ends here.
    m_bLoaded = true;
    m_bSwitchingAccount = false;
    if (m_bFloatMode) {
        ShowFloatMode();
    } else {
        // Without a window manager nobody else places a new window.
        if (!m_bShownOnce)
            CentreOnScreen();
        m_bShownOnce = true;
        showNormal();
        activateWindow();
    }
}

// ------------------------------------------------------- commands

void KLMyMainWindow::SetUserConfig()
{
    KLUserSetDlg dlg(2, this);
    // Modal: exec() returns only when the dialog closes.
    dlg.exec();
}

void KLMyMainWindow::SlotAbout()
{
    KLAboutWidget about(this);
    about.exec();
}

void KLMyMainWindow::OpenWebKeldo()
{
    // The address comes from the deployment configuration's web client host, over plain http.
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://%1/").arg(DeployConfig::instance().webClientHost())));
}

void KLMyMainWindow::OpenDownLoadDirKeldo()
{
    const QString dir = AppSettings::instance().DefaultDownloadDir();
    if (dir.isEmpty())
        return;
    if (QDir(dir).exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
    else
        ShowTrayMessage(QStringLiteral("柯朵提示:"), QStringLiteral("默认下载目录已不存在,请重新设置"));
}

int KLMyMainWindow::TransferRowCount() const
{
    TransferMap uploads;
    TransferMap downloads;
    TransferListStore::instance().CopyUploads(uploads);
    TransferListStore::instance().CopyDownloads(downloads);
    // Counts every upload and download entry in the transfer store, whatever their state.
    return uploads.size() + downloads.size();
}

void KLMyMainWindow::StopAllTransfers()
{
    // Uploads first, as the task views' "取消所有" does.
    TransferControl::CancelAllUploads();
    TransferControl::CancelAllDownloads();
}

void KLMyMainWindow::Close()
{
    // The warning that tasks will stop appears only when any transfer is listed.
    const QString text = TransferRowCount() > 0 ? QStringLiteral("是否退出帐户?此帐户任务将中止")
                                                : QStringLiteral("是否退出柯朵帐户?");
    // Anything but 1 from the confirmation cancels the quit.
    if (KLGui::Confirm(text, 0, this) != 1)
        return;
    StopAllTransfers();
    // Partial downloads of this run go with it.
    TransferControl::AbandonAll();
    // Set before close() so closeEvent lets the window close instead of hiding it.
    m_bQuitting = true;
    close();
    m_floatWidget->close();
    QApplication::closeAllWindows();
    KLGui::ExitApplication(0);
}

void KLMyMainWindow::ChangeAccount()
{
    // m_bSwitchGuard keeps a second switch from starting while this one's confirmation or login
    // dialogs are open.
    if (m_bSwitchGuard)
        return;
    m_bSwitchGuard = true;
    const QString text = TransferRowCount() > 0 ? QStringLiteral("是否切换帐户?此帐户任务将中止")
                                                : QStringLiteral("是否切换到柯朵其他帐户?");
    if (KLGui::Confirm(text, 0, this) == 1) {
        m_floatWidget->hide();
        StopAllTransfers();
        // Set before the windows close, so closeEvent neither shows the float widget nor
        // minimises, and the tray menu offers only quitting.
        m_bSwitchingAccount = true;
        QApplication::closeAllWindows();
        CKLLogInDlg login;
        login.exec();
        // Leaving the login without signing in quits the application.
        if (!login.IsLoggedIn()) {
            m_floatWidget->hide();
            QApplication::closeAllWindows();
            m_bSwitchGuard = false;
            KLGui::ExitApplication(0);
            return;
        }
        AppSettings& settings = AppSettings::instance();
        settings.LoadAppStatus();
        settings.LoadAccount();
        KLWelcomWidget* welcome = KLWelcomWidget::instance();
        welcome->StartAnimation(this);
        welcome->showNormal();
        welcome->activateWindow();
        // The old account's tree is dropped. The manager's load ends in SlotLoadTreeItems through
        // the queued connection, which clears m_bSwitchingAccount.
        RemoteTreeCache::instance().Clear();
        RemoteTreeCache::instance().SetCurrentFolderId(QStringLiteral("0"));
        QKLWorkingThreadMgr::instance()->StartLoadMainFrame();
    }
    m_bSwitchGuard = false;
}
