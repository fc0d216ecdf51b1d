#include "KLTaskViewWidget.h"

KLTaskViewWidget::KLTaskViewWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KLTaskViewWidget"));
    setMinimumHeight(60);
}

void KLTaskViewWidget::SwitchTaskView(const QString& qsWord)
{
    if (qsWord == QLatin1String("上传") || qsWord == QLatin1String("下载"))
        m_word = qsWord;
}
