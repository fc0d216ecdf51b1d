#pragma once

#include "QBaseLabel.h"

class KLUserSetDlg;

// Button of the settings dialog. A press shows the pressed picture and acts
// by name: "确定", "取消", "应用" run the dialog's slots, "关闭" closes it;
// "更多按钮" and "测试按钮" only show the pressed picture (the dialog's event
// filter does their work). A disabled button shows its greyed picture.
class KLSetDlgContrlLabel : public QBaseLabel {
    Q_OBJECT
public:
    explicit KLSetDlgContrlLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, KLUserSetDlg* pDlg);

protected:
    void ShowLook(Look look) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool IsClose() const { return ControlName() == QStringLiteral("关闭"); }

    KLUserSetDlg* m_dlg = nullptr;
};
