#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Terminal text without a terminal library: how many columns a text takes
// (wide East Asian characters two, combining marks none), sizes the way
// "ls -h" shows them, and tables whose columns line up on screen.
namespace TextTable {

int DisplayWidth(const QString& qsText);
// 0, 999, 1.5K, 23M, 4.0G: one decimal below ten, rounded up as "ls -h" does.
QString HumanSize(qint64 nBytes);
// qsText padded with spaces to nWidth columns, on the right or on the left.
QString PadRight(const QString& qsText, int nWidth);
QString PadLeft(const QString& qsText, int nWidth);

class Table {
public:
    enum Align { Left, Right };
    void SetHeader(const QStringList& header, const QList<Align>& align);
    void AddRow(const QStringList& row);
    // One line per row, the header first; columns two spaces apart, the last
    // column never padded.
    QStringList Lines() const;
    int RowCount() const { return m_rows.size(); }

private:
    QStringList m_header;
    QList<Align> m_align;
    QList<QStringList> m_rows;
};

} // namespace TextTable
