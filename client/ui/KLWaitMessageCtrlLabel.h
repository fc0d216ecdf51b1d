#pragma once

#include "QBaseLabel.h"

class QDialog;

// Picture button of the confirmation and message boxes: a left press on
// "确定" accepts its dialog, on "取消" rejects it.
class KLWaitMessageCtrlLabel : public QBaseLabel {
    Q_OBJECT
public:
    explicit KLWaitMessageCtrlLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, QDialog* pOwner);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QDialog* m_owner = nullptr;
};
