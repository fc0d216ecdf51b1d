#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include "ActionInfo.h"
#include "FileInfo.h"

// Runs the background work of the task queue on its thread pool: a timer in
// the owning (GUI) thread takes pending entries, at most one upload and one
// download run at a time, moves are not limited. Finished work reaches the
// views only through the signals below, which the GUI connects queued; the
// manager itself knows no widget.
class QKLWorkingThreadMgr : public QThreadPool {
    Q_OBJECT

public:
    // Created on first call, in the calling thread (the GUI thread).
    static QKLWorkingThreadMgr* instance();
    explicit QKLWorkingThreadMgr(QObject* parent = nullptr);
    ~QKLWorkingThreadMgr() override;

    // Connects the signals to the view's slots of the same role:
    // AddFileItem(FileInfo), FreshDir(QString), FolderAdd(QString,QString),
    // DelFileItem(FileInfo). Queued, once per view. A missing slot is
    // warned about ("keldo.tasks.wiring") and asserts in debug builds.
    void SetFileView(QObject* view);
    // Connects SigMoveFolder to the tree's SlotFolderMove(QString,QString,QString).
    void SetFolderTree(QObject* tree);
    QObject* FileView() const { return m_fileView; }

    // Fills the remote tree cache on the pool, then emits SigLoadTreeItems().
    void StartLoadMainFrame();
    void StartTask(const TaskEntry& entry);

    void StopAllUploads();
    void StopAllDownloads();
    void StopUpload(const QString& qsTaskId);
    void StopDownload(const QString& qsTaskId);

    // Tests shorten the 500 ms tick.
    void SetDueInterval(int nMs);
    int RunningUploadCount() const;
    int RunningDownloadCount() const;

    // Called by an ending upload or download runnable (any thread): frees its
    // slot and, unless the entry went back to wait, looks for the next entry
    // at once instead of at the next tick.
    void TransferEnded(int nTaskId, int nKind, QRunnable* runnable, bool bRescheduleNow);
    // Called by every runnable at its end (any thread).
    void NotifyTaskEnded(int nTaskId, int nKind);

signals:
    void SigAddFileView(FileInfo fileInfo);
    void SigFreshDir(QString qsDirID);
    void SigMoveFolder(QString qsDirID, QString qsOldParentID, QString qsNewParentID);
    // A folder created by an upload, for the folder tree through the file view.
    void SigFolderAdd(QString qsDirID, QString qsParentID);
    // A record the file view must drop (moved away, replaced by an upload).
    void SigDelFileView(FileInfo fileInfo);
    void SigShowTransferPanel(bool bShow);
    // A finished download the user asked to open.
    void SigOpenLocalFile(QString qsPath);
    void SigLoadTreeItems();
    // A queue entry's task has ended (success, failure or back to wait).
    void SigTaskEnded(int nTaskId, int nKind);

public slots:
    void DueTask();

private:
    bool HasRows() const;

    QTimer m_dueTimer;
    QPointer<QObject> m_fileView;
    QPointer<QObject> m_folderTree;
    mutable QMutex m_runLock;
    QMap<int, QRunnable*> m_runningUploads;
    QMap<int, QRunnable*> m_runningDownloads;
    int m_panelShown = -1;
};
