/*
 * Holds the upload list as tab 0 and the download list as tab 1, the indices that SwitchTaskView
 * selects by. It also passes the owning pane on to both lists.
 */
#include "QKLTaskTabWidget.h"

#include "KLDownLoadTaskView.h"
#include "KLUpLoadTaskView.h"

QKLTaskTabWidget::QKLTaskTabWidget(QWidget* parent)
    : QTabWidget(parent)
    , m_up(new KLUpLoadTaskView(this))
    , m_down(new KLDownLoadTaskView(this))
{
    setObjectName(QStringLiteral("QKLTaskTabWidget"));
    const QIcon icon(QStringLiteral(":/KeldoPCLit/image/upLoading.ico"));
    // The order of addTab fixes the indices, so uploads must be added before downloads.
    addTab(m_up, icon, QStringLiteral("上传  "));
    addTab(m_down, icon, QStringLiteral("下载  "));
    setTabPosition(QTabWidget::South);
    setTabShape(QTabWidget::Triangular);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("background-color :white"));
}

void QKLTaskTabWidget::SetOwner(KLTaskViewWidget* pOwner)
{
    m_up->SetOwner(pOwner);
    m_down->SetOwner(pOwner);
}
