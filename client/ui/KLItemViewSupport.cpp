/*
 * Helpers item views share for drag and drop and menus. KLStartItemDrag packs item ids one per
 * line under KLItemMimeType, KLAcceptItemDrag accepts only that format as a move, and
 * KLAcceptLocalDrag takes uri-list drops from elsewhere when the file view agrees.
 */
#include "KLItemViewSupport.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

#include "KLFileView.h"

bool KLAcceptItemDrag(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(KLItemMimeType()))
        return false;
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

bool KLAcceptLocalDrag(QDropEvent* event, QAbstractItemView* view, KLFileView* fileView)
{
    const QMimeData* data = event->mimeData();
    // Drops from the view itself are refused, so dragging within one view never counts as a local
    // upload.
    if (!fileView || !data || !data->hasFormat(QStringLiteral("text/uri-list")) || event->source() == view
        || !fileView->AcceptsLocalDrop(view)) {
        event->ignore();
        return false;
    }
    event->acceptProposedAction();
    return true;
}

void KLStartItemDrag(QAbstractItemView* view, const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    auto* data = new QMimeData;
    // The ids are joined with newlines, so an id must not contain one.
    data->setData(KLItemMimeType(), ids.join(QLatin1Char('\n')).toUtf8());
    auto* drag = new QDrag(view);
    drag->setMimeData(data);
    // The current row's first-column icon becomes the drag image when there is a current row.
    const QModelIndex current = view->currentIndex();
    if (current.isValid())
        drag->setPixmap(
            current.siblingAtColumn(0).data(Qt::DecorationRole).value<QIcon>().pixmap(view->iconSize()));
    drag->exec(Qt::MoveAction);
}

QMenu* NewViewMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setStyleSheet(
        QStringLiteral("border-image:url(:/KeldoPCLit/image/mainWindow/ListViewItemSel.png);border:1px"));
    return menu;
}
