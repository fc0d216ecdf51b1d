#include "StartupUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSharedMemory>
#include <QThread>

#include <memory>

#include "AppUtils.h"
#include "UpdateIpc.h"
#include "UpdateList.h"
#include "UpdaterRefresher.h"

namespace {

std::unique_ptr<QSharedMemory>& HeldSegment()
{
    static std::unique_ptr<QSharedMemory> segment;
    return segment;
}

} // namespace

bool RunStartupUpdateStep()
{
    return RunStartupUpdateStep(QCoreApplication::applicationDirPath());
}

bool RunStartupUpdateStep(const QString& qsProgramDir)
{
    {
        UpdaterRefresher refresher(qsProgramDir);
        if (refresher.FetchList() && refresher.UpdaterIsOutdated() && refresher.DownloadUpdater()
            && refresher.VerifyDownloadedUpdater())
            refresher.ReplaceUpdater();
    }

    if (!UpdateFailed()) {
        const QString updater = QDir(qsProgramDir).filePath(UpdateList::UpdaterExeName());
        QProcess::startDetached(updater, QStringList());
        QThread::msleep(1000);
    }
    ClearUpdateFailed();

    auto& held = HeldSegment();
    held = std::make_unique<QSharedMemory>();
    while (!UpdateIpc::CreateSegment(*held, UpdateIpc::UpdaterSegmentName()))
        QThread::msleep(1000);
    return true;
}

void ReleaseStartupUpdateHold()
{
    HeldSegment().reset();
}
