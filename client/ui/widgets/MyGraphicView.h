#pragma once

#include <QGraphicsView>

// Frameless, non-interactive graphics view whose scene background tints what
// lies under the wait notice.
class MyGraphicView : public QGraphicsView {
    Q_OBJECT
public:
    explicit MyGraphicView(QWidget* parent = nullptr);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
};
