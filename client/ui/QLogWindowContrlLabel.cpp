#include "QLogWindowContrlLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "CKLLogInDlg.h"
#include "DeployConfig.h"

QLogWindowContrlLabel::QLogWindowContrlLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void QLogWindowContrlLabel::SetControl(const QString& qsName, CKLLogInDlg* pOwner)
{
    m_name = qsName;
    m_owner = pOwner;
    ShowLook(Look::Normal);
}

QUrl QLogWindowContrlLabel::SignUpUrl()
{
    return QUrl(QStringLiteral("http://%1/signup/signup.php?topnav=1")
                    .arg(DeployConfig::instance().microblogWebHost()));
}

QUrl QLogWindowContrlLabel::FindPasswordUrl()
{
    return QUrl(QStringLiteral("http://%1/member/getpwd/getpwd0.php?entry=sso")
                    .arg(DeployConfig::instance().accountWebHost()));
}

void QLogWindowContrlLabel::ShowLook(Look look)
{
    const QString base = QStringLiteral(":/KeldoPCLit/image/log/");
    if (m_name == QStringLiteral("设置")) {
        setPixmap(QPixmap(base
            + (look == Look::Normal       ? "SetBt.png"
                    : look == Look::Hover ? "SetMouseOver.png"
                                          : "SetMousePress.png")));
    } else if (m_name == QStringLiteral("关闭")) {
        setPixmap(QPixmap(base
            + (look == Look::Normal       ? "Close.png"
                    : look == Look::Hover ? "CloseMouseOver.png"
                                          : "PressClose.png")));
    } else if (m_name == QStringLiteral("登录")) {
        // White text on the accent picture.
        setStyleSheet(QStringLiteral("QLabel{border-image:url(%1%2)}QLabel{color:white}")
                          .arg(base,
                              look == Look::Normal      ? "buttonBk.png"
                                  : look == Look::Hover ? "buttonMsOver.png"
                                                        : "buttonPress.png"));
    } else {
        // Links: underline while hovered.
        QFont f = font();
        f.setUnderline(look != Look::Normal);
        setFont(f);
    }
}

void QLogWindowContrlLabel::enterEvent(QEvent* event)
{
    ShowLook(Look::Hover);
    QLabel::enterEvent(event);
}

void QLogWindowContrlLabel::leaveEvent(QEvent* event)
{
    ShowLook(Look::Normal);
    QLabel::leaveEvent(event);
}

void QLogWindowContrlLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    ShowLook(Look::Pressed);
    if (m_name == QStringLiteral("设置")) {
        if (m_owner)
            m_owner->OpenSettings();
        ShowLook(underMouse() ? Look::Hover : Look::Normal);
    } else if (m_name == QStringLiteral("关闭")) {
        if (m_owner) {
            m_owner->reject();
            m_owner->close();
        }
    }
}

void QLogWindowContrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (m_name == QStringLiteral("设置") || m_name == QStringLiteral("关闭"))
        return;
    if (m_name == QStringLiteral("登录")) {
        ShowLook(Look::Normal);
        if (m_owner && m_owner->LogIn() == 0) {
            m_owner->accept();
            m_owner->close();
        }
    } else if (m_name == QStringLiteral("马上注册")) {
        QDesktopServices::openUrl(SignUpUrl());
    } else {
        QDesktopServices::openUrl(FindPasswordUrl());
    }
}
