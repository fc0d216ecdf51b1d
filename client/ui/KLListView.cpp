#include "KLListView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QStandardItemModel>
#include <set>

#include "KLFileView.h"
#include "KLItemViewSupport.h"

KLListView::KLListView(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("KLListView"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setIconSize(QSize(32, 32));
    setGridSize(QSize(80, 80));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names get two lines under the icon before they are cut.
    setWordWrap(true);
    setTextElideMode(Qt::ElideMiddle);
    // After the movement: a static movement switches dragging off.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    viewport()->setAcceptDrops(true);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_fileView)
            m_fileView->OpenItem(this, index.data(KLFileView::IdRole).toString());
    });
}

QStringList KLListView::SelectedIds() const
{
    std::set<QString> ids;
    if (selectionModel()) {
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            ids.insert(index.data(KLFileView::IdRole).toString());
    }
    QStringList out;
    out.reserve(int(ids.size()));
    for (const QString& id : ids)
        out << id;
    return out;
}

bool KLListView::OneSelectedIsFolder() const
{
    if (!selectionModel())
        return false;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.size() == 1 && rows.first().data(KLFileView::FolderRole).toBool();
}

void KLListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_menu)
        m_menu->deleteLater();
    const bool bOnItem = indexAt(event->pos()).isValid();
    const QStringList ids = SelectedIds();
    const bool bShare = ids.size() == 1 && !OneSelectedIsFolder();
    m_menu = NewFolderMenu(this, &KLListView::SLot_MenuShare, bOnItem, bShare);
    m_menu->popup(event->globalPos());
    event->accept();
}

void KLListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (m_fileView)
        m_fileView->ViewSelectionChanged(this);
}

void KLListView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    const QStringList ids = SelectedIds();
    if (ids.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setData(KLItemMimeType(), ids.join(QLatin1Char('\n')).toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QModelIndex current = currentIndex();
    if (current.isValid())
        drag->setPixmap(current.data(Qt::DecorationRole).value<QIcon>().pixmap(iconSize()));
    drag->exec(Qt::MoveAction);
}

void KLListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!KLAcceptItemDrag(event))
        event->ignore();
}

void KLListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!KLAcceptItemDrag(event))
        event->ignore();
}

void KLListView::dropEvent(QDropEvent* event)
{
    if (!KLAcceptItemDrag(event))
        event->ignore();
}

// Creating, deleting and renaming come with the file operations.
void KLListView::Slot_MenuFolderAdd()
{
}

void KLListView::Slot_MenuDel()
{
}

void KLListView::Slot_MenuReName()
{
}

void KLListView::Slot_MenuMove()
{
    if (m_fileView)
        m_fileView->MoveServerFiles();
}

void KLListView::SLot_MenuDown()
{
    if (m_fileView)
        m_fileView->DownLoadFiles();
}

void KLListView::SLot_MenuUpLoad()
{
    if (m_fileView)
        m_fileView->UpLoadFiles();
}

void KLListView::SLot_MenuShare()
{
    if (m_fileView)
        m_fileView->ShareFile();
}
