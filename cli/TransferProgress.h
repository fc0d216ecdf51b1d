#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdio>

// Shows the running transfers of the command-line tool: on a terminal one
// line per running transfer (percentage, bytes, rate) redrawn in place; to a
// pipe or file a plain line per transfer that ends.
class TransferProgress {
public:
    explicit TransferProgress(FILE* out);

    // A queue entry this run waits for: its display name and total bytes.
    void Track(int nTaskId, const QString& qsName, qint64 nTotal, int nKind);
    // Redraws from the transfer store and the queue.
    void Refresh();
    // Reports a tracked entry that has ended.
    void Finished(int nTaskId, bool bOk);
    void Clear();

    static QString HumanBytes(double dBytes);

private:
    struct Item {
        QString name;
        qint64 total = 0;
        int kind = 0;
        double lastDone = 0;
        double rate = 0;
        qint64 lastMs = 0;
    };

    void Erase();

    FILE* m_out;
    bool m_tty;
    QHash<int, Item> m_items;
    QElapsedTimer m_clock;
    int m_drawnLines = 0;
};
