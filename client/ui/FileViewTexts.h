#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

struct FileInfo;

// What the file view shows (the remembered type only takes the two folder
// kinds).
enum ViewShowType {
    ViewHotFiles = 0,
    ViewFolderList = 1,
    ViewFolderIcons = 2,
    ViewRecycle = 3,
};

// Extension → icon table of the views, read from the installed
// "iconXml/FileExt.xml" (GBK): <key>ext</key> declares an extension,
// <dict><key>ext</key><string>icon</string></dict> names its icon.
class FileIconTable {
public:
    // Replaces the table with the file's; a file that cannot be opened or
    // parsed leaves the table empty. False then.
    bool Load(const QString& qsPath);
    void Clear() { m_icons.clear(); }
    int Size() const { return m_icons.size(); }

    // ":/KeldoPCLit/image/fileicon/<icon>.png" for the name's lower-case
    // extension (the whole name when it has no "."), "page_white.png" when
    // the table has no icon for it.
    QString IconName(const QString& qsFileName) const;

private:
    QHash<QString, QString> m_icons;
};

namespace FileViewTexts {

QString FolderIcon();
// The text after the last "." with its case; "文件" without a ".".
QString FileType(const QString& qsFileName);
// Sizes in the views: k = bytes / 1024; "%1M" with k / 1024 when that is
// more than 1, else "%1K" with k; two decimals.
QString SizeText(quint64 nBytes);
// The list column: a length of 0 (or no number) shows its text unchanged.
QString ListSizeText(const QString& qsLength);
// The tooltip's size: as SizeText but with up to six significant digits.
QString ToolTipSizeText(quint64 nBytes);
// Seconds since 1970 as the locale's long date and time; empty for no time.
QString TimeText(const QString& qsSeconds);
// Lines "文件名: ", "类型: " (and for a file "时间: ", "大小: "), wrapped for
// a tooltip.
QString FileToolTip(const FileInfo& info);
// The path text of the view bar for a folder path such as \A\B ("" for the root).
QString FolderPathText(const QString& qsFolderPath);

// The status line for a selection of nCount items; for one item its
// record. Empty when nothing is selected.
QString SelectionText(int nCount, const FileInfo* one);

// Enabled state of the toolbar buttons by name after a selection change:
// nSelected items, bOneFolder when exactly one folder is selected,
// bListEmpty when the recycle list has no rows. The hot-files view changes
// nothing (empty list).
QList<QPair<QString, bool>> ToolBarStates(int nViewType, int nSelected, bool bOneFolder, bool bListEmpty);

} // namespace FileViewTexts
