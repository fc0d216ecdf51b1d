#include "KLItemViewSupport.h"

#include <QDropEvent>
#include <QMimeData>

bool KLAcceptItemDrag(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(KLItemMimeType()))
        return false;
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

QMenu* NewViewMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setStyleSheet(
        QStringLiteral("border-image:url(:/KeldoPCLit/image/mainWindow/ListViewItemSel.png);border:1px"));
    return menu;
}
