#pragma once

#include <QDialog>

#include "KLWindowDrag.h"

namespace Ui {
class CKLLogInDlg;
}

// The sign-in dialog. Run with exec(); the caller goes on only when
// IsLoggedIn() is true afterwards. Signing in is one synchronous token request
// on the GUI thread; on success the account is recorded in the user
// configuration and remembered or forgotten per "记住密码".
class CKLLogInDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKLLogInDlg(QWidget* parent = nullptr);
    ~CKLLogInDlg() override;

    bool IsLoggedIn() const { return m_bLoggedIn; }
    // 0 signed in, 99 empty field or no connection, otherwise the service's refusal.
    int LogIn();
    // Opens the settings dialog modally: mode 0 with "记住密码" checked, else 1.
    void OpenSettings();

public slots:
    void SlotUserNameChange(QString qsUserName);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Restore();
    QRect VisibleRect() const;

    Ui::CKLLogInDlg* ui;
    // Dragged by the title strip only.
    KLWindowDrag m_drag;
    bool m_bLoggedIn = false;
};
