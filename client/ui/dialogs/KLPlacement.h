#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Frameless windows draw only part of their rectangle (the rest is
// transparent); they are placed by that part, so what the user sees is
// centred.

// Top-left of a window whose drawn part (visible, in window coordinates) is
// centred on area, moved back inside bounds when it would stick out.
QPoint KLCentredPos(const QRect& visible, const QRect& area, const QRect& bounds);

// Centres w's drawn part over its parent's window when that is shown, else on
// the work area of the screen; either way inside that screen's work area.
// Nobody else does it on a desktop without a window manager.
void KLCentreVisible(QWidget* w, const QRect& visible);

// Makes the drawn part the whole window: without a compositor the
// transparent rest would show black, and clicks there reach what lies under.
void KLClipToVisible(QWidget* w, const QRect& visible);
