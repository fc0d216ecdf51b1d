/*
 * Builds the catalogue page bar: two arrow labels fixed at the sides and, between them, up to ten
 * numbered labels for the current group of pages. SetPageInfo derives the page count and rebuilds
 * the labels; the arrows step m_nGroup and rebuild; a number press moves the bold mark and asks
 * the file view for that page. Every label reports its left press back to its bar through
 * LabelPressed, which dispatches on the label's role. Layout stretches are recomputed after each
 * rebuild and resize to keep the numbers centred.
 */
#include "KLHotFilePageWidget.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include <algorithm>

#include "KLFileView.h"

namespace {

// Shared by each label and appended to the bar's own sheet, so label text is light blue on a
// transparent background.
QString LabelStyle()
{
    return QStringLiteral(
        "QLabel{color:rgb(158,199,239);background: transparent; border:0px groove gray;padding:2px "
        "4px;border-radius:0px;border-left-width:0px;border-right-width:0px}");
}

} // namespace

KLHotFilePageLabel::KLHotFilePageLabel(
    Role role, int nPage, const QString& qsCateId, KLHotFilePageWidget* owner)
    : QLabel(owner)
    , m_role(role)
    , m_nPage(nPage)
    , m_cateId(qsCateId)
    , m_owner(owner)
{
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(LabelStyle());
    // Numbers are 20-px text cells; arrows are 16-px scaled pictures.
    if (role == PageNumber) {
        setFixedSize(20, 20);
        setText(QString::number(nPage));
    } else {
        setFixedSize(16, 16);
        setScaledContents(true);
        setPixmap(QPixmap(role == PreviousGroup
                ? QStringLiteral(":/KeldoPCLit/image/mainWindow/HotPageBack.png")
                : QStringLiteral(":/KeldoPCLit/image/mainWindow/HotPageFront.png")));
    }
}

void KLHotFilePageLabel::SetBold(bool bBold)
{
    QFont f = font();
    f.setBold(bBold);
    setFont(f);
}

void KLHotFilePageLabel::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a label that has an owner is handled here; anything else falls through
    // to QLabel.
    if (event->button() == Qt::LeftButton && m_owner) {
        event->accept();
        m_owner->LabelPressed(this);
        return;
    }
    QLabel::mousePressEvent(event);
}

KLHotFilePageWidget::KLHotFilePageWidget(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_pages(new QHBoxLayout)
{
    setObjectName(QStringLiteral("KLHotFilePageWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#KLHotFilePageWidget{border-image:url(:/KeldoPCLit/image/mainWindow/"
                                 "HotFilePageBk.png)  }")
        + LabelStyle());
    // The arrows carry page 0 and no category; LabelPressed only looks at their role.
    m_prev = new KLHotFilePageLabel(KLHotFilePageLabel::PreviousGroup, 0, QString(), this);
    m_next = new KLHotFilePageLabel(KLHotFilePageLabel::NextGroup, 0, QString(), this);
    m_layout->setContentsMargins(6, 2, 6, 2);
    m_layout->setSpacing(4);
    m_pages->setSpacing(4);
    // Three cells: arrow on the left, the numbers, arrow on the right.
    auto* left = new QHBoxLayout;
    left->addStretch(1);
    left->addWidget(m_prev);
    auto* right = new QHBoxLayout;
    right->addWidget(m_next);
    right->addStretch(1);
    m_layout->addLayout(left);
    m_layout->addLayout(m_pages);
    m_layout->addLayout(right);
    Restretch();
}

void KLHotFilePageWidget::SetPageInfo(const QString& qsCateId, int nTotal, int nPageSize)
{
    m_cateId = qsCateId;
    m_nTotal = std::max(0, nTotal);
    // At least 1, so the division below never divides by zero.
    m_nPageSize = std::max(1, nPageSize);
    // Ceiling division: 120 files at 50 a page give 2 + 1 = 3 pages; 0 files give 0 pages.
    m_nPageCount = m_nTotal / m_nPageSize + (m_nTotal % m_nPageSize ? 1 : 0);
    BuildLabels();
}

void KLHotFilePageWidget::Clear()
{
    m_nGroup = 0;
    RemoveLabels();
}

void KLHotFilePageWidget::RemoveLabels()
{
    for (KLHotFilePageLabel* label : qAsConst(m_labels)) {
        m_pages->removeWidget(label);
        // Hidden at once because deleteLater frees the label only on a later pass of the event
        // loop.
        label->hide();
        label->deleteLater();
    }
    m_labels.clear();
}

void KLHotFilePageWidget::BuildLabels()
{
    RemoveLabels();
    // Pages left from the group's first page, clamped to 0..10: 25 pages in group 2 give min(10,
    // 25 - 20) = 5 labels, numbered 21 to 25.
    const int shown = std::max(0, std::min(10, m_nPageCount - m_nGroup * 10));
    for (int i = 1; i <= shown; ++i) {
        auto* label
            = new KLHotFilePageLabel(KLHotFilePageLabel::PageNumber, m_nGroup * 10 + i, m_cateId, this);
        // The group's first page starts bold.
        label->SetBold(i == 1);
        m_pages->addWidget(label);
        label->show();
        m_labels << label;
    }
    Restretch();
    update();
}

void KLHotFilePageWidget::Restretch()
{
    // Keeps the numbers centred whatever the bar's width.
    const int n = m_labels.size();
    // At a width of 600 with 10 labels each side gets (600 - 50) / 2 = 275 and the numbers 50, a
    // 275:50:275 ratio; every stretch is kept at 1 or more.
    const int side = std::max(1, (width() - 5 * n) / 2);
    m_layout->setStretch(0, side);
    m_layout->setStretch(1, std::max(1, 5 * n));
    m_layout->setStretch(2, side);
}

void KLHotFilePageWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Restretch();
}

void KLHotFilePageWidget::PreviousGroup()
{
    if (m_nGroup == 0)
        return;
    --m_nGroup;
    BuildLabels();
}

void KLHotFilePageWidget::NextGroup()
{
    // Stops at the last group: with 25 pages, groups 0 to 2 exist, and from group 2 the test 25 <=
    // 30 blocks the step.
    if (m_nPageCount <= (m_nGroup + 1) * 10)
        return;
    ++m_nGroup;
    BuildLabels();
}

void KLHotFilePageWidget::LabelPressed(KLHotFilePageLabel* label)
{
    switch (label->PageRole()) {
    case KLHotFilePageLabel::PreviousGroup:
        PreviousGroup();
        return;
    case KLHotFilePageLabel::NextGroup:
        NextGroup();
        return;
    case KLHotFilePageLabel::PageNumber:
        break;
    }
    // Bold marks the pressed page; every other number of the group is cleared.
    for (KLHotFilePageLabel* other : qAsConst(m_labels))
        other->SetBold(other == label);
    if (m_fileView)
        m_fileView->ShowHotPage(label->CateId(), label->Page());
}
