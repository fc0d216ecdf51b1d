#pragma once

#include <QDomDocument>
#include <QMap>
#include <QString>

// The update list both programs read: a GBK XML file whose root carries the
// product "Version" and the "UpdateInfo" change notes, with one child element
// per program file ("UpdateFileNode" for the client's files, "UpdaterFile" for
// the updater itself).

struct UpdateFileEntry {
    QString name;
    QString Version;
    QString ProductPath;
    QString MD5;
};

// Keyed by name; walks run in key order.
using UpdateEntryMap = QMap<QString, UpdateFileEntry>;

namespace UpdateList {

QString ListFileName(); // "KedloPCLitUpDateList.xml"
QString ClientExeName(); // the client's executable file name on this platform
QString UpdaterExeName(); // the updater's executable file name on this platform
QString ListPath(); // the list in the application data folder
QString StagingDir(); // "UpdateTmp" in the application data folder
QString FailMarkerPath(); // "UpdateFail.txt" in the application data folder

// "http://" + host + "//" + name, the update host's address of a file.
QString FileUrl(const QString& qsHost, const QString& qsName);

// Limits of a list: larger or deeper ones are refused before they are parsed
// (a deep enough nesting would exhaust the stack of the document parser).
const qint64 kMaxListBytes = 1024 * 1024;
const int kMaxListDepth = 32;

// The detached signature kept beside a local list (its path + ".sig"); on the
// update host it sits beside the list under the same suffix.
QString SignaturePath(const QString& qsListPath);

// Downloads the list from the update host to qsListPath (at most
// kMaxListBytes) and, when the deployment names an update public key, its
// signature to SignaturePath(). Returns the list's download result as
// HttpFileDownload gives it; a missing signature is left for Load to refuse.
int Fetch(const QString& qsHost, const QString& qsListPath);

// Removes a local list together with its signature.
void Discard(const QString& qsListPath);

// Reads the file through a GBK text stream and parses it. False when the file
// cannot be opened, is larger than kMaxListBytes, nests elements deeper than
// kMaxListDepth, is not well-formed XML, or, when the deployment names an
// update public key, has no signature beside it that verifies under that key;
// doc is then left empty.
bool Load(const QString& path, QDomDocument& doc);

// The root's element children named qsTagName, in document order; the first
// element of a given name wins. Missing attributes read as empty text.
UpdateEntryMap ReadEntries(const QDomDocument& doc, const QString& qsTagName);

// Where an entry's file lives below a base folder: base, then a separator
// when withSeparator is set, then ProductPath (its backslashes as folder
// separators) and name, joined verbatim. Empty when the result would not lie
// inside the base folder or the entry is unsafe (see IsSafeEntry); for the
// staging folder (no separator added) an empty ProductPath is refused too,
// since the file would land beside the folder instead of inside it.
QString EntryPath(const QString& qsBase, const UpdateFileEntry& entry, bool withSeparator);

// False for a name that is empty, "." or "..", or holds a separator, ':' or a
// control character, and for a ProductPath with such a part or naming a share.
bool IsSafeEntry(const UpdateFileEntry& entry);

// Creates the staging folder when missing and makes it the owner's alone.
bool MakeStagingDir();

// Whether two MD5 digests in hexadecimal are the same, whatever their case.
bool DigestsEqual(const QString& a, const QString& b);

// Puts a copy of qsStaged at qsInstalled, replacing what is there. The copy
// is made beside the target first, so a failed copy leaves the installed file
// alone. The new file keeps the permissions of the file it replaces; a new
// program file (an executable or script) is made executable, since a plain
// download carries no such permission. The target folder must exist.
bool InstallCopy(const QString& qsStaged, const QString& qsInstalled);

} // namespace UpdateList
