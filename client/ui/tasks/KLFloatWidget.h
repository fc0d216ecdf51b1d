#pragma once

#include <QWidget>

class KLMyMainWindow;
class QLabel;

// The small window that stands in for the hidden main window. For now it
// only brings the main window back on a double click; the transfer counts and
// drops come with the transfer views.
class KLFloatWidget : public QWidget {
    Q_OBJECT
public:
    explicit KLFloatWidget(QWidget* parent = nullptr);

    void SetMainWindow(KLMyMainWindow* pMain) { m_main = pMain; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    KLMyMainWindow* m_main = nullptr;
    QLabel* m_label;
};
