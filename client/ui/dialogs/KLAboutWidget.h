#pragma once

#include <QDialog>

#include "KLWindowDrag.h"

namespace Ui {
class KLAboutWidget;
}

// The about box: product line and the client executable's file version.
class KLAboutWidget : public QDialog {
    Q_OBJECT
public:
    explicit KLAboutWidget(QWidget* parent = nullptr);
    ~KLAboutWidget() override;

    // The client program in the program folder whose version is shown.
    static QString ClientExecutablePath();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ui::KLAboutWidget* ui;
    KLWindowDrag m_drag;
};
