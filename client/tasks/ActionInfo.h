#pragma once

#include <QMetaType>
#include <QString>

#include "FileInfo.h"

// One unit of background work, described by the GUI (or the command-line tool)
// and carried by value into the task that performs it.
struct ActionInfo {
    enum Kind { Upload = 0, Download = 1, Move = 3 };

    QString localPath; // upload: local path; download: the remote file's name
    QString spareText; // carried, not read
    QString localFolder; // download: local folder receiving the file
    QString remotePath; // upload: remote path of the folder that will contain the item
    QString targetFolderId; // move: destination folder id
    bool openAfterDownload = false;
    bool isFolder = false;
    int kind = Upload;
    FileInfo file;
};

// An ActionInfo as the task queue holds it.
struct TaskEntry {
    enum State { Pending = 0, Running = 1, UploadFailed = 4, DownloadFailed = 5 };

    int taskId = -1;
    ActionInfo action;
    int state = Pending;
    int spare = 0; // carried, never read
};

Q_DECLARE_METATYPE(ActionInfo)
Q_DECLARE_METATYPE(TaskEntry)
