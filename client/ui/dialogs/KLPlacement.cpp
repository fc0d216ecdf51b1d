/*
 * Places frameless windows by the part they actually draw, not by their whole rectangle, and can
 * clip them to that part. KLCentredPos does the arithmetic, and KLCentreVisible picks the area to
 * centre on and the screen bounds to clamp to.
 */
#include "KLPlacement.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

QPoint KLCentredPos(const QRect& visible, const QRect& area, const QRect& bounds)
{
    QRect placed(QPoint(), visible.size());
    placed.moveCenter(area.center());
    if (bounds.isValid()) {
        // The left and top edges win when the part is larger than the bounds.
        placed.moveRight(qMin(placed.right(), bounds.right()));
        placed.moveBottom(qMin(placed.bottom(), bounds.bottom()));
        placed.moveLeft(qMax(placed.left(), bounds.left()));
        placed.moveTop(qMax(placed.top(), bounds.top()));
    }
    // Subtracting the drawn part's offset turns its position into the window's: a part at (10,10)
    // placed at (400,350) puts the window at (390,340).
    return placed.topLeft() - visible.topLeft();
}

void KLCentreVisible(QWidget* w, const QRect& visible)
{
    QWidget* parent = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    QScreen* screen = parent && parent->isVisible() ? parent->screen() : w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the bounds stay invalid, so KLCentredPos does no clamping.
    const QRect bounds = screen ? screen->availableGeometry() : QRect();
    const QRect area = parent && parent->isVisible() ? parent->frameGeometry() : bounds;
    // When neither a visible parent nor a screen gives a valid area, the window is left where it
    // is.
    if (area.isValid())
        w->move(KLCentredPos(visible, area, bounds));
}

void KLClipToVisible(QWidget* w, const QRect& visible)
{
    w->setMask(QRegion(visible));
}
