/*
 * Formats the main window's quota figures and user name as plain strings. Sizes pick a unit by
 * dividing bytes by 1024 steps, and the percentage is truncated toward zero.
 */
#include "KLMainTexts.h"

#include "AppUtils.h"

namespace KLMainTexts {

QString QuotaFigure(quint64 nBytes, const QString& qsZero)
{
    if (nBytes == 0)
        return qsZero;
    // Example: 3,221,225,472 bytes gives k = 3,145,728, and k / 1,048,576 = 3 gives "3.00G".
    // Exactly 1,048,576 bytes gives k / 1024 = 1, which is not above 1, so the result is
    // "1024.00K".
    const double k = double(nBytes) / 1024.0;
    if (k / 1048576.0 > 1)
        return QStringLiteral("%1G").arg(k / 1048576.0, 0, 'f', 2);
    if (k / 1024.0 > 1)
        return QStringLiteral("%1M").arg(k / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1K").arg(k, 0, 'f', 2);
}

QString QuotaText(quint64 nUsed, quint64 nTotal)
{
    return QuotaFigure(nUsed, QStringLiteral("0M")) + QLatin1Char('/')
        + QuotaFigure(nTotal, QStringLiteral("0G"));
}

int QuotaPercent(quint64 nUsed, quint64 nTotal)
{
    if (nTotal == 0)
        return 0;
    // Example: 1 used of 3 gives 33.33, truncated to 33.
    return int(float(double(nUsed) / double(nTotal) * 100.0));
}

QString UserBoxName(const QString& qsScreenName)
{
    if (qsScreenName.isEmpty())
        return QStringLiteral("云川用户");
    return Shorten(qsScreenName, 8);
}

} // namespace KLMainTexts
