/*
 * Shows transfer progress on a terminal. Track records each queue entry's size and adds it to a
 * grand total. Refresh takes running entries from the task queue and their progress fractions from
 * the transfer list store, then redraws a block made of a total line and one line per running
 * file. Finished prints a lasting line for an entry, and Dropped forgets one. When the stream is
 * not a terminal, no block is drawn and only the Finished lines appear.
 */
#include "TransferProgress.h"

#include "LocalNames.h"
#include "TaskQueue.h"
#include "TextTable.h"
#include "TransferListStore.h"

#ifdef Q_OS_WIN
#include <io.h>
// Maps the POSIX names to the Windows runtime's names so the same code serves both.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

TransferProgress::TransferProgress(FILE* out)
    : m_out(out)
    , m_tty(isatty(fileno(out)) != 0)
{
    m_clock.start();
}

QString TransferProgress::HumanBytes(double dBytes)
{
    static const char* units[] = { "B", "KiB", "MiB", "GiB", "TiB" };
    int unit = 0;
    while (dBytes >= 1024.0 && unit < 4) {
        dBytes /= 1024.0;
        ++unit;
    }
    // Bytes are shown whole; larger units get one decimal, so 1536 shows as "1.5 KiB".
    return unit == 0 ? QString("%1 B").arg(qint64(dBytes))
                     : QString("%1 %2").arg(dBytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString TransferProgress::Duration(double dSeconds)
{
    // The negated test also catches NaN. Estimates above 99 hours are shown as "-".
    if (!(dSeconds >= 0) || dSeconds > 99.0 * 3600)
        return QStringLiteral("-");
    // Rounded to the nearest second: 125 gives "2:05" and 3725 gives "1:02:05".
    const qint64 s = qint64(dSeconds + 0.5);
    if (s < 3600)
        return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QString("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TransferProgress::Track(int nTaskId, const QString& qsPath, qint64 nTotal, int nKind)
{
    Item item;
    item.name = PrintableText(qsPath);
    item.total = nTotal;
    item.kind = nKind;
    item.lastMs = m_clock.elapsed();
    m_items.insert(nTaskId, item);
    m_grandTotal += qMax<qint64>(nTotal, 0);
}

void TransferProgress::Erase()
{
    // Each pass moves the cursor up one line and clears it (ANSI), so m_drawnLines must match
    // exactly what was last printed. Clear exists so other text can be written without being
    // erased later.
    for (int i = 0; i < m_drawnLines; ++i)
        std::fputs("\x1b[1A\x1b[2K", m_out);
    m_drawnLines = 0;
}

void TransferProgress::Clear()
{
    if (m_tty) {
        Erase();
        std::fflush(m_out);
    }
}

void TransferProgress::Refresh()
{
    if (!m_tty)
        return;
    TransferMap uploads;
    TransferMap downloads;
    TransferListStore::instance().CopyUploads(uploads);
    TransferListStore::instance().CopyDownloads(downloads);
    QList<TaskEntry> running = TaskQueue::instance().Uploads() + TaskQueue::instance().Downloads();
    const qint64 now = m_clock.elapsed();
    QStringList lines;
    double doneAll = double(m_finishedBytes);
    for (const TaskEntry& e : qAsConst(running)) {
        const auto it = m_items.find(e.taskId);
        if (it == m_items.end() || e.state != TaskEntry::Running)
            continue;
        const QString key = QString::number(e.taskId);
        // Kind 0 reads the upload rows and any other kind the download rows, which are keyed by
        // the task id as text.
        const TransferMap& rows = it->kind == 0 ? uploads : downloads;
        const auto row = rows.constFind(key);
        if (row == rows.constEnd())
            continue;
        const double done = double(row->progress) * double(it->total);
        doneAll += done;
        const qint64 dt = now - it->lastMs;
        // The rate is re-sampled at most every half second and averaged half-and-half with the
        // previous rate. For example, 2 MiB/s followed by a sample of 4 MiB/s gives 3 MiB/s; the
        // first sample is taken as it is.
        if (dt >= 500) {
            const double sample = (done - it->lastDone) * 1000.0 / double(dt);
            it->rate = it->rate <= 0 ? sample : 0.5 * it->rate + 0.5 * sample;
            it->lastDone = done;
            it->lastMs = now;
        }
        // Names go in last, so a "%1" inside one is never taken for a placeholder.
        const QString figures
            = QString("%1% %2 / %3  %4")
                  .arg(int(row->progress * 100.0f), 3)
                  .arg(HumanBytes(done), 10)
                  .arg(HumanBytes(double(it->total)), -10)
                  .arg(it->rate > 0 ? HumanBytes(it->rate) + QStringLiteral("/s") : QStringLiteral("-"));
        // A long path keeps its end, where the file's own name is.
        QString name = it->name;
        // The first pass swaps four characters for "..."; after that each pass removes the old
        // "..." and one more character.
        while (TextTable::DisplayWidth(name) > 40)
            name = QStringLiteral("...") + name.mid(4);
        lines.append(QString(it->kind == 0 ? QStringLiteral("up   ") : QStringLiteral("down "))
            + TextTable::PadRight(name, 40) + QLatin1Char(' ') + figures);
    }
    // The whole run's rate: steadier than one file's, and it counts the
    // pauses between files that the time left has to include too.
    const double seconds = double(now) / 1000.0;
    // Below half a second no rate is shown, since a tiny elapsed time would give a wild figure.
    const double rate = seconds > 0.5 ? doneAll / seconds : 0.0;
    const double left = double(m_grandTotal) - doneAll;
    const int percent = m_grandTotal > 0 ? int(doneAll * 100.0 / double(m_grandTotal)) : 0;
    lines.prepend(tr("total %1% %2 / %3  %4  %5 left")
                      .arg(percent, 3)
                      .arg(HumanBytes(doneAll), 10)
                      .arg(HumanBytes(double(m_grandTotal)), -10)
                      .arg(rate > 0 ? HumanBytes(rate) + QStringLiteral("/s") : QStringLiteral("-"))
                      .arg(rate > 0 ? Duration(left / rate) : QStringLiteral("-")));
    Erase();
    for (const QString& line : qAsConst(lines))
        std::fprintf(m_out, "%s\n", line.toLocal8Bit().constData());
    m_drawnLines = lines.size();
    std::fflush(m_out);
}

void TransferProgress::Finished(int nTaskId, bool bOk)
{
    const auto it = m_items.constFind(nTaskId);
    if (it == m_items.constEnd())
        return;
    // A failed file's size leaves the grand total, so the percentage can still reach 100.
    if (bOk)
        m_finishedBytes += qMax<qint64>(it->total, 0);
    else
        m_grandTotal -= qMax<qint64>(it->total, 0);
    // The block is erased first so the lasting line takes its place; the next Refresh draws the
    // block again below it.
    if (m_tty)
        Erase();
    std::fprintf(m_out, "%s %s %s (%s)\n", it->kind == 0 ? "up  " : "down", bOk ? "done  " : "FAILED",
        it->name.toLocal8Bit().constData(), HumanBytes(double(it->total)).toLocal8Bit().constData());
    std::fflush(m_out);
    m_items.remove(nTaskId);
}

void TransferProgress::Dropped(int nTaskId)
{
    const auto it = m_items.constFind(nTaskId);
    if (it == m_items.constEnd())
        return;
    // The entry left the queue without a result, so its bytes no longer count toward the total.
    m_grandTotal -= qMax<qint64>(it->total, 0);
    m_items.remove(nTaskId);
}
