#pragma once

#include <QProgressBar>

// The progress bar of the quota display and the transfer rows; it adds no
// behaviour, only a name the style sheets and forms refer to.
class KLProcessBar : public QProgressBar {
    Q_OBJECT
public:
    explicit KLProcessBar(QWidget* parent = nullptr)
        : QProgressBar(parent)
    {
    }
};
