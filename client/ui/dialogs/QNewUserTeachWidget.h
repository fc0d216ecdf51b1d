#pragma once

#include <QDialog>

class QTimer;

namespace Ui {
class QNewUserTeachWidget;
}

// First-run guide: a banner cycling through three pictures every 2 s (or
// jumping to one on hover of its button) and a quick-start button.
class QNewUserTeachWidget : public QDialog {
    Q_OBJECT
public:
    explicit QNewUserTeachWidget(QWidget* parent = nullptr);
    ~QNewUserTeachWidget() override;

    int Picture() const { return m_nPicture; }

public slots:
    void onAnimateTimerTimeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowBanner(int nPicture);

    Ui::QNewUserTeachWidget* ui;
    QTimer* m_timer;
    int m_nPicture = 0;
    QPoint m_pressOffset;
    bool m_bDragging = false;
};
