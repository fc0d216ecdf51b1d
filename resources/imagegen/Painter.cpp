/*
 * Paints the interface's pictures into images with QPainter: title strips, panel bodies, buttons
 * in each State, the logo, a folder, round badges and a set of stroked glyphs, all using one
 * shared font. Shapes are placed by fractions of the target rectangle, so the same code serves any
 * size. Each painting function saves and restores the painter, so the caller's pen, brush and
 * hints survive. Buttons and badges draw their box first and then call PaintText or PaintGlyph for
 * the label, and CloudPath is shared by the logo and the Cloud glyph.
 */
#include "Painter.h"

#include <QFont>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

namespace Look {

// Returns the first of three preferred families that is installed, falling back to "Sans Serif".
// The static local runs the search only on the first call; later calls return the stored name.
QString FontFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase().families();
        for (const QString& f : { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                 QStringLiteral("WenQuanYi Micro Hei") }) {
            if (families.contains(f))
                return f;
        }
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

// Sets a pixel size rather than a point size, so text keeps the same pixel height at any screen
// DPI. Full hinting snaps the glyph outlines to the pixel grid.
QFont UiFont(int nPixelSize, bool bBold)
{
    QFont f(FontFamily());
    f.setPixelSize(nPixelSize);
    f.setBold(bBold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// A new QImage holds uninitialised pixels, so the fill to transparent is required before painting
// over only part of it.
QImage Blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Interpolates each channel linearly, alpha included, from a at t = 0 to b at t = 1. For example,
// black mixed with white at t = 0.25 gives 0.25 in each of red, green and blue. t is not clamped
// here.
QColor Mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Traces the outline clockwise from the top-left, with its own radius for each corner. Each arcTo
// starts where the preceding line ends, so a radius of 0 skips the arc and leaves a square corner.
static QPainterPath RoundedPath(const QRectF& r, qreal tl, qreal tr, qreal br, qreal bl)
{
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// Fills a vertical gradient with only the top corners rounded, then adds two one-pixel lines. The
// 0.5 offsets centre those lines on a pixel row, so antialiasing keeps them one row thick instead
// of smearing them over two rows.
void PaintStrip(QPainter& p, const QRectF& r, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kStripTop);
    g.setColorAt(1, kStripBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(RoundedPath(r, radius, radius, 0, 0));
    // A thin highlight under the top edge gives the strip its crisp edge.
    p.setPen(QPen(kStripLine, 1));
    // The highlight stops radius short of each end so that it stays inside the rounded corners.
    p.drawLine(QPointF(r.left() + radius, r.top() + 0.5), QPointF(r.right() - radius, r.top() + 0.5));
    p.setPen(QPen(QColor(40, 78, 146), 1));
    p.drawLine(QPointF(r.left(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
    p.restore();
}

void PaintBody(QPainter& p, const QRectF& r, bool bRoundTop, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset places the one-pixel border exactly on the outermost pixel row and
    // column instead of half outside r.
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kBodyTop);
    g.setColorAt(1, kBodyBottom);
    p.setBrush(g);
    p.setPen(QPen(kBorder, 1));
    // The bottom corners are always rounded; bRoundTop decides only whether the top corners are
    // rounded too.
    const qreal t = bRoundTop ? radius : 0;
    p.drawPath(RoundedPath(inner, t, t, radius, radius));
    p.restore();
}

struct ButtonColours {
    QColor top, bottom, border, text;
};

// Normal breaks out to the return after the switch, and that return also serves any value the
// cases do not match.
static ButtonColours AccentColours(State s)
{
    switch (s) {
    case State::Hover:
        return { QColor(150, 206, 248), QColor(112, 176, 236), QColor(84, 146, 212), Qt::white };
    case State::Pressed:
        return { QColor(82, 140, 206), QColor(66, 120, 190), QColor(48, 96, 164), QColor(236, 242, 250) };
    case State::Disabled:
        return { QColor(226, 229, 234), QColor(206, 210, 217), QColor(184, 189, 198), kDisabled };
    case State::Normal:
        break;
    }
    return { QColor(128, 190, 242), QColor(92, 154, 222), QColor(70, 128, 196), Qt::white };
}

void PaintButton(QPainter& p, const QRectF& r, State s, const QString& qsText, int nFontPx)
{
    const ButtonColours c = AccentColours(s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, c.top);
    g.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(box, 4, 4);
    // Pressed and disabled buttons get no top highlight line.
    if (s != State::Pressed && s != State::Disabled) {
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.drawLine(QPointF(box.left() + 4, box.top() + 1), QPointF(box.right() - 4, box.top() + 1));
    }
    p.restore();
    // The label is drawn after restore, and PaintText saves its own state. A pressed button shifts
    // its label down 1 pixel.
    if (!qsText.isEmpty()) {
        const QRectF tr = s == State::Pressed ? r.translated(0, 1) : r;
        PaintText(p, tr, qsText, c.text, nFontPx, false);
    }
}

// Draws the same box shape as PaintButton, starting from the normal colours and overriding them
// per state. Unlike PaintButton it draws no highlight line and leaves the weight and flags to
// PaintText's defaults.
void PaintLightButton(QPainter& p, const QRectF& r, State s, const QString& qsText, int nFontPx)
{
    QColor top = Qt::white, bottom(236, 242, 250), border = kBorder, text = kInk;
    if (s == State::Hover) {
        top = QColor(246, 250, 255);
        bottom = QColor(224, 236, 252);
        border = kAccentLight;
    } else if (s == State::Pressed) {
        top = QColor(208, 224, 246);
        bottom = QColor(222, 234, 250);
        border = kAccent.darker(115);
    } else if (s == State::Disabled) {
        top = bottom = QColor(240, 241, 243);
        border = QColor(208, 211, 216);
        text = kDisabled;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(box, 4, 4);
    p.restore();
    if (!qsText.isEmpty())
        PaintText(p, s == State::Pressed ? r.translated(0, 1) : r, qsText, text, nFontPx);
}

void PaintStripButtonBack(QPainter& p, const QRectF& r, State s, bool bDanger)
{
    // Normal and Disabled draw nothing, so the strip behind shows through. After this return the
    // non-hover colours apply only to Pressed, and the box is inset 2 pixels left and right and 3
    // top and bottom.
    if (s == State::Normal || s == State::Disabled)
        return;
    QColor c;
    if (bDanger)
        c = s == State::Hover ? QColor(226, 84, 80) : QColor(178, 52, 50);
    else
        c = s == State::Hover ? QColor(255, 255, 255, 60) : QColor(16, 40, 90, 90);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r.adjusted(2, 3, -2, -3), 3, 3);
    p.restore();
}

// WindingFill counts overlapping shapes as inside, and simplified() merges them into one outline
// with no inner edges, so the stroked Cloud glyph shows only the outer contour. For a 100x60
// rectangle, the base spans y 27 to 60 and the middle bump spans y 0 to 45.6.
QPainterPath CloudPath(const QRectF& r)
{
    // Three bumps over a flat base, built from circles and united.
    const qreal w = r.width(), h = r.height();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(r.left(), r.top() + h * 0.45, w, h * 0.55), h * 0.275, h * 0.275);
    path.addEllipse(QRectF(r.left() + w * 0.10, r.top() + h * 0.28, w * 0.38, h * 0.55));
    path.addEllipse(QRectF(r.left() + w * 0.30, r.top(), w * 0.46, h * 0.76));
    path.addEllipse(QRectF(r.left() + w * 0.58, r.top() + h * 0.30, w * 0.34, h * 0.50));
    return path.simplified();
}

void PaintLogo(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Draws into the largest square centred in r. For r 64x48, s is 48 and the square starts 8
    // pixels in from the left.
    const qreal s = qMin(r.width(), r.height());
    const QRectF sq(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    QLinearGradient g(sq.topLeft(), sq.bottomRight());
    g.setColorAt(0, QColor(126, 196, 246));
    g.setColorAt(1, QColor(52, 104, 186));
    // The outline appears only from s = 24 up, with width s/64 but at least 1: s = 128 gives 2
    // pixels, and s = 32 gives 1.
    p.setPen(s >= 24 ? QPen(QColor(40, 86, 160), qMax<qreal>(1, s / 64)) : Qt::NoPen);
    p.setBrush(g);
    const QRectF box = sq.adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.02);
    p.drawRoundedRect(box, s * 0.22, s * 0.22);
    // Soft gloss on the upper half.
    if (s >= 24) {
        QLinearGradient gl(box.topLeft(), QPointF(box.left(), box.center().y()));
        gl.setColorAt(0, QColor(255, 255, 255, 70));
        gl.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(gl);
        p.drawRoundedRect(QRectF(box.left(), box.top(), box.width(), box.height() / 2), s * 0.22, s * 0.22);
    }
    // The cloud covers 72% of the square's width and 50% of its height, starting 14% in and 24%
    // down.
    const QRectF cloudBox(sq.left() + s * 0.14, sq.top() + s * 0.24, s * 0.72, s * 0.50);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(CloudPath(cloudBox));
    // An up arrow cut into the cloud: storage you send things to.
    if (s >= 14) {
        // The shaft runs from 30% down the cloud box to 14% above its bottom. Each arm of the head
        // goes half to the side and half down, so the arms meet at a right angle at the tip.
        const qreal cx = cloudBox.center().x();
        const qreal top = cloudBox.top() + cloudBox.height() * 0.30;
        const qreal bottom = cloudBox.bottom() - cloudBox.height() * 0.14;
        const qreal half = cloudBox.width() * 0.16;
        QPen pen(
            QColor(64, 120, 200), qMax<qreal>(1.4, s * 0.075), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(cx, top), QPointF(cx, bottom));
        QPainterPath head;
        head.moveTo(cx - half, top + half);
        head.lineTo(cx, top);
        head.lineTo(cx + half, top + half);
        p.drawPath(head);
    }
    p.restore();
}

// Paints the back leaf, then the paper, then the front leaf, each over the one before. The front
// leaf starts at 42% of the height and the paper spans 34% to 64%, so only the paper's top 8%
// stays visible.
void PaintFolder(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = r.width(), h = r.height();
    const QColor edge(196, 146, 34);
    // Back leaf with its tab.
    QPainterPath back;
    back.moveTo(r.left() + w * 0.06, r.top() + h * 0.22);
    back.lineTo(r.left() + w * 0.38, r.top() + h * 0.22);
    back.lineTo(r.left() + w * 0.46, r.top() + h * 0.30);
    back.lineTo(r.right() - w * 0.06, r.top() + h * 0.30);
    back.lineTo(r.right() - w * 0.06, r.bottom() - h * 0.12);
    back.lineTo(r.left() + w * 0.06, r.bottom() - h * 0.12);
    back.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(240, 190, 70));
    p.drawPath(back);
    // Paper peeking out.
    p.setPen(QPen(QColor(200, 200, 200), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + w * 0.16, r.top() + h * 0.34, w * 0.68, h * 0.30));
    // Front leaf.
    QLinearGradient g(QPointF(0, r.top() + h * 0.40), QPointF(0, r.bottom()));
    g.setColorAt(0, QColor(255, 222, 120));
    g.setColorAt(1, QColor(246, 190, 64));
    QPainterPath front;
    front.moveTo(r.left() + w * 0.06, r.top() + h * 0.42);
    front.lineTo(r.right() - w * 0.06, r.top() + h * 0.42);
    front.lineTo(r.right() - w * 0.06, r.bottom() - h * 0.12);
    front.lineTo(r.left() + w * 0.06, r.bottom() - h * 0.12);
    front.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(g);
    p.drawPath(front);
    p.restore();
}

// The glyph box is inset 26% on each side, and the pen is r.width() / 11 but at least 2. A
// 44-pixel badge gives a glyph box 21.12 pixels wide and a 4-pixel pen.
void PaintBadge(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, Glyph g)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient lg(r.topLeft(), r.bottomLeft());
    lg.setColorAt(0, top);
    lg.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(115), 1));
    p.setBrush(lg);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    const qreal inset = r.width() * 0.26;
    PaintGlyph(p, g, r.adjusted(inset, inset, -inset, -inset), Qt::white, qMax<qreal>(2, r.width() / 11));
    p.restore();
}

void PaintText(
    QPainter& p, const QRectF& r, const QString& qsText, const QColor& c, int nPx, bool bBold, int nFlags)
{
    // Saving first keeps the font and pen set here from reaching the caller.
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(UiFont(nPx, bBold));
    p.setPen(c);
    p.drawText(r, nFlags, qsText);
    p.restore();
}

// Strokes the glyph in b with pen width pw, using round caps and joins. P maps fractions of b to
// points: with b = (10, 10, 20, 20), P(0.15, 0.75) is (13, 25).
void PaintGlyph(QPainter& p, Glyph g, const QRectF& b, const QColor& c, qreal pw)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c, pw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal l = b.left(), t = b.top(), w = b.width(), h = b.height();
    auto P = [&](qreal x, qreal y) { return QPointF(l + w * x, t + h * y); };
    // Strokes an open polyline through the points; a closed shape must repeat its first point, as
    // Save, Folder and Box do.
    auto poly = [&](std::initializer_list<QPointF> pts) {
        QPainterPath path;
        bool first = true;
        for (const QPointF& pt : pts) {
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
        }
        p.drawPath(path);
    };
    // Close and Cross share one drawing, and so do Trash and ClearBin apart from their inner
    // marks. Flame, the two triangles and the dots of Question and Exclaim switch to no pen and
    // brush c so that they are filled.
    switch (g) {
    case Glyph::Close:
    case Glyph::Cross:
        p.drawLine(P(0.15, 0.15), P(0.85, 0.85));
        p.drawLine(P(0.85, 0.15), P(0.15, 0.85));
        break;
    case Glyph::Minimise:
        p.drawLine(P(0.15, 0.75), P(0.85, 0.75));
        break;
    case Glyph::Maximise:
        p.drawRect(QRectF(P(0.15, 0.18), P(0.85, 0.82)));
        p.drawLine(P(0.15, 0.30), P(0.85, 0.30));
        break;
    case Glyph::Gear: {
        const QPointF cen = b.center();
        // Sixteen points, 22.5 degrees apart, alternate between the outer radius R and the inner
        // radius r. The result is a zigzag ring with eight outer tips, plus a hub circle.
        const qreal R = w * 0.42, r = w * 0.30;
        QPainterPath path;
        for (int i = 0; i < 16; ++i) {
            const qreal a = i * M_PI / 8;
            const qreal rr = (i % 2 == 0) ? R : r;
            const QPointF pt(cen.x() + rr * qCos(a), cen.y() + rr * qSin(a));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
        p.drawEllipse(cen, w * 0.11, w * 0.11);
        break;
    }
    case Glyph::ArrowLeft:
        p.drawLine(P(0.85, 0.5), P(0.15, 0.5));
        poly({ P(0.45, 0.18), P(0.15, 0.5), P(0.45, 0.82) });
        break;
    case Glyph::ArrowRight:
        p.drawLine(P(0.15, 0.5), P(0.85, 0.5));
        poly({ P(0.55, 0.18), P(0.85, 0.5), P(0.55, 0.82) });
        break;
    case Glyph::Refresh: {
        const QRectF arc(P(0.16, 0.16), P(0.84, 0.84));
        // Qt arc angles are in sixteenths of a degree, counted counter-clockwise from three
        // o'clock. The arc runs from 40 to 320 degrees, leaving a gap on the right. end is the
        // 40-degree start; its y subtracts because screen y grows downward, and the arrowhead's
        // arms point left and up from it.
        p.drawArc(arc, 40 * 16, 280 * 16);
        const QPointF end(b.center().x() + arc.width() / 2 * qCos(qDegreesToRadians(40.0)),
            b.center().y() - arc.height() / 2 * qSin(qDegreesToRadians(40.0)));
        poly({ QPointF(end.x() - w * 0.28, end.y() - h * 0.02), end,
            QPointF(end.x() + w * 0.02, end.y() - h * 0.28) });
        break;
    }
    case Glyph::Upload:
        p.drawLine(P(0.5, 0.70), P(0.5, 0.12));
        poly({ P(0.22, 0.38), P(0.5, 0.12), P(0.78, 0.38) });
        p.drawLine(P(0.15, 0.88), P(0.85, 0.88));
        break;
    case Glyph::Download:
        p.drawLine(P(0.5, 0.12), P(0.5, 0.68));
        poly({ P(0.22, 0.42), P(0.5, 0.68), P(0.78, 0.42) });
        p.drawLine(P(0.15, 0.88), P(0.85, 0.88));
        break;
    case Glyph::Trash:
    case Glyph::ClearBin:
        p.drawLine(P(0.12, 0.22), P(0.88, 0.22));
        poly({ P(0.38, 0.22), P(0.40, 0.10), P(0.60, 0.10), P(0.62, 0.22) });
        poly({ P(0.22, 0.22), P(0.28, 0.90), P(0.72, 0.90), P(0.78, 0.22) });
        if (g == Glyph::Trash) {
            p.drawLine(P(0.42, 0.38), P(0.43, 0.74));
            p.drawLine(P(0.58, 0.38), P(0.57, 0.74));
        } else {
            p.drawLine(P(0.38, 0.40), P(0.62, 0.72));
            p.drawLine(P(0.62, 0.40), P(0.38, 0.72));
        }
        break;
    case Glyph::Move:
        poly({ P(0.10, 0.30), P(0.10, 0.85), P(0.62, 0.85) });
        poly({ P(0.10, 0.30), P(0.30, 0.30), P(0.38, 0.40), P(0.55, 0.40) });
        p.drawLine(P(0.42, 0.62), P(0.90, 0.62));
        poly({ P(0.72, 0.44), P(0.90, 0.62), P(0.72, 0.80) });
        break;
    case Glyph::Share: {
        const qreal rr = w * 0.12;
        // A brush is set only after the two lines, so the three end circles are filled with c
        // while the lines stay plain strokes.
        const QPointF a = P(0.24, 0.5), bb = P(0.76, 0.20), cc = P(0.76, 0.80);
        p.drawLine(a, bb);
        p.drawLine(a, cc);
        p.setBrush(c);
        p.drawEllipse(a, rr, rr);
        p.drawEllipse(bb, rr, rr);
        p.drawEllipse(cc, rr, rr);
        break;
    }
    case Glyph::Save:
        poly({ P(0.14, 0.12), P(0.72, 0.12), P(0.88, 0.28), P(0.88, 0.88), P(0.14, 0.88), P(0.14, 0.12) });
        poly({ P(0.30, 0.12), P(0.30, 0.36), P(0.64, 0.36), P(0.64, 0.12) });
        p.drawRect(QRectF(P(0.30, 0.58), P(0.72, 0.88)));
        break;
    case Glyph::Undo:
        // The arc starts at 270 degrees, the bottom, and sweeps 180 degrees through the right side
        // to the top, which is the right half of an ellipse centred at x 0.54. Its ends meet the
        // two horizontal lines drawn from x 0.54.
        p.drawArc(QRectF(P(0.20, 0.30), P(0.88, 0.90)), 270 * 16, 180 * 16);
        p.drawLine(P(0.54, 0.30), P(0.18, 0.30));
        poly({ P(0.36, 0.12), P(0.18, 0.30), P(0.36, 0.48) });
        p.drawLine(P(0.54, 0.90), P(0.34, 0.90));
        break;
    case Glyph::List:
        // drawPoint takes the pen's width and round cap, so each bullet is a round dot of diameter
        // pw.
        for (qreal y : { 0.22, 0.5, 0.78 }) {
            p.drawLine(P(0.34, y), P(0.90, y));
            p.drawPoint(P(0.12, y));
        }
        break;
    case Glyph::Icons:
        p.drawRect(QRectF(P(0.12, 0.12), P(0.44, 0.44)));
        p.drawRect(QRectF(P(0.56, 0.12), P(0.88, 0.44)));
        p.drawRect(QRectF(P(0.12, 0.56), P(0.44, 0.88)));
        p.drawRect(QRectF(P(0.56, 0.56), P(0.88, 0.88)));
        break;
    case Glyph::Check:
        poly({ P(0.14, 0.52), P(0.40, 0.78), P(0.88, 0.24) });
        break;
    case Glyph::Question: {
        QPainterPath q;
        q.moveTo(P(0.26, 0.30));
        q.cubicTo(P(0.26, 0.02), P(0.76, 0.02), P(0.76, 0.30));
        q.cubicTo(P(0.76, 0.48), P(0.50, 0.48), P(0.50, 0.66));
        p.drawPath(q);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        // With no pen, the dot is a filled circle of diameter 1.4 × pw, a little wider than the
        // stroke above it.
        p.drawEllipse(P(0.50, 0.88), pw * 0.7, pw * 0.7);
        break;
    }
    case Glyph::Exclaim:
        p.drawLine(P(0.5, 0.08), P(0.5, 0.62));
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(P(0.5, 0.88), pw * 0.7, pw * 0.7);
        break;
    case Glyph::Flame: {
        QPainterPath f;
        f.moveTo(P(0.5, 0.95));
        f.cubicTo(P(0.10, 0.95), P(0.05, 0.55), P(0.35, 0.35));
        f.cubicTo(P(0.35, 0.55), P(0.45, 0.55), P(0.48, 0.52));
        f.cubicTo(P(0.40, 0.25), P(0.55, 0.10), P(0.62, 0.05));
        f.cubicTo(P(0.62, 0.30), P(0.92, 0.45), P(0.90, 0.68));
        f.cubicTo(P(0.88, 0.88), P(0.70, 0.95), P(0.5, 0.95));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(f);
        break;
    }
    case Glyph::Folder:
        poly({ P(0.10, 0.22), P(0.38, 0.22), P(0.46, 0.32), P(0.90, 0.32), P(0.90, 0.82), P(0.10, 0.82),
            P(0.10, 0.22) });
        break;
    case Glyph::Cloud:
        p.drawPath(CloudPath(QRectF(P(0.06, 0.20), P(0.94, 0.80))));
        break;
    case Glyph::User:
        p.drawEllipse(QRectF(P(0.32, 0.08), P(0.68, 0.46)));
        // The ellipse extends to 1.30, below b, but only its upper half from 0 to 180 degrees is
        // drawn. That half runs from y 0.54 down to the centre at 0.92, so it stays inside b.
        p.drawArc(QRectF(P(0.14, 0.54), P(0.86, 1.30)), 0, 180 * 16);
        break;
    case Glyph::Mail:
        p.drawRect(QRectF(P(0.10, 0.22), P(0.90, 0.80)));
        poly({ P(0.10, 0.22), P(0.50, 0.56), P(0.90, 0.22) });
        break;
    case Glyph::Copy:
        p.drawRect(QRectF(P(0.12, 0.12), P(0.62, 0.66)));
        poly({ P(0.38, 0.66), P(0.38, 0.88), P(0.88, 0.88), P(0.88, 0.34), P(0.62, 0.34) });
        break;
    case Glyph::ChevronLeft:
        poly({ P(0.65, 0.15), P(0.30, 0.5), P(0.65, 0.85) });
        break;
    case Glyph::ChevronRight:
        poly({ P(0.35, 0.15), P(0.70, 0.5), P(0.35, 0.85) });
        break;
    case Glyph::ChevronUp:
        poly({ P(0.15, 0.65), P(0.5, 0.30), P(0.85, 0.65) });
        break;
    case Glyph::ChevronDown:
        poly({ P(0.15, 0.35), P(0.5, 0.70), P(0.85, 0.35) });
        break;
    case Glyph::TriangleRight: {
        QPainterPath tri;
        tri.moveTo(P(0.30, 0.15));
        tri.lineTo(P(0.80, 0.5));
        tri.lineTo(P(0.30, 0.85));
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(tri);
        break;
    }
    case Glyph::TriangleDown: {
        QPainterPath tri;
        tri.moveTo(P(0.15, 0.30));
        tri.lineTo(P(0.85, 0.30));
        tri.lineTo(P(0.5, 0.80));
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(tri);
        break;
    }
    case Glyph::Sync:
        // The two 140-degree arcs on one circle leave 40-degree gaps at the left and right. Each
        // arrowhead sits near the start of one arc.
        p.drawArc(QRectF(P(0.14, 0.14), P(0.86, 0.86)), 20 * 16, 140 * 16);
        p.drawArc(QRectF(P(0.14, 0.14), P(0.86, 0.86)), 200 * 16, 140 * 16);
        poly({ P(0.66, 0.06), P(0.82, 0.28), P(0.58, 0.34) });
        poly({ P(0.34, 0.94), P(0.18, 0.72), P(0.42, 0.66) });
        break;
    case Glyph::Box:
        // The hexagon is the box's silhouette; the inner V and the centre line split it into the
        // top face and two sides.
        poly({ P(0.10, 0.30), P(0.50, 0.12), P(0.90, 0.30), P(0.90, 0.74), P(0.50, 0.92), P(0.10, 0.74),
            P(0.10, 0.30) });
        poly({ P(0.10, 0.30), P(0.50, 0.48), P(0.90, 0.30) });
        p.drawLine(P(0.50, 0.48), P(0.50, 0.92));
        break;
    }
    p.restore();
}

} // namespace Look
