/*
 * Swaps the label between three pictures on pointer enter, leave, press and release, and emits
 * SigClicked for a left press that is released inside the label. Every state change goes through
 * Show, which either sets a border-image style sheet or sets a pixmap, depending on the flag given
 * to SetPictures.
 */
#include "KLPictureLabel.h"

#include <QMouseEvent>

KLPictureLabel::KLPictureLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void KLPictureLabel::SetPictures(
    const QString& qsNormal, const QString& qsHover, const QString& qsPressed, bool bBorderImage)
{
    m_normal = qsNormal;
    // Fallback chain: an empty hover picture uses the normal one, and an empty pressed picture
    // uses the hover one, so with only a normal picture all three states show it.
    m_hover = qsHover.isEmpty() ? qsNormal : qsHover;
    m_pressed = qsPressed.isEmpty() ? m_hover : qsPressed;
    m_bBorderImage = bBorderImage;
    ShowNormal();
}

void KLPictureLabel::ShowNormal()
{
    Show(m_normal);
}
void KLPictureLabel::ShowHover()
{
    Show(m_hover);
}
void KLPictureLabel::ShowPressed()
{
    Show(m_pressed);
}

void KLPictureLabel::Show(const QString& qsPicture)
{
    // With the fallbacks above, a picture is empty only when the normal one is, or before
    // SetPictures has run; the label then keeps what it already shows.
    if (qsPicture.isEmpty())
        return;
    if (m_bBorderImage)
        setStyleSheet(QStringLiteral("QLabel{border-image:url(%1)}").arg(qsPicture));
    else
        setPixmap(QPixmap(qsPicture));
}

void KLPictureLabel::enterEvent(QEvent* event)
{
    ShowHover();
    QLabel::enterEvent(event);
}

void KLPictureLabel::leaveEvent(QEvent* event)
{
    ShowNormal();
    QLabel::leaveEvent(event);
}

void KLPictureLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bPressed = true;
        ShowPressed();
    }
    // Presses of every button are accepted, so none reaches the parent; only the left button arms
    // a click.
    event->accept();
}

void KLPictureLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_bPressed;
    m_bPressed = false;
    if (rect().contains(event->pos()))
        ShowHover();
    else
        ShowNormal();
    event->accept();
    // A click needs a left press on this label and a release inside its rect; pos is in the
    // label's own coordinates.
    if (wasPressed && rect().contains(event->pos()))
        emit SigClicked();
}
