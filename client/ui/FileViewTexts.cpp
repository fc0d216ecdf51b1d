/*
 * Holds the texts and icons of the file views. FileIconTable reads an XML table mapping extensions
 * to icons and answers icon resource paths. The FileViewTexts functions build type, size, time,
 * tooltip, selection and toolbar texts from names, byte counts and FileInfo records. Only
 * FileIconTable keeps state, in its hash; every other function works only from its arguments.
 */
#include "FileViewTexts.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QXmlStreamReader>

#include "AppUtils.h"
#include "FileInfo.h"

namespace {
Q_LOGGING_CATEGORY(lcIcons, "keldo.ui.icons")

// The text of the element the reader stands on, and of nothing below it.
QString ElementText(QXmlStreamReader& xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}
} // namespace

bool FileIconTable::Load(const QString& qsPath)
{
    // Cleared first, so every failure return below leaves the table empty.
    m_icons.clear();
    QFile file(qsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcIcons, "no icon table at %s", qPrintable(qsPath));
        return false;
    }
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    // Falls back to the local 8-bit codec when no GBK codec is available.
    const QString text = gbk ? gbk->toUnicode(file.readAll()) : QString::fromLocal8Bit(file.readAll());

    QHash<QString, QString> icons;
    QXmlStreamReader xml(text);
    // An empty or unreadable document has no document element and gives false.
    if (!xml.readNextStartElement())
        return false;
    // Only the children of the document element count, in their order.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            const QString key = ElementText(xml);
            // A repeated <key> keeps any icon already assigned and does not reset it to empty.
            if (!icons.contains(key))
                icons.insert(key, QString());
        } else if (xml.name() == QLatin1String("dict")) {
            QStringList parts;
            while (xml.readNextStartElement())
                parts << ElementText(xml);
            // The first child text is the extension and the second is the icon. A dict whose
            // extension was not declared by an earlier <key> is ignored, as is one with fewer than
            // two children.
            if (parts.size() >= 2) {
                auto it = icons.find(parts.at(0));
                if (it != icons.end())
                    *it = parts.at(1);
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        // A file that does not parse gives no table at all, not half of one.
        qCDebug(lcIcons, "icon table %s: %s", qPrintable(qsPath), qPrintable(xml.errorString()));
        return false;
    }
    m_icons = icons;
    return true;
}

QString FileIconTable::IconName(const QString& qsFileName) const
{
    const int dot = qsFileName.lastIndexOf(QLatin1Char('.'));
    // Keys are stored as written, so this lower-cased lookup only matches keys written in lower
    // case. "Photo.JPG" looks up "jpg".
    const QString ext = (dot < 0 ? qsFileName : qsFileName.mid(dot + 1)).toLower();
    const QString icon = m_icons.value(ext);
    return QStringLiteral(":/KeldoPCLit/image/fileicon/%1")
        .arg(icon.isEmpty() ? QStringLiteral("page_white.png") : icon + QStringLiteral(".png"));
}

namespace FileViewTexts {

QString FolderIcon()
{
    return QStringLiteral(":/KeldoPCLit/image/folder_yellow.png");
}

QString FileType(const QString& qsFileName)
{
    const int dot = qsFileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("文件") : qsFileName.mid(dot + 1);
}

QString SizeText(quint64 nBytes)
{
    const double k = double(nBytes) / 1024.0;
    // Strictly more than 1 MiB is needed to show M. 1048576 bytes gives "1024.00K", 2097152 gives
    // "2.00M" and 512 gives "0.50K".
    if (k / 1024.0 > 1)
        return QStringLiteral("%1M").arg(k / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1K").arg(k, 0, 'f', 2);
}

QString ListSizeText(const QString& qsLength)
{
    const quint64 n = qsLength.toULongLong();
    // Zero, empty and non-numeric lengths all parse to 0, so the raw text is shown, e.g. "0" or
    // "".
    return n == 0 ? qsLength : SizeText(n);
}

QString ToolTipSizeText(quint64 nBytes)
{
    const double k = double(nBytes) / 1024.0;
    // arg(double) with no format uses 'g', so 1536 bytes gives "1.5K" instead of "1.50K".
    if (k / 1024.0 > 1)
        return QStringLiteral("%1M").arg(k / 1024.0);
    return QStringLiteral("%1K").arg(k);
}

QString TimeText(const QString& qsSeconds)
{
    bool ok = false;
    const qint64 secs = qsSeconds.toLongLong(&ok);
    // Empty or non-numeric text gives an empty string. "0" is a valid time and shows the 1970
    // epoch.
    if (!ok)
        return QString();
    // fromSecsSinceEpoch gives local time, formatted by the default QLocale.
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(secs), QLocale::LongFormat);
}

QString FileToolTip(const FileInfo& info)
{
    QString tip = QStringLiteral("文件名: ") + info.name;
    if (info.isDir) {
        tip += QStringLiteral("\n类型: 文件夹");
    } else {
        tip += QStringLiteral("\n类型: ") + FileType(info.name);
        tip += QStringLiteral("\n时间: ") + TimeText(info.ltime);
        tip += QStringLiteral("\n大小: ") + ToolTipSizeText(info.length.toULongLong());
    }
    return WrapLongName(tip);
}

QString FolderPathText(const QString& qsFolderPath)
{
    return QStringLiteral("    我的柯朵") + qsFolderPath;
}

QString SelectionText(int nCount, const FileInfo* one)
{
    // The count is checked before the record, so several items never show one item's details.
    if (nCount > 1)
        return QStringLiteral("您共选择了%1个文件").arg(nCount);
    if (nCount != 1 || !one)
        return QString();
    if (one->isDir)
        return QStringLiteral("文件夹名:%1 ").arg(one->name);
    return QStringLiteral("文件名:%1 文件大小:%2 ").arg(one->name, SizeText(one->length.toULongLong()));
}

QList<QPair<QString, bool>> ToolBarStates(int nViewType, int nSelected, bool bOneFolder, bool bListEmpty)
{
    QList<QPair<QString, bool>> states;
    // Sharing is enabled only for a single selected item that is not a folder.
    if (nViewType == ViewFolderList || nViewType == ViewFolderIcons) {
        const bool any = nSelected > 0;
        states << qMakePair(QStringLiteral("下载"), any) << qMakePair(QStringLiteral("删除"), any)
               << qMakePair(QStringLiteral("移动"), any)
               << qMakePair(QStringLiteral("分享"), nSelected == 1 && !bOneFolder);
    } else if (nViewType == ViewRecycle) {
        states << qMakePair(QStringLiteral("还原"), nSelected > 0)
               << qMakePair(QStringLiteral("清空回收站"), !bListEmpty);
    }
    // The hot-files view and any other value produce an empty list.
    return states;
}

} // namespace FileViewTexts
