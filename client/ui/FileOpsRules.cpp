/*
 * Applies the naming rules shared by the folder tree and the item views, without any widget code.
 */
#include "FileOpsRules.h"

namespace FileOpsRules {

QString NewFolderName(const QSet<QString>& taken)
{
    const QString base = QStringLiteral("新建文件夹");
    QString name = base;
    // Numbering starts at 1 and stops at the first free name. If taken holds the base and "(1)",
    // the result is "新建文件夹(2)".
    for (int n = 1; taken.contains(name); ++n)
        name = QStringLiteral("%1(%2)").arg(base).arg(n);
    return name;
}

QString EditedName(const QString& qsText)
{
    QString name = qsText;
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    // left counts UTF-16 code units, after both kinds of line break are gone.
    return name.left(100);
}

} // namespace FileOpsRules
