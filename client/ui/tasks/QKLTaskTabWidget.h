#pragma once

#include <QTabWidget>

class KLDownLoadTaskView;
class KLTaskViewWidget;
class KLUpLoadTaskView;

// The task pane's two tabs: uploads (tab 0, "上传  ") and downloads (tab 1,
// "下载  ").
class QKLTaskTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit QKLTaskTabWidget(QWidget* parent = nullptr);

    // Passes the pane on to both lists.
    void SetOwner(KLTaskViewWidget* pOwner);
    KLUpLoadTaskView* UpLoadView() const { return m_up; }
    KLDownLoadTaskView* DownLoadView() const { return m_down; }

private:
    KLUpLoadTaskView* m_up;
    KLDownLoadTaskView* m_down;
};
