#pragma once

#include <QMainWindow>
#include <QMutex>
#include <QPoint>
#include <QSystemTrayIcon>

#include "KLWindowDrag.h"

class KLFileView;
class KLFolderTree;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;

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
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KLFileView* m_fileView = nullptr;
    KLFolderTree* m_folderTree = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_floatWidget = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QLabel* m_notice = nullptr;
    KLWindowDrag m_drag;
    QPoint m_floatPos;
    QMutex m_quotaLock;
    bool m_bFloatMode = false;
    bool m_bTitleBarMinimised = false;
    bool m_bSwitchingAccount = false;
    bool m_bLoaded = false;
    bool m_bSwitchGuard = false;
};
