#pragma once

#include "QBaseLabel.h"

// The view bar's list/icon switch: a picture label that asks for view type
// 1 ("列表") or 2 ("图标") when pressed with the left button.
class QViewChangeLabel : public QBaseLabel {
    Q_OBJECT
public:
    explicit QViewChangeLabel(QWidget* parent = nullptr);

    // "列表" or "图标": pictures, tooltip and the type it asks for.
    void SetViewName(const QString& qsName);

signals:
    void SigChangeViewType(int nType);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_nType = 0;
};
