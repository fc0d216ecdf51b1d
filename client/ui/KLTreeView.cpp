/*
 * Sets up a QTreeView as a flat, row-selecting list that cannot be edited, and passes the user's
 * actions to the KLFileView given by SetFileView. Double clicks, selection changes, local-file
 * drops, in-place renames and context-menu entries each call into that file view. The menu's
 * content depends on GetViewType. Each row's id is read from KLFileView::IdRole and its folder
 * flag from FolderRole in column 0. Most menu slots call m_fileView without checking it, so
 * SetFileView must come first.
 */
#include "KLTreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStandardItemModel>
#include <set>

#include "KLFileView.h"
#include "KLItemViewSupport.h"

KLTreeView::KLTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("KLTreeView"));
    // Together with the next line, this keeps rows from showing or using expand controls, so the
    // tree behaves as a plain list.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setIconSize(QSize(25, 25));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    // Rows drag out as the icons do; dropped on the views they change nothing.
    setDragEnabled(true);
    setDefaultDropAction(Qt::MoveAction);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    header()->setStretchLastSection(true);
    // siblingAtColumn(0) makes a double click in any column open the same row's item.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_fileView)
            m_fileView->OpenItem(this, index.siblingAtColumn(0).data(KLFileView::IdRole).toString());
    });
}

QStringList KLTreeView::SelectedIds() const
{
    // The set removes duplicate ids and sorts them by QString comparison, so "10" comes before
    // "9".
    std::set<QString> ids;
    if (selectionModel()) {
        for (const QModelIndex& index : selectionModel()->selectedRows(0))
            ids.insert(index.data(KLFileView::IdRole).toString());
    }
    QStringList out;
    out.reserve(int(ids.size()));
    for (const QString& id : ids)
        out << id;
    return out;
}

bool KLTreeView::OneSelectedIsFolder() const
{
    if (!selectionModel())
        return false;
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    return rows.size() == 1 && rows.first().data(KLFileView::FolderRole).toBool();
}

void KLTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_fileView)
        return;
    // m_menu is a QPointer, so a menu that is already gone reads as null here.
    if (m_menu)
        m_menu->deleteLater();
    // Tells a right click on a row apart from one on empty space; only the folder menu uses it.
    const bool bOnItem = indexAt(event->pos()).isValid();
    switch (m_fileView->GetViewType()) {
    case ViewFolderList: {
        const QStringList ids = SelectedIds();
        // Sharing is offered only when exactly one item is selected and it is not a folder.
        const bool bShare = ids.size() == 1 && !OneSelectedIsFolder();
        m_menu = NewFolderMenu(this, &KLTreeView::SLot_ShareFiles, bOnItem, bShare);
        break;
    }
    case ViewHotFiles:
        m_menu = NewViewMenu(this);
        AddViewMenuEntry(m_menu.data(), QStringLiteral("   下载        "), "download.png", this,
            &KLTreeView::SLot_MenuDown);
        AddViewMenuEntry(m_menu.data(), QStringLiteral("   保存到柯朵        "), nullptr, this,
            &KLTreeView::SLot_SaveFileToDisk);
        break;
    case ViewRecycle:
        m_menu = NewViewMenu(this);
        AddViewMenuEntry(m_menu.data(), QStringLiteral("   彻底删除        "), "deletefile.gif", this,
            &KLTreeView::Slot_MenuDeleteRacycleFiles);
        AddViewMenuEntry(m_menu.data(), QStringLiteral("   还原        "), "undo-ltr.png", this,
            &KLTreeView::Slot_MenuReStoreRaclFiles);
        break;
    // Other view types get no menu, and the event is left unaccepted.
    default:
        return;
    }
    m_menu->popup(event->globalPos());
    event->accept();
}

void KLTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The base runs first so the selection model is up to date when the file view reads it.
    QTreeView::selectionChanged(selected, deselected);
    if (m_fileView)
        m_fileView->ViewSelectionChanged(this);
}

void KLTreeView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    // The offered actions are ignored; the drag always carries the selected ids.
    KLStartItemDrag(this, SelectedIds());
}

void KLTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // Item drags from the views are checked first; only when that fails is the drag tested as
    // local files.
    if (!KLAcceptItemDrag(event))
        KLAcceptLocalDrag(event, this, m_fileView);
}

void KLTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!KLAcceptItemDrag(event))
        KLAcceptLocalDrag(event, this, m_fileView);
}

void KLTreeView::dropEvent(QDropEvent* event)
{
    // An item drag is accepted but changes nothing; only accepted local URLs reach the file view.
    if (KLAcceptItemDrag(event) || !KLAcceptLocalDrag(event, this, m_fileView))
        return;
    m_fileView->DropLocalUrls(event->mimeData()->urls(), true);
}

void KLTreeView::SLot_MenuDown()
{
    m_fileView->DownLoadFiles();
}

void KLTreeView::Slot_MenuMove()
{
    m_fileView->MoveServerFiles();
}

void KLTreeView::SLot_MenuUpLoad()
{
    m_fileView->UpLoadFiles();
}

void KLTreeView::SLot_SaveFileToDisk()
{
    // SaveHotFiles runs synchronously, so the notice stays up for exactly as long as the save
    // takes.
    m_fileView->ShowWaitNotice(QStringLiteral("     请稍等..."));
    m_fileView->SaveHotFiles();
    m_fileView->CloseWaitNotice();
}

void KLTreeView::SLot_ShareFiles()
{
    m_fileView->ShareFile();
}

void KLTreeView::Slot_MenuDeleteRacycleFiles()
{
    m_fileView->DeleteRacycleFiles();
}

void KLTreeView::Slot_MenuReStoreRaclFiles()
{
    m_fileView->RestoreRacycleFiles();
}

void KLTreeView::Slot_MenuFolderAdd()
{
    if (m_fileView)
        m_fileView->CreateFolderHere();
}

void KLTreeView::Slot_MenuDel()
{
    if (m_fileView)
        m_fileView->DeleteFiles();
}

void KLTreeView::Slot_MenuReName()
{
    // Renaming always edits column 0 of the current row, whichever column is current.
    const QModelIndex index = currentIndex().siblingAtColumn(0);
    auto* model = qobject_cast<QStandardItemModel*>(this->model());
    QStandardItem* item = model && index.isValid() ? model->itemFromIndex(index) : nullptr;
    // While a rename editor is open, m_renameId is set, so a second rename request is ignored.
    if (!m_fileView || !item || !m_renameId.isEmpty())
        return;
    m_renameId = index.data(KLFileView::IdRole).toString();
    m_oldText = item->text();
    // The item is editable only for the call to edit, so with NoEditTriggers no other gesture can
    // start an editor on it.
    item->setEditable(true);
    edit(index);
    item->setEditable(false);
}

void KLTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    // The id is copied and cleared before FinishRename runs, so the view is free for a new rename
    // by then. Editors opened for any other reason leave the id empty and are skipped.
    // FinishRename is called for every end hint, cancel included, along with the old text.
    const QString id = m_renameId;
    m_renameId.clear();
    if (m_fileView && !id.isEmpty())
        m_fileView->FinishRename(id, m_oldText);
}
