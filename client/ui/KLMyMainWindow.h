#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QSystemTrayIcon>

#include "KLWindowDrag.h"

class KLFileView;
class KLFloatWidget;
class KLFolderTree;
class QLabel;
class QMenu;
class QSplitter;

namespace Ui {
class KLMyMainWindow;
}

// The client's main window: title bar, user box and folder tree on the left,
// the file view on the right, the status line, the tray icon (or, on desktops
// without a tray, an in-window notice and a window that is never hidden where
// the user cannot get it back), the main menu, account switching and quitting.
class KLMyMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit KLMyMainWindow(QWidget* parent = nullptr);
    ~KLMyMainWindow() override;

    KLFileView* FileView() const { return m_fileView; }
    KLFolderTree* FolderTree() const { return m_folderTree; }

    // A tray balloon (title, text) for 10 s; without a tray, the same text in
    // a notice at the window's bottom right for the same time.
    void ShowTrayMessage(const QString& qsTitle, const QString& qsText);
    // The status line, elided to 80 characters.
    void SetFileSelInfo(const QString& qsText);
    QString FileSelInfo() const;
    // The text of the in-window notice that stands in for tray balloons
    // (empty when none is shown); for tests.
    QString NoticeText() const;
    // Emits SigLoadTreeItems(); any thread.
    void EmitLoadTreeItems();
    void SetTitleBarMinimised(bool bMinimised) { m_bTitleBarMinimised = bMinimised; }
    void ShowFloatMode();
    bool IsFloatMode() const { return m_bFloatMode; }
    bool IsLoaded() const { return m_bLoaded; }
    QString QuotaText() const;
    QString UserNameText() const;
    KLFloatWidget* FloatWidget() const { return m_floatWidget; }
    // Whether a tray icon can be shown here; without one the window is never
    // hidden where the user cannot get it back.
    static bool HasTray();

    // The main menu and the tray menu as the title-bar button and a right
    // click on the tray build them (the caller runs and deletes them).
    QMenu* BuildMainMenu();
    QMenu* BuildTrayMenu();
    void ShowMainMenu(const QPoint& globalPos);
    // The title-bar "最小"/"关闭": minimise (to the taskbar), then float mode.
    void MinimiseFromTitleBar();
    void ToggleMaximised();

signals:
    void SigLoadTreeItems();

public slots:
    void SlotFolderClick(QString qsFloderID);
    void SlotShowMixSize();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void Close();
    void ChangeAccount();
    void ShowMainPane();
    void SetUserConfig();
    void FreshAll();
    void OpenWebKeldo();
    void OpenDownLoadDirKeldo();
    void SlotLoadTreeItems();
    void SlotAbout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillUserBox();
    void CentreOnScreen();
    void PlaceQuotaBar();
    void StopAllTransfers();
    int TransferRowCount() const;
    void RunQuotaRefresh();

    Ui::KLMyMainWindow* ui;
    KLFileView* m_fileView = nullptr;
    KLFolderTree* m_folderTree = nullptr;
    QSplitter* m_splitter = nullptr;
    KLFloatWidget* m_floatWidget = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QLabel* m_notice = nullptr;
    KLWindowDrag m_drag;
    QPoint m_floatPos;
    // Serialises quota refreshes; one asked for while another waits on the
    // service runs once more afterwards instead of re-entering.
    bool m_bQuotaRunning = false;
    bool m_bQuotaAgain = false;
    bool m_bFloatMode = false;
    bool m_bTitleBarMinimised = false;
    bool m_bSwitchingAccount = false;
    bool m_bLoaded = false;
    bool m_bSwitchGuard = false;
    bool m_bQuitting = false;
    bool m_bShownOnce = false;
};
