/*
 * Each modal step and the application exit go through a replaceable handler kept in a
 * function-local static. When a handler is empty, the real box, file dialog or
 * QCoreApplication::exit runs instead. Setting an empty std::function brings back the default.
 */
#include "KLGuiSupport.h"

#include <QCoreApplication>
#include <QFileDialog>

#include "KLFileContolMessageDlg.h"

namespace KLGui {

namespace {
ConfirmHandler& confirmHandler()
{
    // Created on first use, so a call during another file's static initialisation still finds a
    // constructed handler.
    static ConfirmHandler handler;
    return handler;
}
DirectoryHandler& directoryHandler()
{
    static DirectoryHandler handler;
    return handler;
}
OpenFilesHandler& openFilesHandler()
{
    static OpenFilesHandler handler;
    return handler;
}
ExitHandler& exitHandler()
{
    static ExitHandler handler;
    return handler;
}
} // namespace

void ExitApplication(int nCode)
{
    // An empty std::function converts to false, which selects the real exit.
    if (exitHandler())
        exitHandler()(nCode);
    else
        QCoreApplication::exit(nCode);
}

void SetExitHandler(ExitHandler handler)
{
    exitHandler() = std::move(handler);
}

int Confirm(const QString& qsText, int nType, QWidget* parent)
{
    if (confirmHandler())
        return confirmHandler()(qsText, nType, parent);
    // The box lives on the stack, and exec() runs its own loop until the box closes; its result is
    // returned unchanged.
    KLFileContolMessageDlg box(qsText, nType, parent);
    return box.exec();
}

void SetConfirmHandler(ConfirmHandler handler)
{
    confirmHandler() = std::move(handler);
}

QString ExistingDirectory(QWidget* parent, const QString& qsCaption, const QString& qsStart)
{
    if (directoryHandler())
        return directoryHandler()(parent, qsCaption, qsStart);
    // ShowDirsOnly limits the dialog to folders; a cancelled dialog returns an empty string.
    return QFileDialog::getExistingDirectory(parent, qsCaption, qsStart, QFileDialog::ShowDirsOnly);
}

void SetDirectoryHandler(DirectoryHandler handler)
{
    directoryHandler() = std::move(handler);
}

QStringList OpenFileNames(QWidget* parent, const QString& qsCaption, const QString& qsStart)
{
    if (openFilesHandler())
        return openFilesHandler()(parent, qsCaption, qsStart);
    return QFileDialog::getOpenFileNames(parent, qsCaption, qsStart);
}

void SetOpenFilesHandler(OpenFilesHandler handler)
{
    openFilesHandler() = std::move(handler);
}

} // namespace KLGui
