#include "LocalNames.h"

#include <QDir>

QString SafeLocalName(const QString& qsName)
{
    QString safe = qsName;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        bool bad = u < 0x20 || u == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\');
#ifdef Q_OS_WIN
        bad = bad || QStringLiteral("<>:\"|?*").contains(c);
#endif
        if (bad)
            c = QLatin1Char('_');
    }
    if (safe.isEmpty())
        return QStringLiteral("_");
    if (safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QString(safe.size(), QLatin1Char('_'));
    return safe;
}

QString SafeLocalPath(const QString& qsFolder, const QString& qsName)
{
    return QDir(qsFolder).filePath(SafeLocalName(qsName));
}
