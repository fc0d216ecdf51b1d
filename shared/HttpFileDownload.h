#pragma once

#include <QString>

// One plain HTTP GET of qsUrl into the file qsPath, as both programs fetch the
// update list and program files. Returns the HTTP status when the transfer
// completed (success is exactly 200), 23 when it failed for any reason
// (including a target file that cannot be created) and 99 when no transfer
// could be set up. The target file is created (truncated) only when the first
// body block arrives, so an empty body leaves no file; its folder must exist.
// With nMaxBytes >= 0 a body longer than that is cut off, counts as a failed
// transfer (23) and its partial file is removed. Blocks the calling thread.
int HttpFileDownload(const QString& qsUrl, const QString& qsPath, qint64 nMaxBytes = -1);
