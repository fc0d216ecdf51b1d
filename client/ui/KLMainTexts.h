#pragma once

#include <QString>

// Texts of the main window, widget-free so they are tested as tables.
namespace KLMainTexts {

// One quota figure: "%1G", "%1M" or "%1K" with two decimals, the unit the
// largest whose value is strictly above 1; 0 bytes gives sZero ("0M" for
// the used figure, "0G" for the total).
QString QuotaFigure(quint64 nBytes, const QString& qsZero);
// "used/total".
QString QuotaText(quint64 nUsed, quint64 nTotal);
// Used share in whole percent, truncated; 0 when the total is 0.
int QuotaPercent(quint64 nUsed, quint64 nTotal);
// The user box's name: up to 8 characters whole, else 8 and "..."; "云川用户"
// when empty.
QString UserBoxName(const QString& qsScreenName);

} // namespace KLMainTexts
