/*
 * Shows download transfers (list kind 1, refreshed every 200 ms); a newly seen failure raises a
 * tray notice only when the default download folder is gone.
 */
#include "KLDownLoadTaskView.h"

#include "AppSettings.h"
#include "TaskViewTexts.h"

KLDownLoadTaskView::KLDownLoadTaskView(QWidget* parent)
    : KLTaskListView(1, 200, parent)
{
    setObjectName(QStringLiteral("KLDownLoadTaskView"));
}

void KLDownLoadTaskView::FailureSeen(const TransferRecord&)
{
    if (TaskViewTexts::DownloadFolderGone(AppSettings::instance().DefaultDownloadDir()))
        ShowTrayMessage(TaskViewTexts::DownloadFolderGoneText());
}
