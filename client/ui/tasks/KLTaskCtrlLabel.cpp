/*
 * A clickable label that carries a word: a left-button release asks the owning panel to switch to
 * the view named by that word. While inactive, it swaps its border-image as the pointer enters and
 * leaves.
 */
#include "KLTaskCtrlLabel.h"

#include <QMouseEvent>

#include "KLTaskViewWidget.h"

KLTaskCtrlLabel::KLTaskCtrlLabel(const QString& qsWord, KLTaskViewWidget* pPanel)
    : QLabel(qsWord, pPanel)
    , m_word(qsWord)
    , m_panel(pPanel)
{
}

void KLTaskCtrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // The panel is held in a QPointer, so a release after the panel is destroyed switches nothing.
    if (event->button() == Qt::LeftButton && m_panel)
        m_panel->SwitchTaskView(m_word);
}

void KLTaskCtrlLabel::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    if (!m_bActive)
        setStyleSheet(
            QStringLiteral("QLabel{border-image:url(:/KeldoPCLit/image/mainWindow/UpDownBtMouseHover.png)}"));
}

void KLTaskCtrlLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (!m_bActive)
        setStyleSheet(QStringLiteral("QLabel{border-image:url(:/KeldoPCLit/image/mainWindow/UpDownBt.png)}"));
}
