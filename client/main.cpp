// The client program: prepares the Qt application and runs the client.

#include <QApplication>

#include "DeployConfig.h"
#include "KLClientStartup.h"

int main(int argc, char* argv[])
{
    // Sharp on a scaled screen: the forms keep their geometry in logical
    // pixels and the pictures come with their "@2x" partners. Both must be
    // set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("macintosh"));
    QCoreApplication::addLibraryPath(QStringLiteral("./plugins"));
    // The tray icon keeps the client alive once the main window exists.
    app.setQuitOnLastWindowClosed(false);
    // Literals are UTF-8 and the locale codec stays (there is no "System" codec here).
    DeployConfig::instance().loadBesideExecutable();
    return RunClient(app);
}
