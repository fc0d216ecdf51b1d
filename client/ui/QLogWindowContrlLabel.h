#pragma once

#include <QLabel>

class CKLLogInDlg;

// A control of the login dialog. What it does depends only on its control
// name: "设置", "关闭" and "登录" act on the owner dialog, "马上注册" and any
// other name open their web pages. Picture controls swap normal, hover and
// pressed pictures.
class QLogWindowContrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit QLogWindowContrlLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, CKLLogInDlg* pOwner);
    QString ControlName() const { return m_name; }

    // The two web pages the link controls open.
    static QUrl SignUpUrl();
    static QUrl FindPasswordUrl();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Look { Normal, Hover, Pressed };
    void ShowLook(Look look);

    QString m_name;
    CKLLogInDlg* m_owner = nullptr;
};
