#pragma once

#include <QDialog>

#include "KLWindowDrag.h"

class QUdpSocket;

namespace Ui {
class KLUserSetDlg;
}

// The "设置" dialog: HTTP proxy with a connection test, default download
// folder, floating-window option. Mode 0 or 1 when opened from the login
// dialog (the folder controls start empty), 2 from the main window. Values
// reach the INI files only through a successful OK or Apply.
class KLUserSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit KLUserSetDlg(int nMode, QWidget* parent = nullptr);
    ~KLUserSetDlg() override;

    int Mode() const { return m_nMode; }
    // The proxy test's target: "http://" + API host + "/?a=report".
    static QString ReportUrl();

    // Leaves the configuration as it was before the dialog (or its last
    // successful Apply): a refused OK must not leave a half-set proxy in use.
    void reject() override;

public slots:
    void SlotOk();
    void SlotCancel();
    void SlotApply();
    void SlotTextChange();
    void processPendingDatagram();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Steps 1-4 of OK: store the fields; false (with the red line) when the
    // HTTP proxy lacks its address or port.
    bool Store();
    void SetProxyFieldsEnabled(bool bEnabled);
    void SetFolderControls(bool bOn, const QString& qsFolder);
    void ToggleDefaultFolder(bool bWasOn, bool bFromText);
    void ChooseFolder();
    void TestProxy();

    struct Snapshot {
        QString addr, port, userName, password, folder;
        int type = 0;
        bool showFloat = true;
    };
    static Snapshot Take();

    Ui::KLUserSetDlg* ui;
    Snapshot m_saved;
    int m_nMode;
    QUdpSocket* m_socket;
    KLWindowDrag m_drag;
};
