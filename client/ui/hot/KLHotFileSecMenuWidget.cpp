/*
 * Implements the shared sub-category pop-up: a frameless, always-on-top tool window that never
 * takes focus, with a picture frame holding a grid of sub-category labels. Fill rebuilds the grid
 * from the remote tree cache for one parent id, and the hovering top-level category label then
 * places and shows the pop-up. Enter and leave keep m_bInside, which the category label reads to
 * decide whether to keep it open, and a leave that follows an enter hides it. Hiding resets every
 * label's font weight.
 */
#include "KLHotFileSecMenuWidget.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "KLHotFileCateLabel.h"
#include "RemoteTreeCache.h"

KLHotFileSecMenuWidget* KLHotFileSecMenuWidget::instance()
{
    // Lives until exit, like the application's other process-wide windows.
    static KLHotFileSecMenuWidget* popup = new KLHotFileSecMenuWidget;
    return popup;
}

KLHotFileSecMenuWidget::KLHotFileSecMenuWidget()
    : QWidget(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_frame(new QWidget(this))
    , m_grid(new QGridLayout(m_frame))
{
    setObjectName(QStringLiteral("KLHotFileSecMenuWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The inner frame carries the picture; scoped by name, so the labels stay transparent.
    m_frame->setObjectName(QStringLiteral("SecHotMenuFrame"));
    m_frame->setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#KLHotFileSecMenuWidget, QWidget#SecHotMenuFrame{border-image:url(:/"
                                 "KeldoPCLit/image/mainWindow/SecHotMenuBk.png);border:1px}"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);
    m_grid->setContentsMargins(6, 6, 6, 6);
    m_grid->setSpacing(2);
    resize(100, 200);
}

void KLHotFileSecMenuWidget::Fill(const QString& qsCateId, QKLToolBarWidget* owner)
{
    // Old labels leave the grid and close at once; the event loop frees them later.
    for (KLHotFileCateLabel* label : qAsConst(m_labels)) {
        m_grid->removeWidget(label);
        label->close();
        label->deleteLater();
    }
    m_labels.clear();
    m_cateId = qsCateId;

    QList<CateInfo> subs;
    const CateMap cates = RemoteTreeCache::instance().Categories();
    for (const CateInfo& cate : cates) {
        // A category listed as its own parent is not counted as its own sub-category.
        if (cate.parentId == qsCateId && cate.id != qsCateId)
            subs << cate;
    }
    // Numeric ids in numeric order, so "10" follows "9".
    std::stable_sort(subs.begin(), subs.end(),
        [](const CateInfo& a, const CateInfo& b) { return a.id.toLongLong() < b.id.toLongLong(); });
    for (int n = 0; n < subs.size(); ++n) {
        auto* label = new KLHotFileCateLabel(subs[n].name, subs[n].id, false, owner, m_frame);
        // Fills columns top to bottom, five rows each: index 7 lands at row 2, column 1.
        m_grid->addWidget(label, n % 5, n / 5);
        label->show();
        m_labels << label;
    }
    // Columns round up: 12 sub-categories give (12 + 4) / 5 = 3 columns and a width of 240; none
    // still gives one column and the 100-px minimum.
    const int columns = std::max(1, int((subs.size() + 4) / 5));
    resize(std::max(100, columns * 80), 200);
}

void KLHotFileSecMenuWidget::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    m_bInside = true;
}

void KLHotFileSecMenuWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Only a leave that follows an enter hides the pop-up.
    if (m_bInside)
        hide();
    m_bInside = false;
}

void KLHotFileSecMenuWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    for (KLHotFileCateLabel* label : qAsConst(m_labels))
        label->ResetWeight();
}
