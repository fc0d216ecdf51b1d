/*
 * Turns names and text from the service into local path components and printable text. The
 * renaming and the escaping test characters with the same control and bidirectional check, so both
 * treat the same characters as unsafe.
 */
#include "LocalNames.h"

#include <QDir>

#include <algorithm>

namespace {

// Characters a terminal acts on, or that reorder the text around them.
bool isControlOrBidi(ushort u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
        || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString SafeLocalName(const QString& qsName)
{
    QString safe = qsName;
    // Each offending character becomes "_" in place, so the length never changes: "a/b" gives
    // "a_b".
    for (QChar& c : safe) {
        bool bad = isControlOrBidi(c.unicode()) || c == QLatin1Char('/') || c == QLatin1Char('\\');
#ifdef Q_OS_WIN
        bad = bad || QStringLiteral("<>:\"|?*").contains(c);
#endif
        if (bad)
            c = QLatin1Char('_');
    }
    if (safe.isEmpty())
        return QStringLiteral("_");
    // Only the whole name counts, so ".." becomes "__" while "..x" stays as it is.
    if (safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QString(safe.size(), QLatin1Char('_'));
    return safe;
}

QString SafeLocalPath(const QString& qsFolder, const QString& qsName)
{
    return QDir(qsFolder).filePath(SafeLocalName(qsName));
}

QString PrintableText(const QString& qsText)
{
    // Text with nothing to escape is returned as it is, without building a copy.
    if (std::none_of(qsText.begin(), qsText.end(), [](QChar c) { return isControlOrBidi(c.unicode()); }))
        return qsText;
    QString out;
    out.reserve(qsText.size());
    for (const QChar c : qsText) {
        const ushort u = c.unicode();
        if (!isControlOrBidi(u))
            out += c;
        else if (u <= 0xff)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return out;
}
