/*
 * A frameless splash dialog kept as a single instance behind a QPointer, which reads null again
 * once the widget is deleted. StartAnimation records the main window and starts a 100 ms timer
 * that swaps the loading picture through frames 1 to 8. showEvent centres the splash over that
 * main window or over the screen. setVisible(true) shows it fully transparent, waits in a local
 * event loop until paintEvent reports a drawn frame or one second passes, and then makes it
 * opaque.
 */
#include "KLWelcomWidget.h"

#include <QEventLoop>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include "KLLook.h"
#include "KLPlacement.h"
#include "ui_KLWelcomWidget.h"

static QPointer<KLWelcomWidget> s_welcome;
// The visible picture is 364 × 265 of the 400 × 300 form.
static const QSize kVisible(364, 265);

KLWelcomWidget* KLWelcomWidget::instance()
{
    if (!s_welcome)
        s_welcome = new KLWelcomWidget;
    return s_welcome;
}

void KLWelcomWidget::DestroyInstance()
{
    delete s_welcome.data();
}

KLWelcomWidget::KLWelcomWidget(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::KLWelcomWidget)
{
    KLInitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    // The body overlaps the strip by a few pixels; keep the strip's edge on top.
    ui->label_Top->raise();
    ui->label_Process_Txt_2->raise();
    KLClipToVisible(this, QRect(QPoint(0, 0), kVisible));
}

KLWelcomWidget::~KLWelcomWidget()
{
    delete ui;
}

void KLWelcomWidget::StartAnimation(QWidget* pMainWindow)
{
    m_mainWindow = pMainWindow;
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &KLWelcomWidget::onAnimateTimerTimeout);
    }
    m_timer->start(100);
}

void KLWelcomWidget::StopAnimation()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // The timer is deleted, not only stopped, because IsAnimating tests for a null pointer.
    delete m_timer;
    m_timer = nullptr;
}

void KLWelcomWidget::onAnimateTimerTimeout()
{
    ui->label_Process->setPixmap(
        QPixmap(QStringLiteral(":/KeldoPCLit/image/WelcomDlg/Process%1.png").arg(m_nFrame)));
    // The picture shown is the current m_nFrame, then the frame advances and wraps: after 8 comes
    // 1.
    m_nFrame = m_nFrame >= 8 ? 1 : m_nFrame + 1;
}

void KLWelcomWidget::showEvent(QShowEvent* event)
{
    const QSize visible = kVisible;
    // Over the main window once it is on screen, else in the middle of the screen.
    QRect area = screen() ? screen()->availableGeometry() : QRect();
    if (m_mainWindow && m_mainWindow->isVisible())
        area = m_mainWindow->geometry();
    if (area.isValid())
        move(area.center() - QPoint(visible.width() / 2, visible.height() / 2));
    QDialog::showEvent(event);
}

void KLWelcomWidget::setVisible(bool bVisible)
{
    if (!bVisible || isVisible()) {
        QDialog::setVisible(bVisible);
        return;
    }
    setWindowOpacity(0.0);
    m_bPainted = false;
    QDialog::setVisible(true);
    // The wait is skipped when paintEvent already ran inside QDialog::setVisible.
    if (!m_bPainted && isVisible()) {
        QEventLoop loop;
        m_paintWait = &loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        // User input is held back during the wait of up to one second, so clicks are not handled
        // while the splash is still unpainted.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_paintWait = nullptr;
    }
    setWindowOpacity(1.0);
}

void KLWelcomWidget::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    m_bPainted = true;
    // Quits once this paint is flushed: the loop runs on after this returns.
    if (m_paintWait)
        m_paintWait->quit();
}
