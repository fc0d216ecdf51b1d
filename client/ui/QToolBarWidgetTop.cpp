/*
 * Builds the bar above the file view: a path label that takes all spare width, then two
 * view-switch labels. The switches' SigChangeViewType signals are relayed unchanged as the bar's
 * own, so listeners connect only to the bar. SetPathText stores a shortened path with the full
 * path as a wrapped tooltip, and SetFolderControlsVisible shows or hides both switches together.
 */
#include "QToolBarWidgetTop.h"

#include <QHBoxLayout>
#include <QLabel>

#include "AppUtils.h"
#include "QViewChangeLabel.h"

QToolBarWidgetTop::QToolBarWidgetTop(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_list(new QViewChangeLabel(this))
    , m_icon(new QViewChangeLabel(this))
{
    setObjectName(QStringLiteral("QToolBarWidgetTop"));
    setAttribute(Qt::WA_StyledBackground);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    m_label->setText(QStringLiteral("我的柯朵"));
    // A long path is cut, never a reason for the whole view to grow wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_list->setObjectName(QStringLiteral("label_List"));
    m_list->SetViewName(QStringLiteral("列表"));
    m_icon->setObjectName(QStringLiteral("label_Icon"));
    m_icon->SetViewName(QStringLiteral("图标"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 8, 0);
    layout->setSpacing(4);
    // Stretch factor 1 gives the label every spare pixel, which keeps the two switches pinned to
    // the right edge.
    layout->addWidget(m_label, 1);
    layout->addWidget(m_list);
    layout->addWidget(m_icon);

    // A signal-to-signal connection: either switch's view type reaches the bar's listeners
    // unchanged, with no slot in between.
    connect(m_list, &QViewChangeLabel::SigChangeViewType, this, &QToolBarWidgetTop::SigChangeViewType);
    connect(m_icon, &QViewChangeLabel::SigChangeViewType, this, &QToolBarWidgetTop::SigChangeViewType);
}

void QToolBarWidgetTop::SetPathText(const QString& qsText)
{
    // PathText later returns this shortened text, not qsText; only the tooltip keeps the whole
    // path.
    m_label->setText(Shorten(qsText, 80));
    m_label->setToolTip(WrapLongName(qsText));
}

QString QToolBarWidgetTop::PathText() const
{
    return m_label->text();
}

void QToolBarWidgetTop::SetFolderControlsVisible(bool bVisible)
{
    m_list->setVisible(bVisible);
    m_icon->setVisible(bVisible);
}
