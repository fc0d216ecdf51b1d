/*
 * Gives the file view a wrapping icon grid whose selection, double clicks, drags, drops and
 * context-menu commands are all handed to the attached KLFileView, and does nothing where none is
 * attached. Item ids are read from KLFileView::IdRole. The context menu is rebuilt on each right
 * click from the current selection. Renaming edits the item in place: Slot_MenuReName records the
 * item's id and old text, and closeEditor gives both to the file view once editing ends.
 */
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
    // An 80 by 80 grid around 32-pixel icons leaves room under each icon for the wrapped name.
    setGridSize(QSize(80, 80));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names get two lines under the icon before they are cut.
    setWordWrap(true);
    // Middle eliding keeps both the start of a long name and its extension visible.
    setTextElideMode(Qt::ElideMiddle);
    // After the movement: a static movement switches dragging off.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    viewport()->setAcceptDrops(true);
    // A double click opens the item by its id through the file view, and does nothing when no file
    // view is set.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_fileView)
            m_fileView->OpenItem(this, index.data(KLFileView::IdRole).toString());
    });
}

QStringList KLListView::SelectedIds() const
{
    // The set drops an id selected more than once, for example through several columns of one row,
    // and returns the ids sorted.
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
    // Counts selected indexes, not distinct ids, so this holds only when exactly one index is
    // selected.
    return rows.size() == 1 && rows.first().data(KLFileView::FolderRole).toBool();
}

void KLListView::contextMenuEvent(QContextMenuEvent* event)
{
    // m_menu is a QPointer, so it becomes null once the old menu is deleted; popup() does not
    // block, so each menu lives until the next right click.
    if (m_menu)
        m_menu->deleteLater();
    const bool bOnItem = indexAt(event->pos()).isValid();
    const QStringList ids = SelectedIds();
    // Sharing is offered for one selected file only. For example, one folder selected gives bShare
    // false, and a right click on empty space leaves only the new-folder and upload entries
    // enabled.
    const bool bShare = ids.size() == 1 && !OneSelectedIsFolder();
    m_menu = NewFolderMenu(this, &KLListView::SLot_MenuShare, bOnItem, bShare);
    m_menu->popup(event->globalPos());
    event->accept();
}

void KLListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The base class runs first so the selection model is already updated when the file view reads
    // it.
    QListView::selectionChanged(selected, deselected);
    if (m_fileView)
        m_fileView->ViewSelectionChanged(this);
}

void KLListView::startDrag(Qt::DropActions supportedActions)
{
    // The drag always moves, whatever actions Qt offers.
    Q_UNUSED(supportedActions);
    KLStartItemDrag(this, SelectedIds());
}

void KLListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!KLAcceptItemDrag(event))
        KLAcceptLocalDrag(event, this, m_fileView);
}

void KLListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!KLAcceptItemDrag(event))
        KLAcceptLocalDrag(event, this, m_fileView);
}

void KLListView::dropEvent(QDropEvent* event)
{
    // The view's own items are accepted and ignored. Only a drop the file view takes goes on to
    // DropLocalUrls.
    if (KLAcceptItemDrag(event) || !KLAcceptLocalDrag(event, this, m_fileView))
        return;
    m_fileView->DropLocalUrls(event->mimeData()->urls(), false);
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

void KLListView::Slot_MenuFolderAdd()
{
    if (m_fileView)
        m_fileView->CreateFolderHere();
}

void KLListView::Slot_MenuDel()
{
    if (m_fileView)
        m_fileView->DeleteFiles();
}

void KLListView::Slot_MenuReName()
{
    const QModelIndex index = currentIndex().siblingAtColumn(0);
    auto* model = qobject_cast<QStandardItemModel*>(this->model());
    QStandardItem* item = model && index.isValid() ? model->itemFromIndex(index) : nullptr;
    // Only one in-place rename at a time: a second request while m_renameId is set does nothing.
    if (!m_fileView || !item || !m_renameId.isEmpty())
        return;
    m_renameId = index.data(KLFileView::IdRole).toString();
    m_oldText = item->text();
    // The item is editable only while edit() opens the editor, so the no-edit triggers stay in
    // force otherwise.
    item->setEditable(true);
    edit(index);
    item->setEditable(false);
}

void KLListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QListView::closeEditor(editor, hint);
    // The id is cleared before FinishRename runs, so a rename can start again and a repeated close
    // does not finish twice.
    const QString id = m_renameId;
    m_renameId.clear();
    if (m_fileView && !id.isEmpty())
        m_fileView->FinishRename(id, m_oldText);
}
