#pragma once

#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStringList>

class KLFileView;

// The file view's large-icon view: selection feedback in the status line,
// double click to open, the context menu. Items carry their remote id in
// Qt::UserRole + 1.
class KLListView : public QListView {
    Q_OBJECT
public:
    explicit KLListView(QWidget* parent = nullptr);

    void SetFileView(KLFileView* fileView) { m_fileView = fileView; }
    // Ids of the selected items, ordered by id text.
    QStringList SelectedIds() const;
    // Exactly one item is selected, and it is a folder.
    bool OneSelectedIsFolder() const;
    // The menu of the last right click (null before the first).
    QMenu* ContextMenu() const { return m_menu; }
    // The id of the item being renamed in place; empty when none.

public slots:
    void Slot_MenuFolderAdd();
    void Slot_MenuDel();
    void Slot_MenuReName();
    void Slot_MenuMove();
    void SLot_MenuDown();
    void SLot_MenuUpLoad();
    void SLot_MenuShare();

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
