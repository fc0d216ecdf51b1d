#pragma once

#include <QSet>
#include <QString>

// Widget-free rules the file operations share between the folder tree and
// the item views.
namespace FileOpsRules {

// "新建文件夹", or "新建文件夹(1)", "新建文件夹(2)", ... when taken holds it.
QString NewFolderName(const QSet<QString>& taken);
// What an in-place edit sends: line breaks removed, at most 100 characters.
QString EditedName(const QString& qsText);

} // namespace FileOpsRules
