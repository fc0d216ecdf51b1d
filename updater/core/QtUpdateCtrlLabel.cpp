#include "QtUpdateCtrlLabel.h"

#include <QMouseEvent>

#include "KLUpdateDlg.h"

QtUpdateCtrlLabel::QtUpdateCtrlLabel(QWidget* parent)
    : QLabel(parent)
{
    setStyleSheet(QStringLiteral("QLabel{border-image:url(:/KeldoLitUpdater/image/LitBt.png)};border:1px"));
    setCursor(Qt::PointingHandCursor);
}

void QtUpdateCtrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the button before release is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_dialog)
        m_dialog->RunAction(m_action);
    QLabel::mouseReleaseEvent(event);
}
