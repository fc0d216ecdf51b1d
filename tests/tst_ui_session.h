#pragma once

// The session the file-browser tests share: a local service, the deployment
// values pointing at it, the demo account signed in with its tree loaded, a
// quick engine tick; and a wait until the engine is idle again.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLFileView.h"
#include "LocalServiceFixture.h"
#include "QKLWorkingThreadMgr.h"
#include "RemoteTreeCache.h"
#include "TaskQueue.h"

namespace UiSession {

// Empty when the session stands, else what went wrong.
inline QString Start(LocalServiceFixture& svc, const QTemporaryDir& tmp, const QString& qsFileExt)
{
    if (!tmp.isValid())
        return QStringLiteral("no temporary folder");
    if (!svc.start())
        return svc.lastError();
    const QString ini = tmp.filePath(QStringLiteral("KeldoDeploy.ini"));
    if (!svc.writeDeployIni(ini) || !DeployConfig::instance().loadFile(ini))
        return QStringLiteral("cannot write or read the deployment file");
    AppSettings& settings = AppSettings::instance();
    settings.SetAccountType(0);
    settings.SetAccountName(LocalServiceFixture::demoUser());
    settings.SetPassword(LocalServiceFixture::demoPassword());
    if (KLApiClient::instance().GetToken(
            LocalServiceFixture::demoUser().toLocal8Bit(), LocalServiceFixture::demoPassword().toLocal8Bit())
        != 0)
        return QStringLiteral("cannot sign in as the demo account");
    RemoteTreeCache::instance().Clear();
    if (!RemoteTreeCache::instance().ReloadAll())
        return QStringLiteral("cannot list the demo account");
    QKLWorkingThreadMgr::instance()->SetDueInterval(50);
    KLFileView::SetFileExtPath(qsFileExt);
    return QString();
}

// Until nothing is queued or running and the finished tasks' queued reports
// have been delivered.
inline void WaitIdle()
{
    QKLWorkingThreadMgr* mgr = QKLWorkingThreadMgr::instance();
    QTRY_VERIFY_WITH_TIMEOUT(TaskQueue::instance().Uploads().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(TaskQueue::instance().Downloads().isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mgr->RunningUploadCount() + mgr->RunningDownloadCount(), 0, 30000);
    mgr->waitForDone(30000);
    QCoreApplication::processEvents();
}

} // namespace UiSession
