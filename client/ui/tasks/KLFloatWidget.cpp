#include "KLFloatWidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "KLMyMainWindow.h"

KLFloatWidget::KLFloatWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_label(new QLabel(QStringLiteral("柯朵轻版"), this))
{
    setObjectName(QStringLiteral("KLFloatWidget"));
    setFixedSize(120, 40);
    setStyleSheet(QStringLiteral("KLFloatWidget{background:rgb(78,126,201)} QLabel{color:rgb(230,238,246)}"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    setToolTip(QStringLiteral("双击显示主界面"));
}

void KLFloatWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (m_main)
        m_main->ShowMainPane();
}
