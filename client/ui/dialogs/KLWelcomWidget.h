#pragma once

#include <QDialog>
#include <QPointer>

class QEventLoop;
class QTimer;

namespace Ui {
class KLWelcomWidget;
}

// The "欢迎使用柯朵" splash shown while the main window loads, with an
// eight-frame loading animation. One instance, created on first use.
class KLWelcomWidget : public QDialog {
    Q_OBJECT
public:
    static KLWelcomWidget* instance();
    // Deletes the instance (end of main); the next instance() makes a new one.
    static void DestroyInstance();

    // Remembers the main window (centred over it when shown) and starts the
    // 100 ms animation timer.
    void StartAnimation(QWidget* pMainWindow = nullptr);
    void StopAnimation();
    int Frame() const { return m_nFrame; }
    // Showing returns once the first frame is drawn (at most a second later),
    // so a caller that then blocks never leaves an unpainted window on screen;
    // where a compositor runs, the window stays invisible until that frame.
    void setVisible(bool bVisible) override;
    bool IsAnimating() const { return m_timer != nullptr; }

public slots:
    void onAnimateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit KLWelcomWidget(QWidget* parent = nullptr);
    ~KLWelcomWidget() override;

    Ui::KLWelcomWidget* ui;
    QTimer* m_timer = nullptr;
    QPointer<QWidget> m_mainWindow;
    int m_nFrame = 1;
    bool m_bPainted = false;
    QEventLoop* m_paintWait = nullptr;
};
