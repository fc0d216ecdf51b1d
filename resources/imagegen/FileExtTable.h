/*
 * Maps each file extension, written in lower case without its dot, to the base name of a file-type
 * icon. The table is a plain list of pairs, so many extensions can share one icon: "doc", "docx",
 * "wps", "rtf" and "odt" all give "page_white_word". Each extension appears only once.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Extension → icon name (without ".png") of the views' file-type icons. The
// icon names are pictures under "fileicon/"; one list feeds both the pictures
// and "iconXml/FileExt.xml".
inline QList<QPair<QString, QString>> FileExtTable()
{
    // Builds a new list on each call, kept in the order written. A caller gets no lookup by key
    // and must scan the list or build its own map. Because keys are compared as exact strings, a
    // name such as "Report.PDF" must first be reduced to "pdf" to find "page_white_acrobat".
    return {
        {"txt", "page_white_text"},   {"log", "page_white_text"},     {"ini", "page_white_gear"},
        {"cfg", "page_white_gear"},   {"conf", "page_white_gear"},    {"md", "page_white_text"},
        {"readme", "page_white_text"}, {"doc", "page_white_word"},    {"docx", "page_white_word"},
        {"wps", "page_white_word"},   {"rtf", "page_white_word"},     {"odt", "page_white_word"},
        {"xls", "page_white_excel"},  {"xlsx", "page_white_excel"},   {"csv", "page_white_excel"},
        {"ods", "page_white_excel"},  {"ppt", "page_white_powerpoint"}, {"pptx", "page_white_powerpoint"},
        {"odp", "page_white_powerpoint"}, {"pdf", "page_white_acrobat"}, {"zip", "page_white_zip"},
        {"rar", "page_white_compressed"}, {"7z", "page_white_compressed"}, {"gz", "page_white_compressed"},
        {"tgz", "page_white_compressed"}, {"bz2", "page_white_compressed"}, {"xz", "page_white_compressed"},
        {"tar", "page_white_compressed"}, {"jpg", "page_white_picture"}, {"jpeg", "page_white_picture"},
        {"png", "page_white_picture"}, {"gif", "page_white_picture"}, {"bmp", "page_white_picture"},
        {"tif", "page_white_picture"}, {"tiff", "page_white_picture"}, {"webp", "page_white_picture"},
        {"ico", "page_white_picture"}, {"svg", "page_white_vector"},  {"psd", "page_white_picture"},
        {"mp3", "music"},             {"wav", "music"},               {"wma", "music"},
        {"flac", "music"},            {"ogg", "music"},               {"aac", "music"},
        {"m4a", "music"},             {"ape", "music"},               {"mp4", "film"},
        {"avi", "film"},              {"mkv", "film"},                {"rmvb", "film"},
        {"rm", "film"},               {"wmv", "film"},                {"mov", "film"},
        {"flv", "page_white_flash"},  {"swf", "page_white_flash"},    {"3gp", "film"},
        {"mpg", "film"},              {"mpeg", "film"},               {"exe", "application"},
        {"msi", "application"},       {"bat", "application"},         {"sh", "page_white_tux"},
        {"deb", "page_white_tux"},    {"apk", "application"},         {"iso", "page_white_cd"},
        {"img", "page_white_cd"},     {"htm", "html"},                {"html", "html"},
        {"xml", "page_white_code"},   {"json", "page_white_code"},    {"js", "page_white_code"},
        {"css", "css"},               {"c", "page_white_c"},          {"cpp", "page_white_cplusplus"},
        {"cc", "page_white_cplusplus"}, {"h", "page_white_h"},        {"hpp", "page_white_h"},
        {"java", "page_white_code"},  {"py", "page_white_code"},      {"php", "page_white_php"},
        {"rb", "page_white_ruby"},    {"as", "page_white_actionscript"}, {"sql", "page_white_database"},
        {"db", "page_white_database"}, {"mdb", "page_white_database"}, {"torrent", "page_white_get"},
    };
}
