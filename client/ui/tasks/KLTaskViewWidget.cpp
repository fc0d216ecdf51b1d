#include "KLTaskViewWidget.h"

KLTaskViewWidget::KLTaskViewWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KLTaskViewWidget"));
    setMinimumHeight(60);
}

void KLTaskViewWidget::SwitchTaskView(const QString& qsWord)
{
    if (qsWord == QStringLiteral("上传") || qsWord == QStringLiteral("下载"))
        m_word = qsWord;
}
