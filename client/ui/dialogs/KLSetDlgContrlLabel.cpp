/*
 * Builds the settings dialog's buttons, whose look and press action both follow the control name.
 * "关闭" uses the base class's three-picture look; every other name draws through a border-image
 * style sheet chosen by look and enabled state. An enabled change redraws the normal look, and a
 * left press on an enabled button calls the matching dialog slot.
 */
#include "KLSetDlgContrlLabel.h"

#include <QEvent>
#include <QMouseEvent>

#include "KLUserSetDlg.h"

namespace {
const QString kSetDlgPictures = QStringLiteral(":/KeldoPCLit/image/setdlg/");
}

KLSetDlgContrlLabel::KLSetDlgContrlLabel(QWidget* parent)
    : QBaseLabel(parent)
{
}

void KLSetDlgContrlLabel::SetControl(const QString& qsName, KLUserSetDlg* pDlg)
{
    SetControlName(qsName);
    m_dlg = pDlg;
    // SetControl must come first: IsClose, ShowLook and the press dispatch all read the name it
    // sets.
    if (IsClose())
        SetPictures(kSetDlgPictures + "Close.png", kSetDlgPictures + "CloseOver.png",
            kSetDlgPictures + "ClosePress.png");
    else
        ShowLook(Look::Normal);
}

void KLSetDlgContrlLabel::ShowLook(Look look)
{
    if (IsClose()) {
        QBaseLabel::ShowLook(look);
        return;
    }
    // Normal gives LitBt.png, Hover gives LibBtOver.png, and any other look gives LitBtPress.png.
    QString picture = look == Look::Normal ? QStringLiteral("LitBt.png")
        : look == Look::Hover              ? QStringLiteral("LibBtOver.png")
                                           : QStringLiteral("LitBtPress.png");
    QString ink = QStringLiteral("rgb(44,62,90)");
    // The disabled state overrides the requested look, so a hover or press on a disabled button
    // still shows the greyed picture and grey ink.
    if (!isEnabled()) {
        picture = QStringLiteral("LitBtUnable.png");
        ink = QStringLiteral("rgb(168,174,184)");
    }
    setStyleSheet(
        QStringLiteral("QLabel{border-image:url(%1%2);color:%3}").arg(kSetDlgPictures, picture, ink));
}

void KLSetDlgContrlLabel::changeEvent(QEvent* event)
{
    // An unnamed label is skipped, because before SetControl there is no look to draw; afterwards,
    // enabling or disabling swaps between the normal and greyed pictures.
    if (event->type() == QEvent::EnabledChange && !ControlName().isEmpty())
        ShowLook(Look::Normal);
    QBaseLabel::changeEvent(event);
}

void KLSetDlgContrlLabel::mousePressEvent(QMouseEvent* event)
{
    QBaseLabel::mousePressEvent(event);
    // A disabled button, a right press, or a label without a dialog still gets the base handling
    // but triggers nothing.
    if (event->button() != Qt::LeftButton || !isEnabled() || !m_dlg)
        return;
    if (ControlName() == QStringLiteral("确定"))
        m_dlg->SlotOk();
    else if (ControlName() == QStringLiteral("取消"))
        m_dlg->SlotCancel();
    else if (ControlName() == QStringLiteral("应用"))
        m_dlg->SlotApply();
    else if (IsClose())
        m_dlg->close();
}
