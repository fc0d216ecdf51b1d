/*
 * Base picture label. SetPictures stores three pictures with fallbacks, and the event handlers
 * pick a Look that the virtual ShowLook draws. Subclasses can change how a state is drawn while
 * keeping the press and click tracking done here.
 */
#include "QBaseLabel.h"

#include <QMouseEvent>

QBaseLabel::QBaseLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void QBaseLabel::SetPictures(
    const QString& qsNormal, const QString& qsHover, const QString& qsPressed, bool bBorderImage)
{
    m_normal = qsNormal;
    m_hover = qsHover.isEmpty() ? qsNormal : qsHover;
    m_pressed = qsPressed.isEmpty() ? m_hover : qsPressed;
    m_bBorderImage = bBorderImage;
    ShowLook(Look::Normal);
}

void QBaseLabel::ShowLook(Look look)
{
    // Nested choice: Normal takes m_normal, Hover takes m_hover, and any other Look takes
    // m_pressed.
    const QString& qsPicture = look == Look::Normal ? m_normal : look == Look::Hover ? m_hover : m_pressed;
    if (qsPicture.isEmpty())
        return;
    if (m_bBorderImage)
        setStyleSheet(QStringLiteral("QLabel{border-image:url(%1)}").arg(qsPicture));
    else
        setPixmap(QPixmap(qsPicture));
}

void QBaseLabel::enterEvent(QEvent* event)
{
    // A disabled label keeps its normal picture under the pointer; leaving resets to normal in
    // either case.
    if (isEnabled())
        ShowLook(Look::Hover);
    QLabel::enterEvent(event);
}

void QBaseLabel::leaveEvent(QEvent* event)
{
    ShowLook(Look::Normal);
    QLabel::leaveEvent(event);
}

void QBaseLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The press is accepted even when it is ignored, so it never propagates to the parent; only an
    // enabled left press arms a click.
    if (event->button() == Qt::LeftButton && isEnabled()) {
        m_bPressed = true;
        ShowLook(Look::Pressed);
    }
}

void QBaseLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool bInside = rect().contains(event->pos());
    // Taken before m_bPressed is cleared; the release must land inside the rect after an armed
    // press.
    const bool bClicked = m_bPressed && bInside;
    m_bPressed = false;
    if (isEnabled())
        ShowLook(bInside ? Look::Hover : Look::Normal);
    if (bClicked)
        emit SigClicked();
}
