#pragma once

#include <QDialog>

#include "KLWindowDrag.h"

namespace Ui {
class KLMessageDlg;
}

// The message box that reports an outcome (sharing, proxy test) with one
// 确定 button; its kind picks the success (0) or error icon. exec() returns 1
// when 确定 was pressed or Return or Space typed.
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
    // Return and Space accept, as the one button would; Escape closes.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ui::KLMessageDlg* ui;
    QString m_text;
    int m_nKind = 0;
    KLWindowDrag m_drag;
};
