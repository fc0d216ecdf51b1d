#include "UpdateList.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTextStream>

#include "Utilities.h"

Q_LOGGING_CATEGORY(lcUpdateList, "keldo.update.list", QtWarningMsg)

namespace {

QString ExeName(const char* base)
{
#ifdef Q_OS_WIN
    return QLatin1String(base) + QStringLiteral(".exe");
#else
    return QLatin1String(base);
#endif
}

bool IsSafeComponent(const QString& part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (const QChar ch : part) {
        // ':' opens a drive or a stream on Windows; control characters never
        // belong in a program file's name.
        if (ch == QLatin1Char(':') || ch.unicode() < 0x20 || ch == QChar(0x7f))
            return false;
    }
    return true;
}

bool LooksExecutable(const QString& path)
{
    if (!FileVersionString(path).isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head
        == QByteArray("\x7f"
                      "ELF",
            4)
        || head.startsWith("#!");
}

} // namespace

namespace UpdateList {

QString ListFileName()
{
    return QStringLiteral("KedloPCLitUpDateList.xml");
}

QString ClientExeName()
{
    return ExeName("KeldoPCLit");
}

QString UpdaterExeName()
{
    return ExeName("KeldoLitUpdater");
}

QString ListPath()
{
    return QDir(AppDataDir()).filePath(ListFileName());
}

QString StagingDir()
{
    return QDir(AppDataDir()).filePath(QStringLiteral("UpdateTmp"));
}

QString FailMarkerPath()
{
    return QDir(AppDataDir()).filePath(QStringLiteral("UpdateFail.txt"));
}

QString FileUrl(const QString& qsHost, const QString& qsName)
{
    return QStringLiteral("http://") + qsHost + QStringLiteral("//") + qsName;
}

bool Load(const QString& path, QDomDocument& doc)
{
    doc = QDomDocument();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcUpdateList) << "不能打开文件！" << path;
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("GBK"));
    const QString text = stream.readAll();
    file.close();
    QString error;
    int line = 0;
    if (!doc.setContent(text, &error, &line)) {
        qCDebug(lcUpdateList) << "update list is not well-formed:" << error << "line" << line;
        doc = QDomDocument();
        return false;
    }
    return true;
}

UpdateEntryMap ReadEntries(const QDomDocument& doc, const QString& qsTagName)
{
    UpdateEntryMap entries;
    const QDomElement root = doc.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement() || node.nodeName() != qsTagName)
            continue;
        const QDomElement element = node.toElement();
        UpdateFileEntry entry;
        entry.name = element.attribute(QStringLiteral("name"));
        entry.Version = element.attribute(QStringLiteral("Version"));
        entry.ProductPath = element.attribute(QStringLiteral("ProductPath"));
        entry.MD5 = element.attribute(QStringLiteral("MD5"));
        if (!entries.contains(entry.name))
            entries.insert(entry.name, entry);
    }
    return entries;
}

bool IsSafeEntry(const UpdateFileEntry& entry)
{
    const QString& name = entry.name;
    if (!IsSafeComponent(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    QString folder = entry.ProductPath;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A leading pair of separators names a network share.
    if (folder.startsWith(QLatin1String("//")))
        return false;
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!IsSafeComponent(part))
            return false;
    }
    return true;
}

QString EntryPath(const QString& qsBase, const UpdateFileEntry& entry, bool withSeparator)
{
    if (qsBase.isEmpty() || !IsSafeEntry(entry))
        return QString();
    QString folder = entry.ProductPath;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(qsBase));
    // Joined verbatim, as the list's authors expect; only the result is checked.
    const QString joined
        = QDir::cleanPath(base + (withSeparator ? QStringLiteral("/") : QString()) + folder + entry.name);
    if (!joined.startsWith(base + QLatin1Char('/')))
        return QString();
    return QDir::toNativeSeparators(joined);
}

bool InstallCopy(const QString& qsStaged, const QString& qsInstalled)
{
    if (!QFile::exists(qsStaged))
        return false;
    const QString fresh = qsInstalled + QStringLiteral(".klnew");
    QFile::remove(fresh);
    if (!QFile::copy(qsStaged, fresh))
        return false;
    QFile::Permissions mode = QFile::permissions(fresh);
    if (QFile::exists(qsInstalled)) {
        mode = QFile::permissions(qsInstalled);
        if (!QFile::remove(qsInstalled)) {
            QFile::remove(fresh);
            return false;
        }
    } else if (LooksExecutable(fresh)) {
        mode |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    }
    QFile::setPermissions(fresh, mode);
    if (!QFile::rename(fresh, qsInstalled)) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

} // namespace UpdateList
