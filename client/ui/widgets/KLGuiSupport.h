#pragma once

#include <QEventLoop>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>
#include <QtConcurrent>

#include <functional>
#include <type_traits>

class QWidget;

// What every window shares: remote calls that never freeze the window, and
// one seam per modal thing (confirmation box, file dialogs) so offscreen tests
// never block. URLs and local files are opened with QDesktopServices, which
// tests intercept with QDesktopServices::setUrlHandler.
namespace KLGui {

// Runs fn on a pool thread while the GUI thread waits in an event loop that
// excludes user input: the window keeps painting and timers and queued
// signals still run, but clicks and keys wait until fn has returned, so
// effects keep their order. Returns fn's result. Call on the GUI thread only;
// whatever fn touches must be safe to use from another thread.
template <typename F> auto RunBlocking(F fn) -> decltype(fn())
{
    using R = decltype(fn());
    QFutureWatcher<R> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<R>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(fn));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    if constexpr (!std::is_void_v<R>)
        return watcher.result();
}

// The confirmation box (type 0 asks, type 1 informs); returns its exec()
// result, 1 only for 确定.
using ConfirmHandler = std::function<int(const QString& qsText, int nType, QWidget* parent)>;
int Confirm(const QString& qsText, int nType, QWidget* parent);
// Tests answer instead of the box; an empty handler restores the box.
void SetConfirmHandler(ConfirmHandler handler);

// An existing folder, chosen by the user; empty when cancelled.
using DirectoryHandler
    = std::function<QString(QWidget* parent, const QString& qsCaption, const QString& qsStart)>;
QString ExistingDirectory(QWidget* parent, const QString& qsCaption, const QString& qsStart);
void SetDirectoryHandler(DirectoryHandler handler);

// Files chosen for opening (uploads); empty when cancelled.
using OpenFilesHandler
    = std::function<QStringList(QWidget* parent, const QString& qsCaption, const QString& qsStart)>;
QStringList OpenFileNames(QWidget* parent, const QString& qsCaption, const QString& qsStart);
void SetOpenFilesHandler(OpenFilesHandler handler);

// Ends the application with the code (QCoreApplication::exit); tests record
// the request instead.
using ExitHandler = std::function<void(int nCode)>;
void ExitApplication(int nCode);
void SetExitHandler(ExitHandler handler);

} // namespace KLGui
