/*
 * Sets up the client's shared look. KLInitResources registers the compiled-in image resources and
 * applies a 12-pixel application font, and does so once per process through the initializer of a
 * function-local static. KLUiFontFamily chooses that font's family once: the first of two Noto CJK
 * families that the font database lists, or a generic sans serif name when neither is installed.
 * KLScrollBarStyle returns a fixed style sheet that draws both scroll bar orientations from
 * pictures in the same resources, so those resources have to be registered for its pictures to
 * appear.
 */
#include "KLLook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

static void InitImages()
{
    // Needed when the resource file is linked from a static library; the argument is the resource
    // file's base name.
    Q_INIT_RESOURCE(keldo_images);
}

static void ApplyFont()
{
    // The forms are laid out for a 9 pt (12 px) CJK face.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // QApplication::setFont only applies to a widget application, hence the check above; without a
    // QApplication instance the function returns without touching fonts.
    QFont font(KLUiFontFamily());
    // A pixel size rather than a point size keeps the text height fixed whatever the screen's DPI
    // setting.
    font.setPixelSize(12);
    QApplication::setFont(font);
}

void KLInitResources()
{
    // The comma expression runs both steps inside the static's initializer, which C++ runs once
    // even with concurrent first callers; every later call only reads the flag.
    static const bool done = (InitImages(), ApplyFont(), true);
    Q_UNUSED(done);
}

QString KLScrollBarStyle()
{
    // The handles use border-image with 4-pixel slices, so their ends keep their shape while the
    // middle stretches along the handle. The 10-pixel margins leave room for the arrow buttons
    // placed in them. The page areas have no background, so the bar picture shows through.
    return QStringLiteral("QScrollBar:vertical{background:url(:/KeldoPCLit/image/scroll/"
                          "VBar.png);width:10px;margin:10px 0 10px 0;border:0px}"
                          "QScrollBar::handle:vertical{border-image:url(:/KeldoPCLit/image/scroll/"
                          "VHandle.png) 4 0 4 0;border-width:4px 0 4px 0;min-height:24px}"
                          "QScrollBar::handle:vertical:hover{border-image:url(:/KeldoPCLit/image/scroll/"
                          "VHandleHover.png) 4 0 4 0}"
                          "QScrollBar::handle:vertical:pressed{border-image:url(:/KeldoPCLit/image/scroll/"
                          "VHandlePress.png) 4 0 4 0}"
                          "QScrollBar::sub-line:vertical{image:url(:/KeldoPCLit/image/scroll/"
                          "ArrowUp.png);height:10px;subcontrol-position:top;subcontrol-origin:margin}"
                          "QScrollBar::add-line:vertical{image:url(:/KeldoPCLit/image/scroll/"
                          "ArrowDown.png);height:10px;subcontrol-position:bottom;subcontrol-origin:margin}"
                          "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}"
                          "QScrollBar:horizontal{background:url(:/KeldoPCLit/image/scroll/"
                          "HBar.png);height:10px;margin:0 10px 0 10px;border:0px}"
                          "QScrollBar::handle:horizontal{border-image:url(:/KeldoPCLit/image/scroll/"
                          "HHandle.png) 0 4 0 4;border-width:0 4px 0 4px;min-width:24px}"
                          "QScrollBar::handle:horizontal:hover{border-image:url(:/KeldoPCLit/image/scroll/"
                          "HHandleHover.png) 0 4 0 4}"
                          "QScrollBar::handle:horizontal:pressed{border-image:url(:/KeldoPCLit/image/scroll/"
                          "HHandlePress.png) 0 4 0 4}"
                          "QScrollBar::sub-line:horizontal{image:url(:/KeldoPCLit/image/scroll/"
                          "ArrowLeft.png);width:10px;subcontrol-position:left;subcontrol-origin:margin}"
                          "QScrollBar::add-line:horizontal{image:url(:/KeldoPCLit/image/scroll/"
                          "ArrowRight.png);width:10px;subcontrol-position:right;subcontrol-origin:margin}"
                          "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:none}");
}

QString KLUiFontFamily()
{
    // Computed on the first call only; the font database is not queried again and the choice stays
    // fixed for the process.
    static const QString family = [] {
        const QStringList families = QFontDatabase().families();
        // Order decides: on a system with both families installed, Noto Sans CJK SC wins.
        for (const QString& f : { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC") }) {
            if (families.contains(f))
                return f;
        }
        // Used when neither family is present; the font system resolves the generic name.
        return QStringLiteral("Sans Serif");
    }();
    return family;
}
