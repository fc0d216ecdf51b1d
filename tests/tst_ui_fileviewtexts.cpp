// The file view's texts, without widgets: the file-type icon table read
// from a GBK "FileExt.xml", types, sizes, tooltips, the status line and the
// toolbar's enabled buttons for each kind of selection.

#include <QDateTime>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <ctime>

#include "FileInfo.h"
#include "FileViewTexts.h"

namespace {
// Every icon the table hands out is this resource prefix plus an icon name plus ".png", so the
// expected values below are built as kIcons + name.
const QString kIcons = QStringLiteral(":/KeldoPCLit/image/fileicon/");

// Declared extensions, icons for some, and the shapes the reader must skip:
// an icon for an undeclared key, a dict without its second child, a second
// declaration of a key that has an icon already.
const char* kTable = R"(<?xml version="1.0" encoding="GBK"?>
<!-- 文件扩展名与图标 -->
<FileExt>
  <key>txt</key>
  <key>readme</key>
  <key>docx</key>
  <key>bare</key>
  <key>图</key>
  <dict><key>txt</key><string>page_white_text</string></dict>
  <dict><key>readme</key><string>page_white_text</string></dict>
  <dict><key>docx</key><string>page_white_word</string></dict>
  <dict><key>图</key><string>picture</string></dict>
  <dict><key>zzz</key><string>never_declared</string></dict>
  <dict><key>bare</key></dict>
  <key>txt</key>
  <other><key>xls</key></other>
</FileExt>
)";

// Builds a plain file entry with a fixed id; length and time stay strings, as the view receives
// them, so the size and time formatters also see empty or non-numeric text.
FileInfo File(const QString& qsName, const QString& qsLength, const QString& qsTime = QString())
{
    FileInfo info;
    info.name = qsName;
    info.length = qsLength;
    info.ltime = qsTime;
    info.id = QStringLiteral("7");
    return info;
}

// Builds a folder entry: only the name and the directory flag matter to the texts, and length and
// time are left empty.
FileInfo Folder(const QString& qsName)
{
    FileInfo info;
    info.name = qsName;
    info.isDir = true;
    info.id = QStringLiteral("8");
    return info;
}
} // namespace

// Each slot checks one pure text function of the file view, so no widget or window is created;
// data-driven slots list their cases in a matching _data slot.
class TestUiFileViewTexts : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Writes the text encoded as GBK, so the reader has to honour the XML encoding declaration to
    // find the non-ASCII key; returns an empty path when the file cannot be opened, which then
    // makes Load fail visibly.
    QString WriteGbk(const QString& qsName, const QString& qsText)
    {
        const QString path = m_tmp.filePath(qsName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QTextCodec::codecForName("GBK")->fromUnicode(qsText));
        return path;
    }

private slots:
    void iconTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        // With no dot the whole lower-cased name is the key, so README matches the declared readme
        // entry, while Makefile further down finds nothing and gets the default icon.
        QTest::newRow("readme without a dot: the whole name") << "README"
                                                              << "page_white_text.png";
        QTest::newRow("upper-case extension") << "notes.TXT"
                                              << "page_white_text.png";
        // Only the text after the last dot counts, matched without regard to case: "DocX" becomes
        // docx.
        QTest::newRow("last dot counts") << "old.txt.DocX"
                                         << "page_white_word.png";
        QTest::newRow("unknown extension") << "video.xyz"
                                           << "page_white.png";
        // A key that is declared but has no dict with a string, or has a dict but no declaration,
        // falls back to page_white.
        QTest::newRow("declared without an icon") << "a.bare"
                                                  << "page_white.png";
        QTest::newRow("icon for an undeclared key") << "a.zzz"
                                                    << "page_white.png";
        QTest::newRow("nested key is no declaration") << "a.xls"
                                                      << "page_white.png";
        // A trailing dot leaves an empty extension, which is never in the table.
        QTest::newRow("trailing dot") << "name."
                                      << "page_white.png";
        QTest::newRow("GBK extension") << "地图.图"
                                       << "picture.png";
        QTest::newRow("no dot, not in the table") << "Makefile"
                                                  << "page_white.png";
    }
    void iconTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        FileIconTable table;
        QVERIFY(table.Load(WriteGbk("FileExt.xml", QString::fromUtf8(kTable))));
        // Five distinct declared keys: the repeated txt declaration and the xls nested inside
        // another element add nothing.
        QCOMPARE(table.Size(), 5);
        QCOMPARE(table.IconName(name), kIcons + icon);
    }

    void iconTableUnreadable_data()
    {
        QTest::addColumn<QString>("content"); // empty: no file at all
        QTest::newRow("missing file") << QString();
        QTest::newRow("cut short") << QString::fromUtf8(kTable).left(300);
        QTest::newRow("not xml") << "txt=page_white_text";
    }
    void iconTableUnreadable()
    {
        QFETCH(QString, content);
        FileIconTable table;
        // A good table is loaded first, so the checks below show that a failed load also discards
        // earlier entries, not just that an empty table stays empty.
        QVERIFY(table.Load(WriteGbk("good.xml", QString::fromUtf8(kTable))));
        // An empty content column stands for a file that was never written, so Load gets a path
        // that does not exist.
        const QString path = content.isEmpty() ? m_tmp.filePath("absent.xml") : WriteGbk("bad.xml", content);
        QVERIFY(!table.Load(path));
        // Nothing of a previous or a half-read table is left.
        QCOMPARE(table.Size(), 0);
        QCOMPARE(table.IconName("notes.txt"), kIcons + "page_white.png");
        QCOMPARE(table.IconName("README"), kIcons + "page_white.png");
    }

    void installedTable()
    {
        FileIconTable table;
        // The macro names the table installed with the build; passing it as the failure message
        // shows which path was tried.
        QVERIFY2(table.Load(KELDO_FILEEXT), KELDO_FILEEXT);
        QCOMPARE(table.IconName("报告.DOCX"), kIcons + "page_white_word.png");
        QCOMPARE(table.IconName("README"), kIcons + "page_white_text.png");
        QCOMPARE(table.IconName("x.unknownext"), kIcons + "page_white.png");
    }

    void fileType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("no dot") << "README"
                                << "文件";
        // The type is the extension exactly as written, case kept, unlike the lower-cased icon
        // lookup; with no dot a fixed word is used, and a trailing dot gives an empty type.
        QTest::newRow("case kept") << "a.TXT"
                                   << "TXT";
        QTest::newRow("last dot") << "a.tar.gz"
                                  << "gz";
        QTest::newRow("trailing dot") << "name."
                                      << "";
        QTest::newRow("chinese") << "报告.文档"
                                 << "文档";
    }
    void fileType()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(FileViewTexts::FileType(name), type);
    }

    void sizeTexts_data()
    {
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("list"); // detail column
        QTest::addColumn<QString>("status"); // status line
        QTest::addColumn<QString>("tip"); // tooltip
        // Zero shows as a bare "0" in the list but goes through the K format in the status line
        // and tooltip.
        QTest::newRow("0") << "0"
                           << "0"
                           << "0.00K"
                           << "0K";
        // 1536 / 1024 = 1.5: two decimals in the list and status line, shortest form in the
        // tooltip.
        QTest::newRow("1536") << "1536"
                              << "1.50K"
                              << "1.50K"
                              << "1.5K";
        // 1048576 is exactly 1024 * 1024; only sizes strictly above it switch to M.
        QTest::newRow("1048576, not over the threshold") << "1048576"
                                                         << "1024.00K"
                                                         << "1024.00K"
                                                         << "1024K";
        QTest::newRow("1048577") << "1048577"
                                 << "1.00M"
                                 << "1.00M"
                                 << "1M";
        // 123456789 / 1048576 = 117.7376, so two decimals give 117.74 and the tooltip's six
        // significant digits give 117.738.
        QTest::newRow("six digits in the tip") << "123456789"
                                               << "117.74M"
                                               << "117.74M"
                                               << "117.738M";
        // 5368709120 / 1048576 = 5120 exactly; the value does not fit in 32 bits, so this row
        // checks that 64-bit lengths pass through unchanged.
        QTest::newRow("beyond 4 GiB") << "5368709120"
                                      << "5120.00M"
                                      << "5120.00M"
                                      << "5120M";
        // The list column echoes text it cannot parse, while the other two formatters receive
        // toULongLong's 0 for it.
        QTest::newRow("not a number shows as given") << "abc"
                                                     << "abc"
                                                     << "0.00K"
                                                     << "0K";
        QTest::newRow("empty") << ""
                               << ""
                               << "0.00K"
                               << "0K";
    }
    void sizeTexts()
    {
        QFETCH(QString, length);
        QFETCH(QString, list);
        QFETCH(QString, status);
        QFETCH(QString, tip);
        QCOMPARE(FileViewTexts::ListSizeText(length), list);
        // The status and tooltip formatters take a number, so the string is converted here; empty
        // and non-numeric lengths become 0.
        QCOMPARE(FileViewTexts::SizeText(length.toULongLong()), status);
        QCOMPARE(FileViewTexts::ToolTipSizeText(length.toULongLong()), tip);
    }

    void timeText()
    {
        // 2013-01-01 12:00 UTC: the same year in every time zone.
        const QString text = FileViewTexts::TimeText("1357041600");
        QVERIFY(text.contains("2013"));
        // In a fixed locale and zone the whole text is known.
        const QLocale before;
        const QByteArray tz = qgetenv("TZ");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        qputenv("TZ", "UTC");
        // tzset makes the C runtime reread TZ; without it the changed variable would not affect
        // local time conversion.
        tzset();
        const QString fixed = FileViewTexts::TimeText("1357041600");
        // Locale and zone are restored before any comparison, because a failing QCOMPARE returns
        // at once and would leave them changed for later tests.
        QLocale::setDefault(before);
        // qgetenv gives a null array only when TZ was unset, so this tells an unset zone apart
        // from an empty one.
        if (tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", tz);
        tzset();
        QCOMPARE(fixed, QString("Tuesday, 1 January 2013 12:00:00 UTC"));
        // Empty or non-numeric timestamps give an empty text rather than an epoch date.
        QCOMPARE(FileViewTexts::TimeText(""), QString());
        QCOMPARE(FileViewTexts::TimeText("soon"), QString());
    }

    void toolTips_data()
    {
        QTest::addColumn<FileInfo>("info");
        QTest::addColumn<QString>("tip");
        // The expected time line is produced by the same formatter in the current locale, so these
        // rows hold in any locale.
        const QString when = FileViewTexts::TimeText("1357041600");
        // Folder tooltips carry only name and type; time and size lines appear for files alone.
        QTest::newRow("folder") << Folder("文档") << "文件名: 文档\n类型: 文件夹";
        QTest::newRow("file") << File("报告.docx", "1536", "1357041600")
                              << "文件名: 报告.docx\n类型: docx\n时间: " + when + "\n大小: 1.5K";
        QTest::newRow("file without a dot") << File("README", "1048577", "1357041600")
                                            << "文件名: README\n类型: 文件\n时间: " + when + "\n大小: 1M";
        // Wrapped: a feed after index 50 and the spaces of the first line gone.
        const QString longName(60, QLatin1Char('a'));
        // The name line is 5 + 60 = 65 characters; a line feed goes in after index 50 and the
        // space after the colon is dropped, so 46 characters of the name stay on the first line
        // and the other 14 move to the next.
        QTest::newRow("long folder name")
            << Folder(longName) << "文件名:" + longName.left(46) + "\n" + longName.mid(46) + "\n类型: 文件夹";
    }
    void toolTips()
    {
        QFETCH(FileInfo, info);
        QFETCH(QString, tip);
        QCOMPARE(FileViewTexts::FileToolTip(info), tip);
    }

    void selectionText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<FileInfo>("one");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << FileInfo() << "";
        QTest::newRow("one folder") << 1 << Folder("工作") << "文件夹名:工作 ";
        QTest::newRow("one file") << 1 << File("a.txt", "1536") << "文件名:a.txt 文件大小:1.50K ";
        QTest::newRow("one empty file") << 1 << File("e", "0") << "文件名:e 文件大小:0.00K ";
        QTest::newRow("one big file") << 1 << File("b.bin", "1048577") << "文件名:b.bin 文件大小:1.00M ";
        QTest::newRow("several") << 3 << FileInfo() << "您共选择了3个文件";
    }
    void selectionText()
    {
        QFETCH(int, count);
        QFETCH(FileInfo, one);
        QFETCH(QString, text);
        // A single entry is passed only when exactly one item is selected; for none or several the
        // pointer is null and only the count is used.
        QCOMPARE(FileViewTexts::SelectionText(count, count == 1 ? &one : nullptr), text);
    }

    void folderPathText()
    {
        // The root prefix is always shown, with the folder path appended unchanged.
        QCOMPARE(FileViewTexts::FolderPathText(""), QString("    我的柯朵"));
        QCOMPARE(FileViewTexts::FolderPathText("\\A\\B"), QString("    我的柯朵\\A\\B"));
    }

    void toolBarStates_data()
    {
        QTest::addColumn<int>("viewType");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("oneFolder");
        QTest::addColumn<bool>("listEmpty");
        QTest::addColumn<QString>("states"); // name=0/1, in order
        // View type 1 (list) and 2 (icons) show four buttons; share is on only for exactly one
        // selected item that is not a folder.
        QTest::newRow("list, none") << 1 << 0 << false << false << "下载=0 删除=0 移动=0 分享=0";
        QTest::newRow("list, one folder") << 1 << 1 << true << false << "下载=1 删除=1 移动=1 分享=0";
        QTest::newRow("list, one file") << 1 << 1 << false << false << "下载=1 删除=1 移动=1 分享=1";
        QTest::newRow("list, several") << 1 << 3 << false << false << "下载=1 删除=1 移动=1 分享=0";
        QTest::newRow("icons, one file") << 2 << 1 << false << true << "下载=1 删除=1 移动=1 分享=1";
        QTest::newRow("icons, none") << 2 << 0 << false << true << "下载=0 删除=0 移动=0 分享=0";
        // In view type 3 restore needs a selection, while emptying the bin depends only on whether
        // the list has rows.
        QTest::newRow("bin, none, rows") << 3 << 0 << false << false << "还原=0 清空回收站=1";
        QTest::newRow("bin, some") << 3 << 2 << false << false << "还原=1 清空回收站=1";
        QTest::newRow("bin, empty") << 3 << 0 << false << true << "还原=0 清空回收站=0";
        // View type 0 reports no buttons, so the joined text is empty.
        QTest::newRow("hot files change nothing") << 0 << 2 << false << false << "";
    }
    void toolBarStates()
    {
        QFETCH(int, viewType);
        QFETCH(int, selected);
        QFETCH(bool, oneFolder);
        QFETCH(bool, listEmpty);
        QFETCH(QString, states);
        QStringList got;
        // Each pair is a button name and its enabled flag; the order of the returned list is part
        // of what is compared.
        for (const auto& s : FileViewTexts::ToolBarStates(viewType, selected, oneFolder, listEmpty))
            got << QStringLiteral("%1=%2").arg(s.first).arg(s.second ? 1 : 0);
        QCOMPARE(got.join(' '), states);
    }
};

// The test runs without a GUI application, matching the widget-free functions it checks.
QTEST_GUILESS_MAIN(TestUiFileViewTexts)
#include "tst_ui_fileviewtexts.moc"
