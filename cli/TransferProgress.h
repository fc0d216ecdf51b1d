#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdio>

// Shows the running transfers of the command-line tool: on a terminal a total
// line (bytes done and to do, rate, time left) and one line per running
// transfer, redrawn in place; to a pipe or file a plain line per transfer
// that ends.
class TransferProgress {
    Q_DECLARE_TR_FUNCTIONS(keldo)

public:
    explicit TransferProgress(FILE* out);

    // A queue entry this run waits for: the path it is shown under (relative
    // to what was named on the command line), its total bytes and its kind.
    void Track(int nTaskId, const QString& qsPath, qint64 nTotal, int nKind);
    // Redraws from the transfer store and the queue.
    void Refresh();
    // Reports a tracked entry that has ended.
    void Finished(int nTaskId, bool bOk);
    // An item given up without an attempt of its own: out of the total, no line.
    void Dropped(int nTaskId);
    void Clear();

    static QString HumanBytes(double dBytes);
    // "0:42", "1:02:03"; "-" when unknown.
    static QString Duration(double dSeconds);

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
    qint64 m_grandTotal = 0;
    qint64 m_finishedBytes = 0;
};
