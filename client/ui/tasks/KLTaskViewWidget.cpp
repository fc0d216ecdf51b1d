/*
 * Builds the task pane. The tab widget holding both lists fills the top, and a 29-pixel bar below
 * it holds two fixed 105×29 labels. SwitchTaskView keeps m_word, the visible tab and the two
 * labels' active or normal looks in step. Captions go to the labels. Tray notices and row icons
 * are handed on to the parent file view when the parent is one.
 */
#include "KLTaskViewWidget.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "KLDownLoadTaskView.h"
#include "KLFileView.h"
#include "KLMyMainWindow.h"
#include "KLTaskCtrlLabel.h"
#include "KLUpLoadTaskView.h"
#include "QKLTaskTabWidget.h"

namespace {
const char* const kActiveStyle = "QLabel{border-image:url(:/KeldoPCLit/image/mainWindow/UpDownBtActive.png)}";
const char* const kNormalStyle = "QLabel{border-image:url(:/KeldoPCLit/image/mainWindow/UpDownBt.png)}";
}

KLTaskViewWidget::KLTaskViewWidget(QWidget* parent)
    : QWidget(parent)
    , m_fileView(qobject_cast<KLFileView*>(parent))
    , m_tabs(new QKLTaskTabWidget(this))
    , m_upCtrl(new KLTaskCtrlLabel(QStringLiteral("上传"), this))
    , m_downCtrl(new KLTaskCtrlLabel(QStringLiteral("下载"), this))
{
    setObjectName(QStringLiteral("KLTaskViewWidget"));
    resize(402, 208);
    setMinimumHeight(60);
    // The tab bar is hidden because the two labels below do the switching.
    m_tabs->tabBar()->hide();
    // Hands this pane to both lists so their rows can reach captions, icons and the tray through
    // it.
    m_tabs->SetOwner(this);
    m_upCtrl->setObjectName(QStringLiteral("label_UpLoadCtrl"));
    m_downCtrl->setObjectName(QStringLiteral("label_DownLoadCtrl"));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("widget_TaskBar"));
    bar->setFixedHeight(29);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    for (KLTaskCtrlLabel* label : { m_upCtrl, m_downCtrl }) {
        label->setFixedSize(105, 29);
        label->setAlignment(Qt::AlignCenter);
        barLayout->addWidget(label);
    }
    barLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(bar);
    // m_word starts as "上传", so the pane opens on the upload list with its label active.
    SwitchTaskView(m_word);
}

KLUpLoadTaskView* KLTaskViewWidget::UpLoadView() const
{
    return m_tabs->UpLoadView();
}

KLDownLoadTaskView* KLTaskViewWidget::DownLoadView() const
{
    return m_tabs->DownLoadView();
}

void KLTaskViewWidget::SwitchTaskView(const QString& qsWord)
{
    // The word must equal a label text exactly: "上传" gives tab 0, "下载" gives tab 1, and any other
    // word returns before m_word or the looks change.
    const bool up = qsWord == QStringLiteral("上传");
    if (!up && qsWord != QStringLiteral("下载"))
        return;
    m_word = qsWord;
    m_tabs->setCurrentIndex(up ? 0 : 1);
    KLTaskCtrlLabel* chosen = up ? m_upCtrl : m_downCtrl;
    KLTaskCtrlLabel* other = up ? m_downCtrl : m_upCtrl;
    chosen->setStyleSheet(QLatin1String(kActiveStyle));
    chosen->SetActive(true);
    other->setStyleSheet(QLatin1String(kNormalStyle));
    other->SetActive(false);
}

void KLTaskViewWidget::SetUpLoadCaption(const QString& qsText)
{
    m_upCtrl->setText(qsText);
}

void KLTaskViewWidget::SetDownLoadCaption(const QString& qsText)
{
    m_downCtrl->setText(qsText);
}

void KLTaskViewWidget::SetCaption(int nKind, const QString& qsText)
{
    // Any kind other than 0 is treated as downloads.
    if (nKind == 0)
        SetUpLoadCaption(qsText);
    else
        SetDownLoadCaption(qsText);
}

void KLTaskViewWidget::ShowTrayMessage(const QString& qsTitle, const QString& qsText)
{
    // The signal is sent even when no file view or main window is there to show the balloon.
    emit SigTrayMessage(qsTitle, qsText);
    if (m_fileView && m_fileView->MainWidget())
        m_fileView->MainWidget()->ShowTrayMessage(qsTitle, qsText);
}

QString KLTaskViewWidget::IconPathFor(const QString& qsName) const
{
    // Without a file view, every row falls back to the generic upload icon.
    if (!m_fileView)
        return QStringLiteral(":/KeldoPCLit/image/upLoading.ico");
    return m_fileView->GetFileIconName(qsName);
}
