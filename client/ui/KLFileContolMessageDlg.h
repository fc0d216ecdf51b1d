#pragma once

#include <QDialog>

#include "KLWindowDrag.h"

namespace Ui {
class KLFileContolMessageDlg;
}

// The confirmation box. Type 0 asks (确定 and 取消), type 1 informs (确定
// only, centred). exec() returns 1 only when 确定 was pressed or Return typed;
// every other key is swallowed.
class KLFileContolMessageDlg : public QDialog {
    Q_OBJECT
public:
    KLFileContolMessageDlg(QString qsText, int nType, QWidget* parent = nullptr);
    ~KLFileContolMessageDlg() override;

    QString Text() const { return m_text; }
    int Type() const { return m_nType; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ui::KLFileContolMessageDlg* ui;
    QString m_text;
    int m_nType;
    KLWindowDrag m_drag;
};
