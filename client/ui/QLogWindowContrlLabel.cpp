/*
 * A QBaseLabel for the sign-in dialog whose behaviour depends on its control name. "设置" and "关闭"
 * are picture title buttons that act on the press. "登录" shows white text on a picture and signs in
 * on release. Every other name is a link, underlined while hovered or pressed, that opens a
 * sign-up or password page in the browser. The page hosts come from DeployConfig.
 */
#include "QLogWindowContrlLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "CKLLogInDlg.h"
#include "DeployConfig.h"

namespace {
const QString kLogPictures = QStringLiteral(":/KeldoPCLit/image/log/");
}

QLogWindowContrlLabel::QLogWindowContrlLabel(QWidget* parent)
    : QBaseLabel(parent)
{
}

void QLogWindowContrlLabel::SetControl(const QString& qsName, CKLLogInDlg* pOwner)
{
    SetControlName(qsName);
    m_owner = pOwner;
    // Only the two title buttons get pictures here; any other name takes its normal look at once.
    if (qsName == QStringLiteral("设置"))
        SetPictures(kLogPictures + "SetBt.png", kLogPictures + "SetMouseOver.png",
            kLogPictures + "SetMousePress.png");
    else if (qsName == QStringLiteral("关闭"))
        SetPictures(
            kLogPictures + "Close.png", kLogPictures + "CloseMouseOver.png", kLogPictures + "PressClose.png");
    else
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

bool QLogWindowContrlLabel::IsTitleButton() const
{
    return ControlName() == QStringLiteral("设置") || ControlName() == QStringLiteral("关闭");
}

void QLogWindowContrlLabel::ShowLook(Look look)
{
    if (IsTitleButton()) {
        // The title buttons use the base class's handling of their three pictures.
        QBaseLabel::ShowLook(look);
    } else if (ControlName() == QStringLiteral("登录")) {
        // White text on the accent picture.
        setStyleSheet(QStringLiteral("QLabel{border-image:url(%1%2)}QLabel{color:white}")
                          .arg(kLogPictures,
                              look == Look::Normal      ? "buttonBk.png"
                                  : look == Look::Hover ? "buttonMsOver.png"
                                                        : "buttonPress.png"));
    } else {
        QFont f = font();
        // Both the hover and the press looks underline the text.
        f.setUnderline(look != Look::Normal);
        setFont(f);
    }
}

void QLogWindowContrlLabel::mousePressEvent(QMouseEvent* event)
{
    QBaseLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (ControlName() == QStringLiteral("设置")) {
        if (m_owner)
            m_owner->OpenSettings();
        // Back from the modal settings dialog: show where the pointer is now.
        ShowLook(underMouse() ? Look::Hover : Look::Normal);
    } else if (ControlName() == QStringLiteral("关闭")) {
        if (m_owner) {
            // The dialog is rejected first so its result is set before it closes.
            m_owner->reject();
            m_owner->close();
        }
    }
}

void QLogWindowContrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Not the base's click: the title buttons acted on the press and keep
    // their picture, the others act on any release.
    event->accept();
    if (IsTitleButton())
        return;
    if (ControlName() == QStringLiteral("登录")) {
        ShowLook(Look::Normal);
        // Only a LogIn result of 0 accepts and closes the dialog; any other value leaves it open.
        if (m_owner && m_owner->LogIn() == 0) {
            m_owner->accept();
            m_owner->close();
        }
    } else if (ControlName() == QStringLiteral("马上注册")) {
        QDesktopServices::openUrl(SignUpUrl());
    } else {
        QDesktopServices::openUrl(FindPasswordUrl());
    }
}
