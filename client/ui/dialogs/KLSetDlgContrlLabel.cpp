#include "KLSetDlgContrlLabel.h"

#include <QEvent>
#include <QMouseEvent>

#include "KLUserSetDlg.h"

KLSetDlgContrlLabel::KLSetDlgContrlLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void KLSetDlgContrlLabel::SetControl(const QString& qsName, KLUserSetDlg* pDlg)
{
    m_name = qsName;
    m_dlg = pDlg;
    ShowLook(Look::Normal);
}

void KLSetDlgContrlLabel::ShowLook(Look look)
{
    const QString base = QStringLiteral(":/KeldoPCLit/image/setdlg/");
    if (IsClose()) {
        setPixmap(QPixmap(base
            + (look == Look::Normal       ? "Close.png"
                    : look == Look::Hover ? "CloseOver.png"
                                          : "ClosePress.png")));
        return;
    }
    QString picture = look == Look::Normal ? QStringLiteral("LitBt.png")
        : look == Look::Hover              ? QStringLiteral("LibBtOver.png")
                                           : QStringLiteral("LitBtPress.png");
    QString ink = QStringLiteral("rgb(44,62,90)");
    if (!isEnabled()) {
        picture = QStringLiteral("LitBtUnable.png");
        ink = QStringLiteral("rgb(168,174,184)");
    }
    setStyleSheet(QStringLiteral("QLabel{border-image:url(%1%2);color:%3}").arg(base, picture, ink));
}

void KLSetDlgContrlLabel::enterEvent(QEvent* event)
{
    if (isEnabled())
        ShowLook(Look::Hover);
    QLabel::enterEvent(event);
}

void KLSetDlgContrlLabel::leaveEvent(QEvent* event)
{
    ShowLook(Look::Normal);
    QLabel::leaveEvent(event);
}

void KLSetDlgContrlLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !m_name.isEmpty())
        ShowLook(Look::Normal);
    QLabel::changeEvent(event);
}

void KLSetDlgContrlLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    ShowLook(Look::Pressed);
    if (!m_dlg)
        return;
    if (m_name == QStringLiteral("确定"))
        m_dlg->SlotOk();
    else if (m_name == QStringLiteral("取消"))
        m_dlg->SlotCancel();
    else if (m_name == QStringLiteral("应用"))
        m_dlg->SlotApply();
    else if (IsClose())
        m_dlg->close();
}

void KLSetDlgContrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (isEnabled())
        ShowLook(rect().contains(event->pos()) ? Look::Hover : Look::Normal);
}
