/*
 * The upload list is a kind-0 list refreshed every 500 ms. When it first sees a failed record, it
 * checks whether the quota can still hold the file and, if not, shows the quota-full notice in the
 * tray.
 */
#include "KLUpLoadTaskView.h"

#include "AppSettings.h"
#include "TaskViewTexts.h"

KLUpLoadTaskView::KLUpLoadTaskView(QWidget* parent)
    : KLTaskListView(0, 500, parent)
{
    setObjectName(QStringLiteral("KLUpLoadTaskView"));
}

void KLUpLoadTaskView::FailureSeen(const TransferRecord& record)
{
    const AppSettings& settings = AppSettings::instance();
    // The record's size text is passed as raw bytes, and the quota values are taken from the
    // settings as they stand at this moment.
    if (TaskViewTexts::QuotaExceeded(settings.QuotaUsed(), settings.QuotaTotal(), record.sizeText))
        ShowTrayMessage(TaskViewTexts::QuotaFullText());
}
