#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>

// Drawing kit of the client's look: one palette and the few shapes every
// picture is built from (title strips, panels, buttons, glyphs).

namespace Look {

// The product's colours.
const QColor kTitleText(230, 238, 246);
const QColor kAccent(128, 165, 225);
const QColor kAccentLight(115, 180, 236);
const QColor kLink(0, 85, 255);
const QColor kStripTop(78, 126, 201);
const QColor kStripBottom(50, 94, 168);
const QColor kStripLine(120, 162, 226);
const QColor kBodyTop(255, 255, 255);
const QColor kBodyBottom(241, 245, 251);
const QColor kBorder(150, 178, 222);
const QColor kInk(44, 62, 90);
const QColor kInkSoft(104, 120, 146);
const QColor kDisabled(168, 174, 184);

enum class State { Normal, Hover, Pressed, Disabled };

QString FontFamily();
QFont UiFont(int nPixelSize, bool bBold = false);

QImage Blank(int w, int h);

// Deep blue title strip; rounded top corners.
void PaintStrip(QPainter& p, const QRectF& r, qreal radius = 4);
// Light body with a soft border; rounded bottom corners (or all four).
void PaintBody(QPainter& p, const QRectF& r, bool bRoundTop = false, qreal radius = 4);
// Rounded accent button in a state; optional centred text.
void PaintButton(QPainter& p, const QRectF& r, State s, const QString& qsText = QString(), int nFontPx = 13);
// Light (secondary) button: white face, accent border.
void PaintLightButton(
    QPainter& p, const QRectF& r, State s, const QString& qsText = QString(), int nFontPx = 13);
// Title-bar button backdrop for a state (transparent when normal).
void PaintStripButtonBack(QPainter& p, const QRectF& r, State s, bool bDanger);

// Glyphs drawn with a round pen inside a square box.
enum class Glyph {
    Close,
    Minimise,
    Maximise,
    Gear,
    ArrowLeft,
    ArrowRight,
    Refresh,
    Upload,
    Download,
    Trash,
    Move,
    Share,
    Save,
    Undo,
    ClearBin,
    List,
    Icons,
    Check,
    Question,
    Exclaim,
    Cross,
    Flame,
    Folder,
    Cloud,
    User,
    Mail,
    Copy,
    ChevronLeft,
    ChevronRight,
    ChevronUp,
    ChevronDown,
    TriangleRight,
    TriangleDown,
    Sync,
    Box
};
void PaintGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& c, qreal penWidth);

QPainterPath CloudPath(const QRectF& r);
// The product mark: a rounded square with a cloud; scales to any size.
void PaintLogo(QPainter& p, const QRectF& r);
void PaintFolder(QPainter& p, const QRectF& r);
// Round badge with a glyph (message icons).
void PaintBadge(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, Glyph g);
void PaintText(QPainter& p, const QRectF& r, const QString& qsText, const QColor& c, int nPx,
    bool bBold = false, int nFlags = 0x0084 /* Qt::AlignCenter */);

QColor Mix(const QColor& a, const QColor& b, qreal t);

} // namespace Look
