/*
 * After the base handles a press, a left press accepts or rejects the dialog given to SetControl,
 * depending on the stored control name; any other name or a missing dialog does nothing.
 */
#include "KLWaitMessageCtrlLabel.h"

#include <QDialog>
#include <QMouseEvent>

KLWaitMessageCtrlLabel::KLWaitMessageCtrlLabel(QWidget* parent)
    : QBaseLabel(parent)
{
}

void KLWaitMessageCtrlLabel::SetControl(const QString& qsName, QDialog* pOwner)
{
    SetControlName(qsName);
    m_owner = pOwner;
}

void KLWaitMessageCtrlLabel::mousePressEvent(QMouseEvent* event)
{
    QBaseLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_owner)
        return;
    if (ControlName() == QStringLiteral("确定"))
        m_owner->accept();
    else if (ControlName() == QStringLiteral("取消"))
        m_owner->reject();
}
