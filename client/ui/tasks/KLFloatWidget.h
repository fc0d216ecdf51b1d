#pragma once

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class KLMyMainWindow;
class QLabel;
class QMenu;

// The small window that stands in for the hidden main window: the numbers of
// uploads and downloads (refreshed every second), or a "drop to upload"
// picture when there are none; dropped local files and folders are queued for
// upload into a remote folder the user picks; a double click brings the main
// window back, a right click offers a small menu. GUI thread only.
class KLFloatWidget : public QWidget {
    Q_OBJECT
public:
    explicit KLFloatWidget(QWidget* parent = nullptr);

    void SetMainWindow(KLMyMainWindow* pMain) { m_main = pMain; }

    // Where dropped files go: fills the chosen remote folder id and answers
    // true, or false when the user cancelled. The default asks with the
    // move dialog ("文件夹选择") over the float widget.
    using FolderChooser = std::function<bool(QWidget* parent, QString& qsFolderId)>;
    static void SetFolderChooser(FolderChooser chooser);
    static bool ChooseWithMoveDialog(QWidget* parent, QString& qsFolderId);

    // The right-click menu (the caller runs and deletes it).
    QMenu* BuildMenu();
    // Queues the local paths for upload into the folder, as a drop does once
    // the folder is chosen; a file queued already is reported, not queued.
    void UploadPaths(const QStringList& paths, const QString& qsFolderId);

    QString UpLoadNumText() const;
    QString DownLoadNumText() const;
    bool ShowsIdlePicture() const;

public slots:
    void FreshShowTask();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointer<KLMyMainWindow> m_main;
    QLabel* m_bk;
    QLabel* m_statusPic;
    QLabel* m_upPic;
    QLabel* m_upNum;
    QLabel* m_downPic;
    QLabel* m_downNum;
    QTimer m_timer;
    QPoint m_pressOffset;
    bool m_bDragging = false;
};
