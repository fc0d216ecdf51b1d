#pragma once

// Helpers shared by the update tests: a private home, data folder and
// temporary folder (the inter-process keys live there), and update lists.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QTextCodec>

#include "Utilities.h"

// Points the home, the data folder (also for child processes, which are not
// in test mode) and the temporary folder below root.
inline void IsolateUpdateEnvironment(const QString& root)
{
    QDir().mkpath(root + "/home");
    QDir().mkpath(root + "/tmp");
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/home/.qttest/share"));
    qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));
    QStandardPaths::setTestModeEnabled(true);
}

// One list element: tag, then the attributes as name/value pairs.
struct ListElement {
    QString tag;
    QList<QPair<QString, QString>> attributes;
};

inline QString XmlAttr(const QString& name, const QString& value)
{
    return QStringLiteral(" %1=\"%2\"").arg(name, value.toHtmlEscaped());
}

// Writes a GBK-encoded update list.
inline bool WriteUpdateList(const QString& path, const QList<QPair<QString, QString>>& rootAttributes,
    const QList<ListElement>& elements)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<KeldoUpdate");
    for (const auto& a : rootAttributes)
        text += XmlAttr(a.first, a.second);
    text += QStringLiteral(">\n");
    for (const ListElement& e : elements) {
        text += QStringLiteral("  <") + e.tag;
        for (const auto& a : e.attributes)
            text += XmlAttr(a.first, a.second);
        text += QStringLiteral("/>\n");
    }
    text += QStringLiteral("</KeldoUpdate>\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QTextCodec::codecForName("GBK")->fromUnicode(text)) > 0;
}

inline ListElement FileNode(const QString& name, const QString& version, const QString& productPath,
    const QString& md5, const QString& tag = QStringLiteral("UpdateFileNode"))
{
    return { tag,
        { { "name", name }, { "Version", version }, { "ProductPath", productPath }, { "MD5", md5 } } };
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString Md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}
