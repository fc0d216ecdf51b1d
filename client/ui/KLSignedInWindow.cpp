/*
 * Shows a fixed 420×200 frameless window that names the signed-in account, with a picture title
 * strip, a close button and a default avatar. Every close, including the one from the close
 * button, goes through closeEvent, which accepts it and emits SigQuit. Mouse press, move and
 * release are passed to m_drag, which is built with a rectangle covering the 31-pixel title strip.
 */
#include "KLSignedInWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QScreen>

#include "KLLook.h"
#include "QBaseLabel.h"

KLSignedInWindow::KLSignedInWindow(const QString& qsAccount, QWidget* parent)
    : QWidget(parent)
    , m_account(new QLabel(this))
    , m_drag(this, QRect(0, 0, 380, 31))
{
    // Called before any of the ":/KeldoPCLit" pictures below are set.
    KLInitResources();
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    // With a frameless, translucent window, only what the labels paint is visible, so the
    // border-image pictures make up the whole look.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("柯朵轻版"));
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    // The labels below use absolute geometry inside this size: the 31-pixel top strip plus the
    // 169-pixel body make the 200-pixel height.
    setFixedSize(420, 200);

    auto* top = new QLabel(this);
    top->setGeometry(0, 0, 420, 31);
    top->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(:/KeldoPCLit/image/mainWindow/Top.png);border:1px}"));
    auto* back = new QLabel(this);
    back->setGeometry(0, 31, 420, 169);
    back->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(:/KeldoPCLit/image/MessageDlg/BackGround.png);border:5px}"));
    auto* logo = new QLabel(this);
    logo->setGeometry(8, 6, 18, 18);
    logo->setPixmap(QPixmap(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.ico")));
    auto* title = new QLabel(QStringLiteral("柯朵轻版"), this);
    title->setGeometry(30, 6, 120, 18);
    title->setStyleSheet(QStringLiteral("color:rgb(230,238,246)"));
    auto* close = new QBaseLabel(this);
    close->setGeometry(376, 2, 40, 26);
    close->setToolTip(QStringLiteral("退出"));
    const QString base = QStringLiteral(":/KeldoPCLit/image/mainWindow/");
    close->SetPictures(base + "Close.png", base + "CloseMouseOver.png", base + "ClosePress.png");
    // Connecting to QWidget::close, rather than emitting SigQuit directly, sends the button
    // through closeEvent like any other close.
    connect(close, &QBaseLabel::SigClicked, this, &QWidget::close);

    auto* avatar = new QLabel(this);
    avatar->setGeometry(36, 70, 51, 51);
    avatar->setPixmap(QPixmap(QStringLiteral(":/KeldoPCLit/image/DefaultUserPhoto.png")));
    // m_account is created in the initialiser list before the background labels, so it would stack
    // beneath the body picture that covers it; raise puts it back on top.
    m_account->raise();
    m_account->setGeometry(104, 66, 290, 28);
    m_account->setStyleSheet(QStringLiteral("color:rgb(44,62,90);font-size:16px;font-weight:bold"));
    // AccountText returns this full text, prefix included.
    m_account->setText(QStringLiteral("已登录: %1").arg(qsAccount));
    auto* note = new QLabel(QStringLiteral("文件列表即将在这里显示。"), this);
    note->setGeometry(104, 96, 290, 24);
    note->setStyleSheet(QStringLiteral("color:rgb(104,120,146)"));
    // Moves the window by the difference between the two centres. For example, an available area
    // of 1920×1040 at the origin has its centre at (959,519), and rect() has its centre at
    // (209,99), so the window goes to (750,420).
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

QString KLSignedInWindow::AccountText() const
{
    return m_account->text();
}

void KLSignedInWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit SigQuit();
}

void KLSignedInWindow::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(event);
}

void KLSignedInWindow::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
}

void KLSignedInWindow::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.Release();
}
