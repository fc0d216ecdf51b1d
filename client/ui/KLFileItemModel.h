#pragma once

#include <QHash>
#include <QIcon>
#include <QStandardItem>
#include <QStandardItemModel>

#include "FileInfo.h"

// Row roles of the file view's models: the remote id, whether the row is a
// folder, and its length text.
namespace KLFileRoles {
constexpr int Id = Qt::UserRole + 1;
constexpr int Folder = Qt::UserRole + 2;
constexpr int Length = Qt::UserRole + 3;
} // namespace KLFileRoles

// The item of one remote folder or file (column 0 of a row): it keeps the
// record and answers its texts, icon, tooltip and roles from it. The tooltip
// and the other columns' texts are made when a view asks for them, so a
// folder of many files fills without formatting a single date.
class KLFileItemModel;

class KLFileItem : public QStandardItem {
public:
    static constexpr int ItemType = QStandardItem::UserType + 1;

    KLFileItem(FileInfo info, const QIcon& icon);

    const FileInfo& Record() const { return m_info; }
    // Replaces the record (and icon); the caller tells the model the row changed.
    void SetRecord(FileInfo info, const QIcon& icon);
    // The text of a detail column: 1 size, 2 type, 3 time.
    QString ColumnText(int nColumn) const;

    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return ItemType; }
    QStandardItem* clone() const override;

private:
    // Keeps the model's look-ups in step with a new id or name.
    void Rekey(const QString& qsOldId, const QString& qsOldName);

    FileInfo m_info;
    QIcon m_icon;
};

// A standard item model whose rows may hold only their KLFileItem: the
// empty cells beside it show that item's column texts and share its
// selectability. Cells that hold items of their own show those. It finds
// its file items by id and by name through hashes that follow every
// insertion and removal; after a large insertion (a folder filled at once)
// they are rebuilt at the first look-up instead, so filling stays one pass.
class KLFileItemModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit KLFileItemModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The file item of a top-level row, or null.
    KLFileItem* FileItem(int nRow) const;
    // Tells the views that the whole row changed.
    void RowChanged(int nRow);

    // Appends one row per item with a single insertion.
    void AppendFileItems(const QList<QStandardItem*>& items);
    KLFileItem* ItemById(const QString& qsId) const;
    KLFileItem* ItemByName(const QString& qsName) const;
    // Removes the id's row; false when it is not shown.
    bool RemoveById(const QString& qsId);
    // Called by an item whose id or name changed.
    void Rekey(KLFileItem* item, const QString& qsOldId, const QString& qsOldName);

private:
    void Index() const;
    void Forget(int nFirst, int nLast);
    void Learn(int nFirst, int nLast);

    mutable QHash<QString, KLFileItem*> m_byId;
    mutable QHash<QString, KLFileItem*> m_byName;
    mutable bool m_bIndexed = true;
};
