/*
 * Configures the list/icon switch from its name. After the base press handling, it asks for its
 * view type on each left press once SetViewName has set that type.
 */
#include "QViewChangeLabel.h"

#include <QMouseEvent>

QViewChangeLabel::QViewChangeLabel(QWidget* parent)
    : QBaseLabel(parent)
{
}

void QViewChangeLabel::SetViewName(const QString& qsName)
{
    SetControlName(qsName);
    const bool bList = qsName == QStringLiteral("列表");
    // Any name other than the list name gets type 2, the icon pictures and the icon tooltip.
    m_nType = bList ? 1 : 2;
    // The three pictures are base, base plus Hover and base plus Press, under the main window's
    // image folder.
    const QString base = QStringLiteral(":/KeldoPCLit/image/mainWindow/") + (bList ? "ListBt" : "IconBt");
    setToolTip(bList ? QStringLiteral("列表模式") : QStringLiteral("图标模式"));
    SetPictures(base + ".png", base + "Hover.png", base + "Press.png");
}

void QViewChangeLabel::mousePressEvent(QMouseEvent* event)
{
    QBaseLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && m_nType != 0)
        emit SigChangeViewType(m_nType);
}
