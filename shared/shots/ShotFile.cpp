/*
 * Renders a widget into a PNG with a margin of backdrop around it. The written path is reported on
 * standard output and errors on standard error.
 */
#include "ShotFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace ShotFile {

bool Write(const QImage& image, const QString& qsDir, const QString& qsName)
{
    const QString path = QDir(qsDir).filePath(qsName + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool SaveWindow(QWidget* w, const QString& qsDir, const QString& qsName)
{
    w->show();
    // Lets the just-shown window lay out and paint before it is grabbed.
    QCoreApplication::processEvents();
    const QPixmap shot = w->grab();
    // At a scale above 1 the shot keeps every device pixel.
    const qreal dpr = shot.devicePixelRatio();
    // Sizes are in device pixels. With a ratio of 2, an 800×600 grab becomes 880×680, and the
    // logical offset of 20 below lands 40 device pixels in.
    QImage canvas(shot.width() + qRound(40 * dpr), shot.height() + qRound(40 * dpr), QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(QColor(214, 222, 232));
    {
        QPainter p(&canvas);
        p.drawPixmap(20, 20, shot);
    }
    const bool written = Write(canvas, qsDir, qsName);
    w->hide();
    return written;
}

} // namespace ShotFile
