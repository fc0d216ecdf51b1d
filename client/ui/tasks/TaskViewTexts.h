#pragma once

#include <QString>

// What the transfer views show and decide without a widget: size texts, the
// link texts and styles, and the two checks run when a failure is first seen.
namespace TaskViewTexts {

// Bytes as text: "0" (and anything that is not a positive number) unchanged,
// otherwise kilobytes with two decimals, or megabytes once above 1024 K
// (1536 -> "1.50K", 1048576 -> "1024.00K", 1048577 -> "1.00M").
QString SizeText(const QString& qsSize);

// A configured download folder (not empty, not "0") that no longer exists.
bool DownloadFolderGone(const QString& qsDir);
// Whether an upload of qsSize bytes overflows the quota (64-bit sums).
bool QuotaExceeded(qint64 nUsed, qint64 nTotal, const QString& qsSize);

QString TrayTitle();
QString DownloadFolderGoneText();
QString QuotaFullText();
QString AlreadyQueuedText();

// Row links: text, action word and style.
QString CancelText(); // "取消"
QString RetryText(); // "点击重试"
QString CancelAllText(); // "取消所有"
QString CancelWord(int nKind); // "取消上传" / "取消下载"
QString CancelAllWord(int nKind); // "取消所有上传" / "取消所有下载"
QString RetryWord(); // "重试"
QString LinkStyle(); // blue
QString RetryLinkStyle(); // red

// The panel's caption of a list: "上传" / "下载", with ":n" when n > 0.
QString Caption(int nKind, int nCount);

} // namespace TaskViewTexts
