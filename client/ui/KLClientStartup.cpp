/*
 * Runs the client from launch to quit. A second instance shows a notice and leaves. Otherwise the
 * startup update step runs, the first-run guide shows once, and the sign-in dialog runs modally.
 * After a successful sign-in the main window and welcome animation start, and the main-frame load
 * begins before the application's event loop runs. Every exit taken after RunStartupUpdateStep
 * calls ReleaseStartupUpdateHold.
 */
#include "KLClientStartup.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "AppSettings.h"
#include "CKLLogInDlg.h"
#include "KLFileContolMessageDlg.h"
#include "KLLook.h"
#include "KLMyMainWindow.h"
#include "KLWelcomWidget.h"
#include "QKLWorkingThreadMgr.h"
#include "QNewUserTeachWidget.h"
#include "Startup.h"
#include "StartupUpdate.h"

int RunClient(QApplication& app)
{
    KLInitResources();
    ClientInstance instance;
    if (!instance.Acquire()) {
        // The notice dialog is shown only when BeginSecondInstanceNotice allows it.
        // FinishSecondInstance runs in either case.
        if (instance.BeginSecondInstanceNotice()) {
            KLFileContolMessageDlg notice(QStringLiteral("您已经开启一个柯朵轻版!"), 1);
            notice.exec();
        }
        instance.FinishSecondInstance();
        return 0;
    }

    RunStartupUpdateStep();

    if (TakeFirstRun()) {
        QNewUserTeachWidget guide;
        guide.exec();
    }

    CKLLogInDlg login;
    login.exec();
    // Closing the dialog without signing in quits with 0 and never builds the main window.
    if (!login.IsLoggedIn()) {
        ReleaseStartupUpdateHold();
        return 0;
    }
    AppSettings& settings = AppSettings::instance();
    // The main window lives on this stack frame until RunClient returns, after the welcome
    // singleton is destroyed.
    KLMyMainWindow mainWindow;

    KLWelcomWidget* welcome = KLWelcomWidget::instance();
    welcome->StartAnimation(&mainWindow);
    welcome->activateWindow();
    welcome->update();
    welcome->repaint();
    welcome->showNormal();
    // The half-second pause lets the welcome animate instead of freezing it.
    {
        QEventLoop pause;
        QTimer::singleShot(500, &pause, &QEventLoop::quit);
        // Excluding user input keeps clicks and keys from reaching any window during the pause,
        // while paint and timer events still run.
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }

    // Stores the code that CKLLogInDlg::Restore compares with this machine's hardware address on
    // the next start.
    settings.SaveAccountCode();
    if (!settings.DefaultDownloadDir().isEmpty())
        settings.SaveAppStatus();
    // Loaded after the optional save, so a just-saved status is what gets read back.
    settings.LoadAppStatus();

    // The loading task ends in the window's SlotLoadTreeItems, which closes
    // the welcome and shows the window.
    QKLWorkingThreadMgr::instance()->StartLoadMainFrame();

    const int nExit = app.exec();
    KLWelcomWidget::DestroyInstance();
    ReleaseStartupUpdateHold();
    return nExit;
}
