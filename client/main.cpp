// The client program: prepares the Qt application and runs the client.

#include <QApplication>

#include "DeployConfig.h"
#include "KLClientStartup.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("macintosh"));
    QCoreApplication::addLibraryPath(QStringLiteral("./plugins"));
    // The tray icon keeps the client alive once the main window exists.
    app.setQuitOnLastWindowClosed(false);
    // Literals are UTF-8 and the locale codec stays (there is no "System" codec here).
    DeployConfig::instance().loadBesideExecutable();
    return RunClient(app);
}
