/*
 * Keeps a horizontal layout that ends in a stretch, and inserts before it either a named set of
 * DragLabel buttons or, for hot files, KLHotFileCateLabel category labels. m_buttons maps each
 * name to its button, and m_order keeps the names from left to right. AddButtons reuses the
 * current buttons when the names match and rebuilds them otherwise. ButtonPressed turns a button's
 * name into a signal through a fixed table. ChooseHotCate marks the matching top-level label and
 * asks for the category to be loaded.
 */
#include "QKLToolBarWidget.h"

#include <QHBoxLayout>
#include <QHash>

#include <algorithm>

#include "DragLabel.h"
#include "KLGuiSupport.h"
#include "KLHotFileCateLabel.h"
#include "KLHotFileSecMenuWidget.h"
#include "RemoteTreeCache.h"

QKLToolBarWidget::QKLToolBarWidget(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("QKLToolBarWidget"));
    setAttribute(Qt::WA_StyledBackground);
    m_layout->setContentsMargins(6, 2, 6, 2);
    m_layout->setSpacing(2);
    // Every later insert uses count() - 1, so new widgets always land before this stretch.
    m_layout->addStretch(1);
}

void QKLToolBarWidget::ClearButtons()
{
    for (DragLabel* button : qAsConst(m_buttons)) {
        m_layout->removeWidget(button);
        button->hide();
        // The button is hidden at once but deleted only when control returns to the event loop.
        button->deleteLater();
    }
    m_buttons.clear();
    m_order.clear();
}

void QKLToolBarWidget::AddButtons(const QStringList& names)
{
    // Category labels are removed whenever any set is shown, including the hot-files set, which
    // builds them again afterwards.
    ClearCateLabels();
    // Both an empty list and an unchanged list count as equal here, so the early return also
    // covers showing the hot-files set twice.
    if (names == m_order) {
        // The same set again: as good as new, without making the buttons anew.
        for (DragLabel* button : qAsConst(m_buttons))
            button->SetButtonEnabled(true);
        return;
    }
    ClearButtons();
    for (const QString& name : names) {
        auto* button = new DragLabel(name, this);
        connect(button, &DragLabel::SigPressed, this, &QKLToolBarWidget::ButtonPressed);
        // Before the closing stretch: buttons line up from the left.
        m_layout->insertWidget(m_layout->count() - 1, button);
        button->show();
        m_buttons.insert(name, button);
        m_order << name;
    }
}

void QKLToolBarWidget::ShowFolderButtons()
{
    AddButtons(
        { QStringLiteral("向前"), QStringLiteral("向后"), QStringLiteral("刷新"), QStringLiteral("上传"),
            QStringLiteral("下载"), QStringLiteral("删除"), QStringLiteral("移动"), QStringLiteral("分享") });
}

void QKLToolBarWidget::ClearCateLabels()
{
    if (m_cateLabels.isEmpty())
        return;
    KLHotFileSecMenuWidget::instance()->hide();
    for (KLHotFileCateLabel* label : qAsConst(m_cateLabels)) {
        m_layout->removeWidget(label);
        label->hide();
        label->deleteLater();
    }
    m_cateLabels.clear();
}

void QKLToolBarWidget::ShowHotFileButtons()
{
    // The empty name list removes any folder or recycle buttons, leaving the bar to the category
    // labels.
    AddButtons({});
    RemoteTreeCache& cache = RemoteTreeCache::instance();
    if (cache.Categories().isEmpty())
        KLGui::RunBlocking([&cache] { return cache.LoadCategories(); });
    QList<CateInfo> tops;
    const CateMap cates = cache.Categories();
    for (const CateInfo& cate : cates) {
        // Id "0" is left out because the prepended "全部" entry uses that id.
        if (cate.parentId == QStringLiteral("0") && cate.id != QStringLiteral("0"))
            tops << cate;
    }
    // Numeric ids in numeric order, so "10" follows "9".
    std::stable_sort(tops.begin(), tops.end(),
        [](const CateInfo& a, const CateInfo& b) { return a.id.toLongLong() < b.id.toLongLong(); });
    // Added after sorting, so "全部" is always the leftmost label and, with id "0", the only one
    // selected at first.
    tops.prepend(CateInfo { QStringLiteral("0"), QString(), QStringLiteral("全部") });
    for (const CateInfo& cate : qAsConst(tops)) {
        auto* label = new KLHotFileCateLabel(cate.name, cate.id, true, this, this);
        label->setFixedSize(64, 28);
        label->SetSelected(cate.id == QStringLiteral("0"));
        m_layout->insertWidget(m_layout->count() - 1, label);
        label->show();
        m_cateLabels << label;
    }
}

void QKLToolBarWidget::ChooseHotCate(const QString& qsCateId)
{
    // A sub-category marks its top-level category.
    QString top = qsCateId;
    const CateMap cates = RemoteTreeCache::instance().Categories();
    const auto it = cates.constFind(qsCateId);
    // For example, category "12" with parent "3" selects label "3". A top-level or unknown id
    // selects its own id. The signal still carries the original id.
    if (it != cates.constEnd() && !it->parentId.isEmpty() && it->parentId != QStringLiteral("0"))
        top = it->parentId;
    for (KLHotFileCateLabel* label : qAsConst(m_cateLabels))
        label->SetSelected(label->CateId() == top);
    emit SignalLoadHotFileWithCate(qsCateId);
}

void QKLToolBarWidget::ShowRecycleButtons()
{
    AddButtons({ QStringLiteral("还原"), QStringLiteral("清空回收站") });
}

void QKLToolBarWidget::SetButtonEnabled(const QString& qsName, bool bEnabled)
{
    if (DragLabel* button = m_buttons.value(qsName))
        button->SetButtonEnabled(bEnabled);
}

void QKLToolBarWidget::ButtonPressed(const QString& qsName)
{
    using Signal = void (QKLToolBarWidget::*)();
    // Built once. For a name that is not in the table, value() returns a null pointer and nothing
    // is emitted.
    static const QHash<QString, Signal> table {
        { QStringLiteral("向前"), &QKLToolBarWidget::SignalPre },
        { QStringLiteral("向后"), &QKLToolBarWidget::SignalBack },
        { QStringLiteral("刷新"), &QKLToolBarWidget::SignalFreshAll },
        { QStringLiteral("上传"), &QKLToolBarWidget::SignalUpLoadFiles },
        { QStringLiteral("下载"), &QKLToolBarWidget::SignalDownLoadSelFiles },
        { QStringLiteral("删除"), &QKLToolBarWidget::DeleteCurlSelFile },
        { QStringLiteral("移动"), &QKLToolBarWidget::SignalMoveFiles },
        { QStringLiteral("分享"), &QKLToolBarWidget::SignalShare },
        { QStringLiteral("保存到柯朵"), &QKLToolBarWidget::SignalSaveToKeldo },
        { QStringLiteral("还原"), &QKLToolBarWidget::SignalReStoreRaclFiles },
        { QStringLiteral("清空回收站"), &QKLToolBarWidget::SignalClearAllRacycleFiles },
    };
    if (const Signal signal = table.value(qsName))
        emit(this->*signal)();
}
