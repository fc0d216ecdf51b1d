#pragma once

#include <QDialog>
#include <QPointer>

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
    bool IsAnimating() const { return m_timer != nullptr; }

public slots:
    void onAnimateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit KLWelcomWidget(QWidget* parent = nullptr);
    ~KLWelcomWidget() override;

    Ui::KLWelcomWidget* ui;
    QTimer* m_timer = nullptr;
    QPointer<QWidget> m_mainWindow;
    int m_nFrame = 1;
};
