/*
 * Makes a transparent, frameless graphics view without scroll bars or interaction. Its background
 * is painted as the scene's background brush filling a rounded rectangle the size of the viewport,
 * with an outline when a valid border colour is set.
 */
#include "MyGraphicView.h"

#include <QPainter>

MyGraphicView::MyGraphicView(QWidget* parent)
    : QGraphicsView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setInteractive(false);
    setStyleSheet(QStringLiteral("background: transparent"));
}

void MyGraphicView::drawBackground(QPainter* painter, const QRectF&)
{
    // Rounded tint over the whole viewport, whatever the scene's extent.
    if (!scene())
        return;
    painter->save();
    // Resetting the transform draws in viewport pixels, so the card ignores the view's scrolling
    // and scaling.
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing);
    // The inset is half the pen width (1 for the 2-pixel outline), which keeps the stroke inside
    // the viewport; without a pen, the fill is still inset by half a pixel.
    const qreal inset = m_border.isValid() ? 1 : 0.5;
    if (m_border.isValid())
        painter->setPen(QPen(m_border, 2));
    else
        painter->setPen(Qt::NoPen);
    painter->setBrush(scene()->backgroundBrush());
    painter->drawRoundedRect(QRectF(viewport()->rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
    painter->restore();
}
