#pragma once

#include <QColor>
#include <QGraphicsView>

// Frameless, non-interactive graphics view that paints its scene's
// background as a rounded card, with an optional outline.
class MyGraphicView : public QGraphicsView {
    Q_OBJECT
public:
    explicit MyGraphicView(QWidget* parent = nullptr);
    // An invalid colour draws no outline.
    void SetBorderColour(const QColor& colour) { m_border = colour; }

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    QColor m_border;
};
