/*
 * Measures how many terminal columns a text takes, formats byte counts as short sizes, and pads
 * text to a column width, all by counting columns rather than characters. Table collects a header
 * and rows, and Lines measures every cell of both to find each column's width before it builds any
 * line, so all rows must be added before Lines is called.
 */
#include "TextTable.h"

#include <QVector>

#include <cmath>

namespace TextTable {

namespace {

bool isWide(uint c)
{
    // Ranges of code points counted as two columns; anything outside them is one column unless
    // isZeroWidth claims it first.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x231A && c <= 0x231B) || (c >= 0x2329 && c <= 0x232A)
        || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19)
        || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6)
        || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x2FFFD)
        || (c >= 0x30000 && c <= 0x3FFFD);
}

bool isZeroWidth(uint c)
{
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF)
        return true;
    if (c >= 0x1160 && c <= 0x11FF) // Hangul jamo joined to the syllable before
        return true;
    // Any other combining mark that is not spacing takes no column of its own.
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing;
}

} // namespace

int DisplayWidth(const QString& qsText)
{
    int width = 0;
    // Going through UCS-4 makes a character above U+FFFF one code point rather than two surrogate
    // halves, so it is counted once.
    const QVector<uint> points = qsText.toUcs4();
    for (uint c : points) {
        if (isZeroWidth(c))
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

QString HumanSize(qint64 nBytes)
{
    // Negative input is shown as 0.
    if (nBytes < 1024)
        return QString::number(qMax<qint64>(nBytes, 0));
    static const char units[] = { 'K', 'M', 'G', 'T', 'P', 'E' };
    double value = double(nBytes);
    int unit = -1;
    // The unit stops at the sixth, so the largest sizes stay in that unit rather than running past
    // the table.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    // Rounded up, so a size is never shown smaller than it is; 1023.9K
    // becomes 1.0M rather than 1024K.
    if (value < 10.0) {
        // The small epsilon keeps a value that is exactly a tenth, such as 1.5, from being bumped
        // up by floating-point error. For 10200 bytes, 9.96K becomes 10.0, so this branch is left
        // and "10K" is shown instead.
        value = std::ceil(value * 10.0 - 1e-9) / 10.0;
        if (value < 10.0)
            return QString::number(value, 'f', 1) + QLatin1Char(units[unit]);
    }
    value = std::ceil(value - 1e-9);
    // For 1048575 bytes, 1023.999K rounds up to 1024, which is shown as the next unit.
    if (value >= 1024.0 && unit < 5)
        return QStringLiteral("1.0") + QLatin1Char(units[unit + 1]);
    return QString::number(qint64(value)) + QLatin1Char(units[unit]);
}

QString PadRight(const QString& qsText, int nWidth)
{
    const int w = DisplayWidth(qsText);
    return w >= nWidth ? qsText : qsText + QString(nWidth - w, QLatin1Char(' '));
}

QString PadLeft(const QString& qsText, int nWidth)
{
    const int w = DisplayWidth(qsText);
    return w >= nWidth ? qsText : QString(nWidth - w, QLatin1Char(' ')) + qsText;
}

void Table::SetHeader(const QStringList& header, const QList<Align>& align)
{
    m_header = header;
    m_align = align;
}

void Table::AddRow(const QStringList& row)
{
    m_rows.append(row);
}

QStringList Table::Lines() const
{
    QList<QStringList> all;
    if (!m_header.isEmpty())
        all.append(m_header);
    all += m_rows;
    int columns = 0;
    for (const QStringList& row : qAsConst(all))
        columns = qMax(columns, row.size());
    QVector<int> widths(columns, 0);
    for (const QStringList& row : qAsConst(all)) {
        for (int i = 0; i < row.size(); ++i)
            widths[i] = qMax(widths[i], DisplayWidth(row.at(i)));
    }
    QStringList lines;
    for (const QStringList& row : qAsConst(all)) {
        QString line;
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0)
                line += QLatin1String("  ");
            const bool last = i == row.size() - 1;
            // A column with no alignment given is left-aligned.
            const bool right = m_align.value(i, Left) == Right;
            if (right)
                line += PadLeft(row.at(i), widths[i]);
            else
                line += last ? row.at(i) : PadRight(row.at(i), widths[i]);
        }
        lines.append(line);
    }
    return lines;
}

} // namespace TextTable
