#pragma once

#include <QDialog>

#include "KLWindowDrag.h"

namespace Ui {
class KLMessageDlg;
}

// The message box that reports an outcome (sharing, proxy test) with one
// 确定 button; its kind picks the success (0) or error icon.
class KLMessageDlg : public QDialog {
    Q_OBJECT
public:
    explicit KLMessageDlg(QString qsText, QWidget* parent = nullptr);
    ~KLMessageDlg() override;

    void SetKind(int nKind);
    int Kind() const { return m_nKind; }
    QString Text() const { return m_text; }
    // Caption shown in the title strip (window title too).
    void SetTitle(const QString& qsTitle);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ui::KLMessageDlg* ui;
    QString m_text;
    int m_nKind = 0;
    KLWindowDrag m_drag;
};
