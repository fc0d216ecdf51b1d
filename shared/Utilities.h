#pragma once

#include <QByteArray>
#include <QString>

// Helpers both programs carry with identical behaviour.

// True when version a is strictly newer than b, comparing dotted numeric
// components left to right; a side that runs out first never makes a newer.
bool VersionIsNewer(const QString& a, const QString& b);

// The "%d.%d.%d.%d" version embedded in an executable's version block, or
// empty text when the file is missing or carries no block.
QString FileVersionString(const QString& path);

// Builds the version block text for a version ("1.2.3.4"); used by the build
// and by tests that make fixture files.
QByteArray VersionBlockFor(const QString& version);

// MD5 of a whole file as upper-case hex. False when the file does not exist;
// qsDigest is left untouched for an empty file.
bool FileMd5Hex(const QString& path, QString& qsDigest);

// Per-user application data folder (created one level deep when missing).
QString AppDataDir();
