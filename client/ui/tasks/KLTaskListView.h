#pragma once

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVector>

#include "TransferListStore.h"

class KLTaskViewWidget;
class QProgressBar;
class QTaskContrlLabel;

// Paints a row's progress bar (column 2) and its link (column 3) instead of a
// widget per row: ten thousand rows of widgets take seconds to fill and make
// every refresh and scroll slow. The bar takes its look from a hidden
// progress bar carrying the rows' style sheet.
class KLTaskLinkDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    KLTaskLinkDelegate(const QString& qsBarStyle, QWidget* parent);
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QProgressBar* m_bar;
};

// One list of transfers, uploads (kind 0) or downloads (kind 1): a fixed
// header row "待处理的任务" with "取消所有", then one row per transfer record,
// matched by name (two records of one name share a row). FreshShowTask(), on
// the view's own timer, brings the rows in line with a copy of the store.
// Rows are found through a hash from name to rows, and in-place changes
// repaint once per refresh. GUI thread only.
class KLTaskListView : public QTreeWidget {
    Q_OBJECT
public:
    // Item data: the record id (column 0), the bar's value (column 2), the
    // link's action word and style (column 3); the link's text is column 3's.
    static constexpr int IdRole = Qt::WhatsThisRole;
    static constexpr int ProgressRole = Qt::UserRole + 10;
    static constexpr int WordRole = Qt::UserRole + 11;
    static constexpr int StyleRole = Qt::UserRole + 12;

    KLTaskListView(int nKind, int nIntervalMs, QWidget* parent);

    void SetOwner(KLTaskViewWidget* pOwner);
    int Kind() const { return m_kind; }
    QTreeWidgetItem* HeaderRow() const { return m_header; }
    QTaskContrlLabel* HeaderLink() const { return m_headerLink; }
    // The transfer rows, the header row not counted.
    int RowCount() const { return topLevelItemCount() - 1; }
    QTimer* RefreshTimer() { return &m_timer; }
    // Runs the link of a row as a left click on it does.
    void ClickLink(QTreeWidgetItem* item);

public slots:
    void FreshShowTask();

protected:
    // The check run on the first sight of a failed record.
    virtual void FailureSeen(const TransferRecord& record) = 0;
    void ShowTrayMessage(const QString& qsText);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QTreeWidgetItem* MakeRow(const TransferRecord& record);
    void SetLink(QTreeWidgetItem* item, bool bRetry);
    const QIcon& IconFor(const QString& qsName);
    void Forget(QTreeWidgetItem* item);
    void RemoveRows(int nFirst, int nCount);

    int m_kind;
    QTimer m_timer;
    QPointer<KLTaskViewWidget> m_owner;
    QTreeWidgetItem* m_header = nullptr;
    QTaskContrlLabel* m_headerLink = nullptr;
    QHash<QString, QVector<QTreeWidgetItem*>> m_rowsByName;
    QHash<QString, QIcon> m_icons;
};
