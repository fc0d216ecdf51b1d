// Renders the updater's SVG templates to PNG files at their own size, and
// each again at twice that size as "name@2x.png" for a screen scaled to 200 %.
// Usage: keldo_updater_imagegen OUTDIR TEMPLATE.svg...
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Runs during the build, where there is no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR TEMPLATE.svg...\n", argv[0]);
        return 2;
    }
    const QString outDir = args.at(1);
    for (int i = 2; i < args.size(); ++i) {
        QSvgRenderer svg(args.at(i));
        if (!svg.isValid()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(i)));
            return 1;
        }
        for (int scale : { 1, 2 }) {
            QImage image(svg.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter);
            painter.end();
            const QString out = outDir + QLatin1Char('/') + QFileInfo(args.at(i)).completeBaseName()
                + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            if (!image.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
                return 1;
            }
        }
    }
    return 0;
}
