#pragma once

#include <QLabel>

class KLUserSetDlg;

// Button of the settings dialog. A press shows the pressed picture and acts
// by name: "确定", "取消", "应用" run the dialog's slots, "关闭" closes it;
// "更多按钮" and "测试按钮" only show the pressed picture (the dialog's event
// filter does their work).
class KLSetDlgContrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit KLSetDlgContrlLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, KLUserSetDlg* pDlg);
    QString ControlName() const { return m_name; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Look { Normal, Hover, Pressed };
    void ShowLook(Look look);
    bool IsClose() const { return m_name == QStringLiteral("关闭"); }

    QString m_name;
    KLUserSetDlg* m_dlg = nullptr;
};
