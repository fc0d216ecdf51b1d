#pragma once

#include <QHash>
#include <QList>

#include "ActionInfo.h"

// Cancelling and retrying transfers: the queue, the transfer store and the
// running tasks change together and in one order, whoever asks (the task
// views' links, keldo). Called on the thread that owns the working thread
// manager.
namespace TransferControl {

// Queue first, then rows, then the running transfers: nothing cancelled can
// be taken again by a tick in between.
void CancelAllUploads();
void CancelUpload(int nTaskId);
// Only downloads go; pending moves stay.
void CancelAllDownloads();
void CancelDownload(int nTaskId);

// For quitting with transfers running: cancels every upload and download,
// queued or running, and deletes the temporary files of running downloads at
// once instead of when their tasks notice; no download starts another after
// it. Returns how many files were deleted.
int AbandonAll();

// A failed entry waits again: queue state 0 and its row (in whichever table
// holds it) back to the normal state. False when the entry is gone.
bool Retry(int nTaskId);

} // namespace TransferControl

// When to retry a failed transfer and when to give up on one that keeps going
// back to wait, so that keldo and the task views follow the same rules. One
// policy per batch of work; not thread-safe.
class TransferRetryPolicy {
public:
    static const int kDefaultMaxTurns = 8;

    explicit TransferRetryPolicy(int nRetries, int nMaxTurns = kDefaultMaxTurns);

    // Retries the failed entry (TransferControl::Retry) while it has retries
    // left and answers true; false once they are used up.
    bool RetryFailed(int nTaskId);
    // Counts one more return to wait; true once the entry has waited so often
    // that it must be given up (GiveUp).
    bool CountTurn(int nTaskId);
    // Counts a return to wait that was no failure of the entry's own (a
    // renewed sign-in, a parent folder still to be made), so it takes no
    // turn; true once it has happened kDefaultMaxTurns times, so that a
    // service that never keeps a token cannot hold an entry for ever.
    bool CountWait(int nTaskId);
    int MaxTurns() const { return m_maxTurns; }

    // Drops the entry and its row and, for a folder upload, every pending
    // upload queued beneath it with their rows. Returns the ids dropped
    // beneath the entry.
    static QList<int> GiveUp(const TaskEntry& entry);

private:
    int m_retries;
    int m_maxTurns;
    QHash<int, int> m_retriesUsed;
    QHash<int, int> m_turns;
    QHash<int, int> m_waits;
};
