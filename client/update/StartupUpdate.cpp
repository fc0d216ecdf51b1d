/*
 * Runs the start-up update. When the program folder is writable, it refreshes and launches the
 * updater. It then clears the failure marker and blocks until it can create the updater's shared
 * memory segment. That segment stays in a process-wide holder until ReleaseStartupUpdateHold
 * resets it.
 */
#include "StartupUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSharedMemory>
#include <QThread>

#include <unistd.h>

#include <memory>

#include "AppUtils.h"
#include "UpdateIpc.h"
#include "UpdateList.h"
#include "UpdaterRefresher.h"

namespace {

std::unique_ptr<QSharedMemory>& HeldSegment()
{
    // Lives for the whole process; resetting or destroying the QSharedMemory detaches the segment.
    static std::unique_ptr<QSharedMemory> segment;
    return segment;
}

void RefreshAndStartUpdater(const QString& qsProgramDir)
{
    {
        // Scoped so the refresher's destructor removes any leftover staged download before the
        // updater is started.
        UpdaterRefresher refresher(qsProgramDir);
        if (refresher.FetchList() && refresher.UpdaterIsOutdated() && refresher.DownloadUpdater()
            && refresher.VerifyDownloadedUpdater())
            refresher.ReplaceUpdater();
    }

    // An existing failure marker skips the launch, though a refresh may already have replaced the
    // updater.
    if (!UpdateFailed()) {
        const QString updater = QDir(qsProgramDir).filePath(UpdateList::UpdaterExeName());
        QProcess::startDetached(updater, QStringList());
        // Without this pause, the loop below could create the segment before the started updater
        // does.
        QThread::msleep(1000);
    }
}

} // namespace

bool RunStartupUpdateStep()
{
    return RunStartupUpdateStep(QCoreApplication::applicationDirPath());
}

bool ProgramFolderIsWritable(const QString& qsProgramDir)
{
    const QFileInfo info(qsProgramDir);
    if (!info.isDir() || !info.isWritable())
        return false;
    // Root passes isWritable on almost any folder, so for root the owner's write bit decides
    // instead.
    if (geteuid() == 0)
        return info.permissions().testFlag(QFileDevice::WriteOwner);
    return true;
}

bool RunStartupUpdateStep(const QString& qsProgramDir)
{
    if (ProgramFolderIsWritable(qsProgramDir))
        RefreshAndStartUpdater(qsProgramDir);
    // Runs on every call, including when the folder was not writable and nothing was attempted.
    ClearUpdateFailed();

    auto& held = HeldSegment();
    // Assigning a fresh object releases any segment held from an earlier call.
    held = std::make_unique<QSharedMemory>();
    // Creation fails while another process holds the segment; the wait has no limit.
    while (!UpdateIpc::CreateSegment(*held, UpdateIpc::UpdaterSegmentName()))
        QThread::msleep(1000);
    return true;
}

void ReleaseStartupUpdateHold()
{
    HeldSegment().reset();
}
