#pragma once

#include "KLPictureLabel.h"

class QDialog;

// Picture button of the confirmation and message boxes: a left press on
// "确定" accepts its dialog, on "取消" rejects it.
class KLWaitMessageCtrlLabel : public KLPictureLabel {
    Q_OBJECT
public:
    explicit KLWaitMessageCtrlLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, QDialog* pOwner);
    QString ControlName() const { return m_name; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_name;
    QDialog* m_owner = nullptr;
};
