#include <QApplication>

#include "DeployConfig.h"
#include "UpdateManager.h"
#include "UpdaterProgram.h"

int main(int argc, char* argv[])
{
    // Sharp on high-DPI screens: the pictures come at 2x as well.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    DeployConfig::instance().loadBesideExecutable();
    return RunUpdaterProgram(UpdateManager::instance());
}
