/*
 * Rows of remote files and folders: each KLFileItem keeps a FileInfo record and an icon, and
 * answers the display, edit, tooltip and custom roles from them. KLFileItemModel keeps two hashes
 * that map ids and names to the column-0 item of each top-level row. The model's own rowsInserted,
 * rowsAboutToBeRemoved and modelAboutToBeReset signals keep these hashes current. An item whose id
 * or name changes calls back into the model through Rekey. An insertion of more than 64 rows drops
 * both hashes and sets m_bIndexed to false, and the next ItemById or ItemByName rebuilds them in a
 * single pass. Top-level cells past column 0 that have no item of their own are answered by the
 * model from that row's file item.
 */
#include "KLFileItemModel.h"

#include "FileViewTexts.h"

namespace {
// QStandardItem keeps its flags under this role.
constexpr int kFlagsRole = Qt::UserRole - 1;
} // namespace

KLFileItem::KLFileItem(FileInfo info, const QIcon& icon)
    : m_info(std::move(info))
    , m_icon(icon)
{
}

void KLFileItem::SetRecord(FileInfo info, const QIcon& icon)
{
    // The old keys are saved before the record is replaced, so Rekey can remove the hash entries
    // under them.
    const QString oldId = m_info.id;
    const QString oldName = m_info.name;
    m_info = std::move(info);
    m_icon = icon;
    Rekey(oldId, oldName);
    emitDataChanged();
}

void KLFileItem::Rekey(const QString& qsOldId, const QString& qsOldName)
{
    // Nothing to re-key when neither key changed, for example when only the length or time was
    // updated.
    if (qsOldId == m_info.id && qsOldName == m_info.name)
        return;
    // An item that is not yet in a model, or that sits in a model of another class, has no hashes
    // to update.
    if (auto* owner = qobject_cast<KLFileItemModel*>(model()))
        owner->Rekey(this, qsOldId, qsOldName);
}

QString KLFileItem::ColumnText(int nColumn) const
{
    switch (nColumn) {
    case 1:
        // Folders show their length text as stored; for files it is formatted by ListSizeText.
        return m_info.isDir ? m_info.length : FileViewTexts::ListSizeText(m_info.length);
    case 2:
        return m_info.isDir ? QStringLiteral("文件夹") : FileViewTexts::FileType(m_info.name);
    case 3:
        return FileViewTexts::TimeText(m_info.ltime);
    default:
        return QString();
    }
}

QVariant KLFileItem::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_info.name;
    case Qt::DecorationRole:
        return m_icon;
    case Qt::ToolTipRole:
        return FileViewTexts::FileToolTip(m_info);
    case KLFileRoles::Id:
        return m_info.id;
    case KLFileRoles::Folder:
        return m_info.isDir;
    case KLFileRoles::Length:
        return m_info.length;
    case kFlagsRole: {
        // Flags stored through setFlags or setEditable win. Without them the item is selectable,
        // enabled and draggable, but not editable.
        const QVariant stored = QStandardItem::data(role);
        if (stored.isValid())
            return stored;
        return int(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    }
    default:
        return QStandardItem::data(role);
    }
}

void KLFileItem::setData(const QVariant& value, int role)
{
    const QString oldId = m_info.id;
    const QString oldName = m_info.name;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        m_info.name = value.toString();
        break;
    case Qt::DecorationRole:
        m_icon = value.value<QIcon>();
        break;
    case KLFileRoles::Id:
        m_info.id = value.toString();
        break;
    case KLFileRoles::Folder:
        m_info.isDir = value.toBool();
        break;
    case KLFileRoles::Length:
        m_info.length = value.toString();
        break;
    default:
        // Other roles are kept in the base item's storage, which reports the change itself; ids
        // and names cannot change here, so no re-keying is needed.
        QStandardItem::setData(value, role);
        return;
    }
    Rekey(oldId, oldName);
    emitDataChanged();
}

QStandardItem* KLFileItem::clone() const
{
    // Only the record and icon are copied; values kept in the base storage, such as stored flags,
    // are not.
    return new KLFileItem(m_info, m_icon);
}

namespace {
// Insertions larger than this leave the hashes to the next look-up.
constexpr int kIndexAtOnce = 64;
} // namespace

KLFileItemModel::KLFileItemModel(QObject* parent)
    : QStandardItemModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex& parent, int first, int last) {
            // Only top-level rows are indexed; rows under another item are ignored on insertion
            // and removal.
            if (!parent.isValid())
                Learn(first, last);
        });
    // Connected to the about-to-be-removed signal so the leaving items can still be read to find
    // their keys.
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
                Forget(first, last);
        });
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_byId.clear();
        m_byName.clear();
        // After a reset the model is empty, so the empty hashes describe it fully.
        m_bIndexed = true;
    });
}

void KLFileItemModel::Learn(int nFirst, int nLast)
{
    // While unindexed, the hashes are left alone; Index() reads every row later anyway.
    if (!m_bIndexed)
        return;
    // For example, appending a folder of 100 files: 100 > 64, so the hashes are dropped instead of
    // filled row by row.
    if (nLast - nFirst + 1 > kIndexAtOnce) {
        m_byId.clear();
        m_byName.clear();
        m_bIndexed = false;
        return;
    }
    for (int row = nFirst; row <= nLast; ++row) {
        if (KLFileItem* item = FileItem(row)) {
            // Duplicate ids or names overwrite each other: the item inserted last wins the key.
            m_byId.insert(item->Record().id, item);
            m_byName.insert(item->Record().name, item);
        }
    }
}

void KLFileItemModel::Forget(int nFirst, int nLast)
{
    if (!m_bIndexed)
        return;
    // Removing every row at once (rows 0 to rowCount−1) simply empties both hashes.
    if (nFirst == 0 && nLast == rowCount() - 1) {
        m_byId.clear();
        m_byName.clear();
        return;
    }
    for (int row = nFirst; row <= nLast; ++row) {
        KLFileItem* item = FileItem(row);
        if (!item)
            continue;
        // A key is removed only if it still points to this item; a duplicate name may map to
        // another row that stays.
        if (m_byId.value(item->Record().id) == item)
            m_byId.remove(item->Record().id);
        if (m_byName.value(item->Record().name) == item)
            m_byName.remove(item->Record().name);
    }
}

void KLFileItemModel::Index() const
{
    if (m_bIndexed)
        return;
    const int rows = rowCount();
    // Both hashes are sized for one entry per row before the full pass.
    m_byId.reserve(rows);
    m_byName.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        if (KLFileItem* item = FileItem(row)) {
            m_byId.insert(item->Record().id, item);
            m_byName.insert(item->Record().name, item);
        }
    }
    m_bIndexed = true;
}

void KLFileItemModel::AppendFileItems(const QList<QStandardItem*>& items)
{
    // One appendRows call raises a single rowsInserted for the batch, so Learn sees the whole
    // range at once; an empty list inserts nothing.
    if (!items.isEmpty())
        invisibleRootItem()->appendRows(items);
}

KLFileItem* KLFileItemModel::ItemById(const QString& qsId) const
{
    Index();
    return m_byId.value(qsId);
}

KLFileItem* KLFileItemModel::ItemByName(const QString& qsName) const
{
    Index();
    return m_byName.value(qsName);
}

bool KLFileItemModel::RemoveById(const QString& qsId)
{
    KLFileItem* item = ItemById(qsId);
    if (!item)
        return false;
    // removeRow raises rowsAboutToBeRemoved, so Forget drops the item from both hashes before it
    // is deleted.
    removeRow(item->row());
    return true;
}

void KLFileItemModel::Rekey(KLFileItem* item, const QString& qsOldId, const QString& qsOldName)
{
    // Unindexed: the coming Index() pass reads the new keys anyway.
    if (!m_bIndexed)
        return;
    if (m_byId.value(qsOldId) == item)
        m_byId.remove(qsOldId);
    if (m_byName.value(qsOldName) == item)
        m_byName.remove(qsOldName);
    m_byId.insert(item->Record().id, item);
    m_byName.insert(item->Record().name, item);
}

KLFileItem* KLFileItemModel::FileItem(int nRow) const
{
    QStandardItem* first = item(nRow, 0);
    // Column 0 must hold an item of KLFileItem's own type; a plain QStandardItem gives null.
    return first && first->type() == KLFileItem::ItemType ? static_cast<KLFileItem*>(first) : nullptr;
}

QVariant KLFileItemModel::data(const QModelIndex& index, int role) const
{
    // This applies to an empty top-level cell past column 0; for example, row 3 column 2 of a row
    // holding "a.txt" shows FileType("a.txt").
    if (index.isValid() && index.column() > 0 && !index.parent().isValid()
        && !item(index.row(), index.column())) {
        const KLFileItem* file = FileItem(index.row());
        if (!file)
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return file->ColumnText(index.column());
        // Roles other than display and edit (icon, tooltip) are empty in these cells.
        return QVariant();
    }
    return QStandardItemModel::data(index, role);
}

Qt::ItemFlags KLFileItemModel::flags(const QModelIndex& index) const
{
    // Such a cell can be selected with its row, but it cannot be edited or dragged.
    if (index.isValid() && index.column() > 0 && !index.parent().isValid()
        && !item(index.row(), index.column()) && FileItem(index.row()))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return QStandardItemModel::flags(index);
}

void KLFileItemModel::RowChanged(int nRow)
{
    // Rows out of range are ignored; otherwise one signal covers columns 0 to the last.
    if (nRow >= 0 && nRow < rowCount())
        emit dataChanged(index(nRow, 0), index(nRow, columnCount() - 1));
}
