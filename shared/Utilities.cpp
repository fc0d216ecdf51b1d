/*
 * Compares dotted versions, reads the version block embedded in an executable, hashes whole files
 * with MD5 and finds the per-user data folder. A version block is KELDO_VERSION_MARKER, then a
 * four-part dotted version, then a NUL. VersionBlockFor writes one and FileVersionString finds the
 * first complete one in a file, so the two must agree on that layout.
 */
#include "Utilities.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cctype>

#ifndef KELDO_VERSION_MARKER
#error "KELDO_VERSION_MARKER must come from the build"
#endif

namespace {

// Splits off the first dot-separated component of rest.
QString TakeComponent(QString& rest)
{
    // With no dot left, the whole rest is the last component and rest becomes empty, which later
    // ends VersionIsNewer's loop.
    const int dot = rest.indexOf(QLatin1Char('.'));
    QString head;
    if (dot < 0) {
        head = rest;
        rest.clear();
    } else {
        head = rest.left(dot);
        rest = rest.mid(dot + 1);
    }
    return head;
}

bool IsVersionText(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray& part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        // Each part must be a non-empty decimal of at most 65535, so "1.2.3.70000" is refused.
        if (!ok || part.isEmpty() || n > 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

bool VersionIsNewer(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return false;
    QString restA = a;
    QString restB = b;
    QString compA = TakeComponent(restA);
    QString compB = TakeComponent(restB);
    // Comparison stops at the first empty component on either side, so "1.2.3" against "1.2" is
    // not newer, and "1..5" is compared only up to its first part. "1.10" beats "1.9" because
    // parts compare as numbers, and a non-numeric part counts as 0.
    while (!compA.isEmpty() && !compB.isEmpty()) {
        const qulonglong na = compA.toULongLong();
        const qulonglong nb = compB.toULongLong();
        if (na > nb)
            return true;
        if (na < nb)
            return false;
        compA = TakeComponent(restA);
        compB = TakeComponent(restB);
    }
    return false;
}

QByteArray VersionBlockFor(const QString& version)
{
    return QByteArray(KELDO_VERSION_MARKER) + version.toLatin1() + '\0';
}

QString FileVersionString(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return QString();
    const qint64 size = file.size();
    const uchar* data = file.map(0, size);
    QByteArray copy;
    // When the file cannot be mapped, a full read serves instead; copy keeps those bytes alive for
    // the search.
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    const QByteArray marker(KELDO_VERSION_MARKER);
    const QByteArray haystack = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    // The reader's own code holds the bare marker too; only a marker followed by
    // a complete four-part version counts as a block.
    for (int at = haystack.indexOf(marker); at >= 0; at = haystack.indexOf(marker, at + 1)) {
        const int start = at + marker.size();
        int end = start;
        // The longest valid text is 23 characters (four five-digit parts and three dots), so the
        // cap of 24 only stops runaway digit runs.
        while (end < haystack.size() && end - start < 24
            && (std::isdigit(uchar(haystack.at(end))) || haystack.at(end) == '.'))
            ++end;
        const QByteArray text = haystack.mid(start, end - start);
        if (end < haystack.size() && haystack.at(end) == '\0' && IsVersionText(text)) {
            const QList<QByteArray> parts = text.split('.');
            return QStringLiteral("%1.%2.%3.%4")
                .arg(parts[0].toUInt())
                .arg(parts[1].toUInt())
                .arg(parts[2].toUInt())
                .arg(parts[3].toUInt());
        }
    }
    return QString();
}

bool FileMd5Hex(const QString& path, QString& qsDigest)
{
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file succeeds without touching qsDigest, so a caller must preset it.
    if (file.size() == 0)
        return true;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return false;
    qsDigest = QString::fromLatin1(hash.result().toHex().toUpper());
    return true;
}

QString AppDataDir()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("KeldoLite"));
    // It comes to hold the remembered account: owner-only from the start.
    if (!QFileInfo::exists(path) && QDir().mkpath(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
