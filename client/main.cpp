#include <QApplication>
#include <QLabel>

#include "DeployConfig.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    DeployConfig::instance().loadBesideExecutable();
    QLabel placeholder(QStringLiteral("柯朵轻版"));
    placeholder.resize(320, 120);
    placeholder.show();
    return app.exec();
}
