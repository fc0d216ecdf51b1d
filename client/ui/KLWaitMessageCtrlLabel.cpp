#include "KLWaitMessageCtrlLabel.h"

#include <QDialog>
#include <QMouseEvent>

KLWaitMessageCtrlLabel::KLWaitMessageCtrlLabel(QWidget* parent)
    : KLPictureLabel(parent)
{
}

void KLWaitMessageCtrlLabel::SetControl(const QString& qsName, QDialog* pOwner)
{
    m_name = qsName;
    m_owner = pOwner;
}

void KLWaitMessageCtrlLabel::mousePressEvent(QMouseEvent* event)
{
    KLPictureLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_owner)
        return;
    if (m_name == QStringLiteral("确定"))
        m_owner->accept();
    else if (m_name == QStringLiteral("取消"))
        m_owner->reject();
}
