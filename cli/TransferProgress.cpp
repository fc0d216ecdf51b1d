#include "TransferProgress.h"

#include <QFileInfo>

#include "LocalNames.h"
#include "TaskQueue.h"
#include "TransferListStore.h"

#ifdef Q_OS_WIN
#include <io.h>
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
    return unit == 0 ? QString("%1 B").arg(qint64(dBytes))
                     : QString("%1 %2").arg(dBytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

void TransferProgress::Track(int nTaskId, const QString& qsName, qint64 nTotal, int nKind)
{
    Item item;
    item.name = PrintableText(nKind == 0 ? QFileInfo(qsName).fileName() : qsName);
    item.total = nTotal;
    item.kind = nKind;
    item.lastMs = m_clock.elapsed();
    m_items.insert(nTaskId, item);
}

void TransferProgress::Erase()
{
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
    for (const TaskEntry& e : qAsConst(running)) {
        const auto it = m_items.find(e.taskId);
        if (it == m_items.end() || e.state != TaskEntry::Running)
            continue;
        const QString key = QString::number(e.taskId);
        const TransferMap& rows = it->kind == 0 ? uploads : downloads;
        const auto row = rows.constFind(key);
        if (row == rows.constEnd())
            continue;
        const double done = double(row->progress) * double(it->total);
        const qint64 dt = now - it->lastMs;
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
        lines.append(QString(it->kind == 0 ? QStringLiteral("up   ") : QStringLiteral("down "))
            + it->name.left(40).leftJustified(40) + QLatin1Char(' ') + figures);
    }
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
    if (m_tty)
        Erase();
    std::fprintf(m_out, "%s %s %s (%s)\n", it->kind == 0 ? "up  " : "down", bOk ? "done  " : "FAILED",
        it->name.toLocal8Bit().constData(), HumanBytes(double(it->total)).toLocal8Bit().constData());
    std::fflush(m_out);
    m_items.remove(nTaskId);
}
