/*
 * Drives a category label's look and its tie to the shared sub-category pop-up. Top-level labels
 * swap picture style sheets on hover, fill and place the pop-up under themselves, and on leave
 * hide it unless the cursor is heading into it. Sub-category labels only turn bold while hovered
 * or selected. A left press hides the pop-up and passes the category id to the owning toolbar.
 * m_bHover records that this label opened the pop-up, so only that label's own leave runs the
 * close check.
 */
#include "KLHotFileCateLabel.h"

#include <QCursor>
#include <QFont>
#include <QMouseEvent>

#include "KLHotFileSecMenuWidget.h"
#include "QKLToolBarWidget.h"

namespace {

// The all-files category id: it gets its own pictures and returns from enterEvent before any
// pop-up is filled or shown.
const QString kAll = QStringLiteral("0");

// Transparent, borderless tail appended to every sheet, so the picture styles only add the border
// image on top of it.
QString Tail()
{
    return QStringLiteral("QLabel{background: transparent; border:0px groove gray;padding:2px "
                          "4px;border-radius:0px;border-left-width:0px;border-right-width:0px}");
}

QString ImageStyle(const QString& qsImage)
{
    return QStringLiteral("QLabel{border-image:url(:/KeldoPCLit/image/mainWindow/%1)}").arg(qsImage) + Tail();
}

} // namespace

KLHotFileCateLabel::KLHotFileCateLabel(
    const QString& qsName, const QString& qsCateId, bool bTopLevel, QKLToolBarWidget* owner, QWidget* parent)
    : QLabel(qsName, parent)
    , m_cateId(qsCateId)
    , m_bTopLevel(bTopLevel)
    , m_owner(owner)
{
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(NormalStyle());
}

QString KLHotFileCateLabel::NormalStyle() const
{
    // Sub-category labels in the pop-up get no picture, only the tail.
    if (!m_bTopLevel)
        return Tail();
    return ImageStyle(
        m_cateId == kAll ? QStringLiteral("AllHotFiles.png") : QStringLiteral("HotFileToolLabelBK.png"));
}

void KLHotFileCateLabel::SetSelected(bool bSelected)
{
    m_bSelected = bSelected;
    ApplyWeight(bSelected);
}

void KLHotFileCateLabel::ResetWeight()
{
    ApplyWeight(m_bSelected);
}

void KLHotFileCateLabel::ApplyWeight(bool bBold)
{
    // Starts from the current font, so only size and weight change.
    QFont f = font();
    f.setPointSize(9);
    f.setWeight(bBold ? QFont::Bold : QFont::Normal);
    setFont(f);
}

void KLHotFileCateLabel::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    if (!m_bTopLevel) {
        ApplyWeight(true);
        return;
    }
    update();
    if (m_cateId == kAll) {
        setStyleSheet(ImageStyle(QStringLiteral("AllHotFileHover.png")));
        return;
    }
    setStyleSheet(ImageStyle(QStringLiteral("HotFileToolLabelHover.png")));
    KLHotFileSecMenuWidget* popup = KLHotFileSecMenuWidget::instance();
    popup->Fill(m_cateId, m_owner);
    // Offset (3, 30) from the label's top-left in screen coordinates.
    popup->move(mapToGlobal(QPoint(0, 0)) + QPoint(3, 30));
    popup->show();
    popup->raise();
    m_bHover = true;
}

void KLHotFileCateLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (!m_bTopLevel) {
        ApplyWeight(m_bSelected);
        return;
    }
    setStyleSheet(NormalStyle());
    if (!m_bHover)
        return;
    m_bHover = false;
    KLHotFileSecMenuWidget* popup = KLHotFileSecMenuWidget::instance();
    // On the way from the label into the pop-up it stays open.
    const QRect span(mapToGlobal(QPoint(0, 0)), popup->geometry().bottomRight());
    // The span runs from the label's top-left to the pop-up's bottom-right; a cursor inside it, or
    // a pop-up that has already seen an enter, keeps the pop-up open.
    if (!span.contains(QCursor::pos()) && !popup->IsInside())
        popup->hide();
}

void KLHotFileCateLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Hidden before choosing, so a press on a sub-category also closes the pop-up that holds it.
    KLHotFileSecMenuWidget::instance()->hide();
    if (m_owner)
        m_owner->ChooseHotCate(m_cateId);
    event->accept();
}
