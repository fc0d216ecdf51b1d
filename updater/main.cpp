#include <QApplication>

#include "DeployConfig.h"
#include "UpdateManager.h"
#include "UpdaterProgram.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    DeployConfig::instance().loadBesideExecutable();
    return RunUpdaterProgram(UpdateManager::instance());
}
