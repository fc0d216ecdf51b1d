/*
 * Draws catalogue rows with the stock styled-item painting, less the focus frame, and hands the
 * view a fresh static label whenever a cell is edited.
 */
#include "HotFileCtrlDelegate.h"

#include <QLabel>

void HotFileCtrlDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain(option);
    // Only the focus bit is cleared, so selection and hover states still paint.
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
}

QWidget* HotFileCtrlDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new QLabel(QStringLiteral("保存到柯朵"), parent);
}
