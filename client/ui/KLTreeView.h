#pragma once

#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTreeView>

class KLFileView;

// The file view's detail list, used for folders, the recycle bin and the
// hot files: selection feedback in the status line, double click to open,
// the context menu of the shown kind. Rows carry their remote id in
// Qt::UserRole + 1 of column 0.
class KLTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit KLTreeView(QWidget* parent = nullptr);

    void SetFileView(KLFileView* fileView) { m_fileView = fileView; }
    // Ids of the selected rows, ordered by id text.
    QStringList SelectedIds() const;
    // Exactly one item is selected, and it is a folder.
    bool OneSelectedIsFolder() const;
    QMenu* ContextMenu() const { return m_menu; }
    // The id of the item being renamed in place; empty when none.

public slots:
    void SLot_MenuDown();
    void Slot_MenuDel();
    void Slot_MenuReName();
    void Slot_MenuMove();
    void SLot_MenuUpLoad();
    void Slot_MenuFolderAdd();
    void SLot_SaveFileToDisk();
    void SLot_ShareFiles();
    void Slot_MenuDeleteRacycleFiles();
    void Slot_MenuReStoreRaclFiles();

protected slots:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    KLFileView* m_fileView = nullptr;
    QPointer<QMenu> m_menu;
    QString m_renameId;
    QString m_oldText;
};
