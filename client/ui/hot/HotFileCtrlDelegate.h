#pragma once

#include <QStyledItemDelegate>

// The item delegate of catalogue rows: rows paint as usual but without the
// focus frame; its editor is a label reading "保存到柯朵".
class HotFileCtrlDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
