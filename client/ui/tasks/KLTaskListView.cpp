/*
 * Lists one transfer kind, 0 for uploads and anything else for downloads, as a tree whose
 * top-level row 0 is a fixed header carrying a cancel-all label. A timer copies the store's map
 * and reconciles the rows: it adds new names, updates progress, turns failed rows into retry
 * links, and removes rows whose id left the map. KLTaskLinkDelegate paints column 2 as a progress
 * bar and column 3 as a link, and clicks on column 3 run the link's word through QTaskContrlLabel.
 * Rows are indexed by name in m_rowsByName, and subclasses react to new failures through
 * FailureSeen.
 */
#include "KLTaskListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStyleOptionProgressBar>

#include "KLLook.h"
#include "KLTaskViewWidget.h"
#include "QTaskContrlLabel.h"
#include "TaskViewTexts.h"

namespace {

const char* const kHeaderStyle
    = "QHeaderView::section{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,stop:0 white ,stop:1 "
      "#f0f1f4);color: black;padding-left: 4px;height:20px;border: 1px solid rgb(193,193,193);}"
      "QHeaderView::section:checked{background-color: #f0f1f4;}";

// Kind 0 gets an 8 px bar frame radius; every other kind gets 5 px.
QString barStyle(int nKind)
{
    return QStringLiteral(
        "QProgressBar {border: 1px solid grey;border-radius: %1px;text-align: "
        "center;}QProgressBar::chunk {background-color: rgb(115,180,236);border-radius: 5px;}")
        .arg(nKind == 0 ? 8 : 5);
}

const QColor kBlue(0, 85, 255);
const QColor kRed(255, 0, 0);

// Turns a 0 to 1 fraction into a clamped percentage: 0.456 gives 45, 1.2 gives 100 and -0.1 gives
// 0.
int percent(float fProgress)
{
    return qBound(0, int(fProgress * 100.0f), 100);
}

} // namespace

KLTaskLinkDelegate::KLTaskLinkDelegate(const QString& qsBarStyle, QWidget* parent)
    : QStyledItemDelegate(parent)
    , m_bar(new QProgressBar(parent))
{
    m_bar->setObjectName(QStringLiteral("KLTaskRowBar"));
    m_bar->setStyleSheet(qsBarStyle);
    m_bar->setRange(0, 100);
    m_bar->hide();
}

void KLTaskLinkDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only cells that carry the custom role in their column are painted specially: column 2 with
    // ProgressRole and column 3 with WordRole. All other cells use the default painting.
    const QVariant progress = index.column() == 2 ? index.data(KLTaskListView::ProgressRole) : QVariant();
    const QVariant word = index.column() == 3 ? index.data(KLTaskListView::WordRole) : QVariant();
    if (!progress.isValid() && !word.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The item background and selection are drawn first, with text and icon cleared, so the bar or
    // link is painted on top without doubled text.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : m_bar->style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, view);

    painter->save();
    if (progress.isValid()) {
        QStyleOptionProgressBar bar;
        bar.initFrom(m_bar);
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = progress.toInt();
        bar.text = QStringLiteral("%1%").arg(bar.progress);
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state |= QStyle::State_Horizontal;
        m_bar->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, m_bar);
    } else {
        // As the link label's style sheet: bold 9 pt, underlined, blue or red.
        QFont font(QStringLiteral("宋体"));
        font.setPointSize(9);
        font.setWeight(QFont::Bold);
        font.setUnderline(true);
        painter->setFont(font);
        const QVariant colour = index.data(Qt::ForegroundRole);
        // SetLink stores red for retry links and blue for the rest in the foreground role; blue is
        // the fallback when no colour is set.
        painter->setPen(colour.isValid() ? colour.value<QBrush>().color() : kBlue);
        painter->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            index.data(Qt::DisplayRole).toString());
    }
    painter->restore();
}

KLTaskListView::KLTaskListView(int nKind, int nIntervalMs, QWidget* parent)
    : QTreeWidget(parent)
    , m_kind(nKind)
{
    setColumnCount(4);
    setHeaderLabels({ QStringLiteral("文件路径"), QStringLiteral("文件大小"), QStringLiteral("状态"),
        QStringLiteral("操作") });
    header()->setStretchLastSection(false);
    setColumnWidth(0, 500);
    setColumnWidth(1, 80);
    setColumnWidth(2, 100);
    setColumnWidth(3, 70);
    setSortingEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setIconSize(QSize(20, 20));
    setMouseTracking(true);
    header()->setStyleSheet(QLatin1String(kHeaderStyle));
    setStyleSheet(KLScrollBarStyle());
    setItemDelegate(new KLTaskLinkDelegate(barStyle(nKind), this));

    // The header row is always top-level row 0; the refresh, removal and dataChanged code all
    // start at row 1 to keep it.
    m_header = new QTreeWidgetItem;
    m_header->setText(0, QStringLiteral("待处理的任务"));
    m_header->setForeground(0, kBlue);
    addTopLevelItem(m_header);
    m_headerLink = new QTaskContrlLabel(this);
    m_headerLink->setText(TaskViewTexts::CancelAllText());
    m_headerLink->SetAction(TaskViewTexts::CancelAllWord(nKind));
    // The cancel-all label gets a record with only the kind set, so its action is for the whole
    // list rather than a single transfer.
    TransferRecord none;
    none.kind = nKind;
    m_headerLink->SetRecord(none);
    setItemWidget(m_header, 3, m_headerLink);

    connect(&m_timer, &QTimer::timeout, this, &KLTaskListView::FreshShowTask);
    m_timer.start(nIntervalMs);
}

void KLTaskListView::SetOwner(KLTaskViewWidget* pOwner)
{
    m_owner = pOwner;
}

// Icons are cached by resolved path, so each path is loaded only once. Without an owner, every row
// gets the default upload icon.
const QIcon& KLTaskListView::IconFor(const QString& qsName)
{
    const QString path
        = m_owner ? m_owner->IconPathFor(qsName) : QStringLiteral(":/KeldoPCLit/image/upLoading.ico");
    auto it = m_icons.find(path);
    if (it == m_icons.end())
        it = m_icons.insert(path, QIcon(path));
    return it.value();
}

void KLTaskListView::SetLink(QTreeWidgetItem* item, bool bRetry)
{
    item->setText(3, bRetry ? TaskViewTexts::RetryText() : TaskViewTexts::CancelText());
    // WordRole is the link's state. FreshShowTask compares it with the retry word to tell whether
    // a failure is new, and mousePressEvent acts only on cells that carry it.
    item->setData(3, WordRole, bRetry ? TaskViewTexts::RetryWord() : TaskViewTexts::CancelWord(m_kind));
    item->setData(3, StyleRole, bRetry ? TaskViewTexts::RetryLinkStyle() : TaskViewTexts::LinkStyle());
    item->setForeground(3, bRetry ? kRed : kBlue);
}

QTreeWidgetItem* KLTaskListView::MakeRow(const TransferRecord& record)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, record.name);
    item->setIcon(0, IconFor(record.name));
    item->setData(0, IdRole, record.id);
    item->setText(1, TaskViewTexts::SizeText(record.sizeText));
    item->setData(2, ProgressRole, percent(record.progress));
    SetLink(item, false);
    return item;
}

// Drops the name key once its list is empty, so a later record with that name gets a fresh row.
void KLTaskListView::Forget(QTreeWidgetItem* item)
{
    auto it = m_rowsByName.find(item->text(0));
    if (it == m_rowsByName.end())
        return;
    it->removeOne(item);
    if (it->isEmpty())
        m_rowsByName.erase(it);
}

void KLTaskListView::RemoveRows(int nFirst, int nCount)
{
    // One removal for a run of rows; the view relays out once, not per row.
    if (model()->removeRows(nFirst, nCount))
        return;
    // If the model refuses the batch removal, items are taken one at a time from the bottom up, so
    // the indices still to be taken stay valid.
    for (int i = nFirst + nCount - 1; i >= nFirst; --i)
        delete takeTopLevelItem(i);
}

void KLTaskListView::ShowTrayMessage(const QString& qsText)
{
    if (m_owner)
        m_owner->ShowTrayMessage(TaskViewTexts::TrayTitle(), qsText);
}

void KLTaskListView::FreshShowTask()
{
    TransferListStore& store = TransferListStore::instance();
    TransferMap records;
    if (m_kind == 0)
        store.CopyUploads(records);
    else
        store.CopyDownloads(records);
    const int failed = m_kind == 0 ? TransferListStore::UploadFailed : TransferListStore::DownloadFailed;

    QList<QTreeWidgetItem*> added;
    QList<TransferRecord> failures;
    bool changed = false;
    {
        // Rows change in place without a signal each; one repaint follows.
        const QSignalBlocker quiet(model());
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            const TransferRecord& record = it.value();
            // A record whose name already has a row updates that row, or every row under the name,
            // instead of adding one.
            auto rows = m_rowsByName.find(record.name);
            if (rows == m_rowsByName.end()) {
                QTreeWidgetItem* item = MakeRow(record);
                added.append(item);
                m_rowsByName[record.name].append(item);
                continue;
            }
            for (QTreeWidgetItem* item : qAsConst(rows.value())) {
                // A failure is reported and the link switched only when the row's link is not
                // already the retry link, so each failure is reported once until the link is
                // reset.
                if (record.state == failed) {
                    if (item->data(3, WordRole).toString() != TaskViewTexts::RetryWord()) {
                        failures.append(record);
                        SetLink(item, true);
                        changed = true;
                    }
                    if (item->data(2, ProgressRole).toInt() != 0) {
                        item->setData(2, ProgressRole, 0);
                        changed = true;
                    }
                    // A retried transfer starts from 0.
                    if (record.progress != 0.0f) {
                        // The store's progress is reset as well as the row's, so the next refresh
                        // does not show the old percentage again.
                        if (m_kind == 0)
                            store.SetUploadProgress(record.id, 0.0f, QString());
                        else
                            store.SetDownloadProgress(record.id, 0.0f, QString());
                    }
                } else {
                    const int value = percent(record.progress);
                    if (item->data(2, ProgressRole).toInt() != value) {
                        item->setData(2, ProgressRole, value);
                        changed = true;
                    }
                }
            }
        }
    }
    // Row 1 to the last row is the range the blocked setData calls may have touched; nothing is
    // emitted when only the header row exists.
    if (changed && topLevelItemCount() > 1) {
        emit model()->dataChanged(
            model()->index(1, 0), model()->index(topLevelItemCount() - 1, columnCount() - 1));
    }

    if (m_owner)
        m_owner->SetCaption(m_kind, TaskViewTexts::Caption(m_kind, records.size()));

    // Rows whose record is gone, removed run by run from the bottom.
    for (int i = topLevelItemCount() - 1; i >= 1;) {
        if (records.contains(topLevelItem(i)->data(0, IdRole).toString())) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 1 && !records.contains(topLevelItem(i)->data(0, IdRole).toString())) {
            Forget(topLevelItem(i));
            --i;
        }
        RemoveRows(i + 1, last - i);
    }
    // New rows are appended only after the removal pass, which therefore sees just the rows that
    // existed before this refresh.
    if (!added.isEmpty())
        addTopLevelItems(added);

    // The checks may show a notice; the rows are settled first.
    for (const TransferRecord& record : qAsConst(failures))
        FailureSeen(record);
}

// The record is rebuilt from the row, so only its id, name and kind are set.
void KLTaskListView::ClickLink(QTreeWidgetItem* item)
{
    if (!item || item == m_header)
        return;
    const QString word = item->data(3, WordRole).toString();
    TransferRecord record;
    record.id = item->data(0, IdRole).toString();
    record.name = item->text(0);
    record.kind = m_kind;
    // Resetting a retry link to cancel before running it lets a later failure be seen, and
    // reported, again.
    if (word == TaskViewTexts::RetryWord())
        SetLink(item, false);
    QTaskContrlLabel::Run(word, record);
}

void KLTaskListView::mousePressEvent(QMouseEvent* event)
{
    // A left press on a link cell runs the link and is not passed on, so the click does not change
    // the selection.
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && index.column() == 3 && index.data(WordRole).isValid()) {
            ClickLink(itemFromIndex(index));
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void KLTaskListView::mouseMoveEvent(QMouseEvent* event)
{
    // Hover tracking without a pressed button relies on setMouseTracking(true) in the constructor.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && index.column() == 3 && index.data(WordRole).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QTreeWidget::mouseMoveEvent(event);
}
