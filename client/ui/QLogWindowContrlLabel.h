#pragma once

#include "QBaseLabel.h"

class CKLLogInDlg;

// A control of the login dialog. What it does depends only on its control
// name: "设置" and "关闭" act on the owner dialog when pressed, "登录" signs in
// on the release, "马上注册" and any other name open their web pages on the
// release. Unlike its base, it acts on any release, wherever it lands.
// "设置" and "关闭" show pictures, "登录" a border image under white text,
// the links an underline while hovered or pressed.
class QLogWindowContrlLabel : public QBaseLabel {
    Q_OBJECT
public:
    explicit QLogWindowContrlLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, CKLLogInDlg* pOwner);

    // The two web pages the link controls open.
    static QUrl SignUpUrl();
    static QUrl FindPasswordUrl();

protected:
    void ShowLook(Look look) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool IsTitleButton() const;

    CKLLogInDlg* m_owner = nullptr;
};
