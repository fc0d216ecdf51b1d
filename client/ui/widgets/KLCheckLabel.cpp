/*
 * A picture check box. SetChecked swaps between the checked and unchecked pictures and sends
 * SigToggled only when the state really changes. A left click on an enabled label toggles it.
 */
#include "KLCheckLabel.h"

#include <QMouseEvent>

KLCheckLabel::KLCheckLabel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    // m_bChecked already starts false, so this only sets the unchecked picture and sends no
    // signal.
    SetChecked(false);
}

void KLCheckLabel::SetChecked(bool bChecked)
{
    const bool changed = bChecked != m_bChecked;
    m_bChecked = bChecked;
    setPixmap(QPixmap(bChecked ? QStringLiteral(":/KeldoPCLit/image/setdlg/Checked.png")
                               : QStringLiteral(":/KeldoPCLit/image/setdlg/UnChecked.png")));
    if (changed)
        emit SigToggled(m_bChecked);
}

void KLCheckLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        SetChecked(!m_bChecked);
    // The press is accepted even when it is ignored (other buttons, or disabled), so it does not
    // reach the parent widget.
    event->accept();
}
