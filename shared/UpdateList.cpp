/*
 * Fetches, checks and applies the update list. Fetch downloads the list and, when a public key is
 * configured, its detached signature. Load reads the list under a size cap, checks its signature
 * and nesting depth, decodes it as GBK and parses it into a DOM. ReadEntries turns one tag's
 * elements into entries keyed by name, and EntryPath confines each entry's file under a base
 * folder. InstallCopy moves a staged file into place through a temporary file beside the target.
 */
#include "UpdateList.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTextStream>
#include <QXmlStreamReader>

#include "DeployConfig.h"
#include "HttpFileDownload.h"
#include "UpdateSignature.h"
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

// Judges one path component only. For example "bin" passes, while ".." and "a:b" fail; slashes are
// not checked here, so callers must reject or split on them first.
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

const qint64 kMaxSignatureBytes = 1024;

// Walks the text without building a tree, so a hostile nesting cannot
// exhaust the stack. False when elements nest deeper than nMaxDepth (then
// tooDeep is set) or the reader finds the text malformed.
bool NestingWithin(const QString& text, int nMaxDepth, bool& tooDeep)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    tooDeep = false;
    // depth counts the open elements. With nMaxDepth 2, a third nested start element returns at
    // once without reading further.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > nMaxDepth) {
            tooDeep = true;
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return !reader.hasError();
}

bool SignatureAccepted(const QString& listPath, const QByteArray& bytes)
{
    const QString keyText = DeployConfig::instance().updatePublicKey();
    // With no key configured, signatures are not required and every list passes this step.
    if (keyText.isEmpty())
        return true;
    // A key that cannot be read must not turn the check off.
    const QByteArray key = UpdateSignature::DecodePublicKey(keyText);
    if (key.isEmpty()) {
        qCWarning(lcUpdateList) << "update list refused: the update public key is malformed";
        return false;
    }
    QFile file(UpdateList::SignaturePath(listPath));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcUpdateList) << "update list refused: it carries no signature";
        return false;
    }
    // At most kMaxSignatureBytes of the signature file are read. The bytes verified are the list
    // file's raw contents, before any decoding.
    if (!UpdateSignature::Verify(bytes, file.read(kMaxSignatureBytes), key)) {
        qCWarning(lcUpdateList) << "update list refused: its signature does not verify";
        return false;
    }
    return true;
}

bool LooksExecutable(const QString& path)
{
    // A file with a version string counts as executable. Otherwise its first four bytes are
    // compared with a fixed header and with a "#!" script line.
    if (!FileVersionString(path).isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArray::fromHex("7f454c46") || head.startsWith("#!");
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

QString SignaturePath(const QString& qsListPath)
{
    return qsListPath + QStringLiteral(".sig");
}

int Fetch(const QString& qsHost, const QString& qsListPath)
{
    const QString sigPath = SignaturePath(qsListPath);
    QFile::remove(sigPath);
    // The list is capped at kMaxListBytes while it downloads, as well as when Load reads it.
    const int result = HttpFileDownload(FileUrl(qsHost, ListFileName()), qsListPath, kMaxListBytes);
    if (result != 200) {
        // The error page would otherwise stay behind as the list, for the
        // updater to load as one.
        QFile::remove(qsListPath);
        return result;
    }
    // Without a key the signature is not fetched. The old signature was already removed above, so
    // a stale one cannot pair with a new list.
    if (!DeployConfig::instance().updatePublicKey().isEmpty()) {
        const QString sigUrl = FileUrl(qsHost, SignaturePath(ListFileName()));
        if (HttpFileDownload(sigUrl, sigPath, kMaxSignatureBytes) != 200)
            QFile::remove(sigPath);
    }
    return result;
}

void Discard(const QString& qsListPath)
{
    QFile::remove(qsListPath);
    QFile::remove(SignaturePath(qsListPath));
}

bool Load(const QString& path, QDomDocument& doc)
{
    doc = QDomDocument();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcUpdateList) << "不能打开文件！" << path;
        return false;
    }
    // Reading one byte past the cap tells a file of exactly kMaxListBytes from a longer one: a
    // single extra byte makes the size exceed the cap.
    const QByteArray bytes = file.read(kMaxListBytes + 1);
    file.close();
    if (bytes.size() > kMaxListBytes) {
        qCWarning(lcUpdateList) << "update list refused: larger than" << kMaxListBytes << "bytes";
        return false;
    }
    if (!SignatureAccepted(path, bytes))
        return false;
    QTextStream stream(bytes);
    // The bytes are decoded as GBK here, so the parser receives text rather than bytes.
    stream.setCodec(QTextCodec::codecForName("GBK"));
    const QString text = stream.readAll();
    bool tooDeep = false;
    if (!NestingWithin(text, kMaxListDepth, tooDeep)) {
        if (tooDeep)
            qCWarning(lcUpdateList) << "update list refused: elements nested deeper than" << kMaxListDepth;
        else
            qCDebug(lcUpdateList) << "update list is not well-formed";
        return false;
    }
    QString error;
    int line = 0;
    if (!doc.setContent(text, &error, &line)) {
        qCDebug(lcUpdateList) << "update list is not well-formed:" << error << "line" << line;
        // A failed parse may leave part of a tree behind; resetting doc means callers never see
        // one.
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
        // When names repeat, the first element wins and later ones are skipped.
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
    // Empty parts are skipped, so "a//b/" splits into a and b; only a leading double separator is
    // refused above.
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
    // Example: base "/opt/app", ProductPath "lib\" and name "x.so" with withSeparator give
    // "/opt/app/lib/x.so". Without the separator they give "/opt/applib/x.so", which fails the
    // prefix check and yields an empty path.
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(qsBase));
    // Joined verbatim, as the list's authors expect; only the result is checked.
    const QString joined
        = QDir::cleanPath(base + (withSeparator ? QStringLiteral("/") : QString()) + folder + entry.name);
    // The prefix includes the separator, so a sibling such as "/opt/app2" does not pass as a path
    // inside "/opt/app".
    if (!joined.startsWith(base + QLatin1Char('/')))
        return QString();
    return QDir::toNativeSeparators(joined);
}

bool MakeStagingDir()
{
    const QString dir = StagingDir();
    if (!QDir().mkpath(dir))
        return false;
    // Staged program files wait here before they are run; nobody else may
    // swap them.
    return QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool DigestsEqual(const QString& a, const QString& b)
{
    // Case is ignored, so a digest written in upper-case hex matches the same digest in lower
    // case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool InstallCopy(const QString& qsStaged, const QString& qsInstalled)
{
    if (!QFile::exists(qsStaged))
        return false;
    // The file is copied to a temporary beside the target first, so a failed copy leaves the
    // installed file untouched.
    const QString fresh = qsInstalled + QStringLiteral(".klnew");
    QFile::remove(fresh);
    if (!QFile::copy(qsStaged, fresh))
        return false;
    // An existing target's permissions carry over to the replacement. A new file keeps the copy's
    // mode, plus execute bits for all classes when it looks executable.
    QFile::Permissions mode = QFile::permissions(fresh);
    if (QFile::exists(qsInstalled)) {
        mode = QFile::permissions(qsInstalled);
        // The old file is removed before the rename because QFile::rename does not overwrite an
        // existing file.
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
