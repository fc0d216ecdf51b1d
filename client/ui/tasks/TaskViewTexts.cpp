/*
 * Fixed texts, styles and small checks shared by the transfer views, with no state of their own.
 * The size formatter and the two checks take raw strings and numbers; the rest return constant
 * texts keyed by kind, 0 for uploads and anything else for downloads.
 */
#include "TaskViewTexts.h"

#include <QDir>

namespace TaskViewTexts {

QString SizeText(const QString& qsSize)
{
    bool ok = false;
    // toULongLong fails on empty, negative or non-digit text, and such text is returned unchanged,
    // just as "0" is.
    const qulonglong n = qsSize.toULongLong(&ok);
    if (!ok || n == 0)
        return qsSize;
    const double k = double(n) / 1024.0;
    // For example, 2097152 bytes gives k = 2048, and 2048 / 1024 = 2.0 is above 1.0, so the result
    // is "2.00M".
    if (k / 1024.0 > 1.0)
        return QStringLiteral("%1M").arg(k / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1K").arg(k, 0, 'f', 2);
}

bool DownloadFolderGone(const QString& qsDir)
{
    // "0" counts as no folder set, like an empty string, so neither is reported as gone.
    if (qsDir.isEmpty() || qsDir == QLatin1String("0"))
        return false;
    return !QDir(qsDir).exists();
}

bool QuotaExceeded(qint64 nUsed, qint64 nTotal, const QString& qsSize)
{
    // An unparseable size reads as 0. For example, used 90, total 100 and size "20" sum to 110,
    // which is above 100, so the result is true.
    return nUsed + qsSize.toLongLong() > nTotal;
}

QString TrayTitle()
{
    return QStringLiteral("柯朵提示:");
}

QString DownloadFolderGoneText()
{
    return QStringLiteral("默认下载目录已经不存在,文件下载不成功.\n请重新设置.");
}

QString QuotaFullText()
{
    return QStringLiteral("您的柯朵空间不足,上传失败!");
}

QString AlreadyQueuedText()
{
    return QStringLiteral("文件已经在上传列表中");
}

QString CancelText()
{
    return QStringLiteral("取消");
}

QString RetryText()
{
    return QStringLiteral("点击重试");
}

QString CancelAllText()
{
    return QStringLiteral("取消所有");
}

QString CancelWord(int nKind)
{
    return nKind == 0 ? QStringLiteral("取消上传") : QStringLiteral("取消下载");
}

QString CancelAllWord(int nKind)
{
    return nKind == 0 ? QStringLiteral("取消所有上传") : QStringLiteral("取消所有下载");
}

QString RetryWord()
{
    return QStringLiteral("重试");
}

QString LinkStyle()
{
    return QStringLiteral("color: rgb(0, 85, 255);\nfont: 75 9pt 宋体;\ntext-decoration: underline;");
}

QString RetryLinkStyle()
{
    return QStringLiteral("color: #FF0000;\nfont: 75 9pt 宋体;\ntext-decoration: underline;");
}

QString Caption(int nKind, int nCount)
{
    const QString word = nKind == 0 ? QStringLiteral("上传") : QStringLiteral("下载");
    // For example, kind 1 with a count of 3 gives "下载:3"; a zero or negative count gives the bare
    // word.
    return nCount > 0 ? QStringLiteral("%1:%2").arg(word).arg(nCount) : word;
}

} // namespace TaskViewTexts
