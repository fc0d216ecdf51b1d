#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <list>

#include "ActionInfo.h"

// The pending-work queue shared by the GUI thread and the tasks. Uploads have
// their own list; downloads and moves share the other. Every operation takes
// the one queue mutex for its whole run and calls nothing that could take it
// again (the transfer store has locks of its own).
class TaskQueue {
public:
    static TaskQueue& instance();
    TaskQueue() = default;

    // Appends an entry in state 0 with the next task id (returned) and, for a
    // file upload or a download, adds its row to the transfer store.
    int Add(const ActionInfo& action);
    bool TakeNextDownload(TaskEntry& entry);
    bool TakeNextUpload(TaskEntry& entry);
    bool SetState(int nTaskId, int nState);
    // Moves the entry to the end of its own list, back in state 0.
    bool Requeue(int nTaskId);
    bool Remove(int nTaskId);
    void RemoveAllUploads();
    // Only downloads (kind 1) go; pending moves stay.
    void RemoveAllDownloads();
    // Constant time: queueing a folder of many files asks once per file.
    bool HasUpload(const QString& qsLocalPath) const;
    bool HasDownload(const QString& qsFileId) const;

    // Snapshots for views and the command-line tool.
    QList<TaskEntry> Uploads() const;
    QList<TaskEntry> Downloads() const;
    // Whether the entry is still queued, and its state when it is.
    bool Find(int nTaskId, TaskEntry& entry) const;
    // The same without copying the entry.
    bool StateOf(int nTaskId, int& nState) const;

private:
    // Linked lists, so that an entry's end, a requeue and a removal touch
    // that entry alone; the id index finds it.
    using List = std::list<TaskEntry>;
    struct Slot {
        List* list = nullptr;
        List::iterator at;
    };

    static bool TakeFirstPending(List& list, TaskEntry& entry);
    static QList<TaskEntry> Snapshot(const List& list);
    // Keep the look-up counts below in step with the lists.
    void IndexLocked(const TaskEntry& entry);
    void UnindexLocked(const TaskEntry& entry);

    mutable QMutex m_lock;
    List m_downloads;
    List m_uploads;
    QHash<int, Slot> m_byId;
    int m_nextId = 0;
    // How many queued uploads carry each local path, and downloads each file id.
    QHash<QString, int> m_uploadPaths;
    QHash<QString, int> m_downloadIds;
};
