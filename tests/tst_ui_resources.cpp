// The compiled-in pictures: every name the windows use exists and reads as
// an image, the states of one control share a size, the forms only name
// pictures that exist, and the installed "iconXml/FileExt.xml" (GBK) maps
// extensions to icons that exist.

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

#include "KLLook.h"

namespace {
// Root of the compiled-in resource paths. Every name in these cases is relative to it.
const QString kRoot = QStringLiteral(":/KeldoPCLit/image/");

// Splits a space-separated list, dropping empty parts so that extra spaces do no harm, and
// prefixes each name with the folder. For example, Names("log/", "Top.png Close.png") gives
// "log/Top.png" and "log/Close.png".
QStringList Names(const QString& qsFolder, const QString& qsList)
{
    QStringList out;
    for (const QString& n : qsList.split(' ', Qt::SkipEmptyParts))
        out << qsFolder + n;
    return out;
}
} // namespace

class TestUiResources : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any case, so that the resource paths can be read.
    void initTestCase() { KLInitResources(); }
    void namedPicturesExist_data();
    void namedPicturesExist();
    void statesShareSize_data();
    void statesShareSize();
    void formsNameExistingPictures();
    void fileExtTable();
};

void TestUiResources::namedPicturesExist_data()
{
    // One row per picture, named by its path so that a failure names the file.
    QTest::addColumn<QString>("name");
    QStringList all;
    all << Names("",
        "KeldoLogo.png KeldoLogo.ico RightBottomlogo.png upLoading.ico DefaultUserPhoto.png "
        "folder_yellow.png HotFilesIcon.png RacycleIcon.png DropOpen.PNG DropDown.png");
    // Toolbar buttons: normal, hover, pressed, disabled.
    all << Names("",
        "Back.png BackHover.png BackSel.png BackUnable.png ComOn1.png ComOnHover.png ComOnSel.png "
        "FrontUnable.png Fresh1.png FreshHover.png FreshPress.png FreshUnable.png UpLoad1.png "
        "UpLoadHover.png UpLoadPress.png UploadUnable.png DownLoad1.png DownLoadHover.png "
        "DownLoadPress.png DownLoadUnable.png Delete1.png DeleteHover.png DeleteSel.png "
        "DeleteUnable.png Move1.png MoveHover.png MovePress.png MoveUnable.png ShareBt.png "
        "ShareHover.png SharePress.png ShareUnable.png SaveToKeldoToolBT.png "
        "SaveToKeldoHoverBT.png SaveToKeldoSelBT.png SaveToKeldoUnable.png ReBackBT.png "
        "ReBackHover.png ReBackPress.png ReBackUnable.png ClearRecycle.png ClearRecycleHover.png "
        "ClearRecycleSel.png ClearUnable.png");
    all << Names("log/",
        "Top.png Banner.png MainBanner.png InputEdit.png SetBt.png SetMouseOver.png "
        "SetMousePress.png Close.png CloseMouseOver.png PressClose.png buttonBk.png "
        "buttonMsOver.png buttonPress.png");
    all << Names("MessageDlg/", "MessageBk.png Ask.png Oh.png Ok.png Cancel.png Top.png BackGround.png");
    all << Names("shareDlg/",
        "Ok.png OkPress.png Send.png SendEmailPress.png Copy.png CopyPress.png OkIcon.png "
        "ErroIcon.png Close.png Close2.png Close3.png ShareToChirpaStatus.png "
        "ShareToChirpaMouseOver.png ShareToChirpaPress.png ShareWithEmailStatus.png "
        "ShareWithEmailMouseOver.png ShareWithEmailTabPress.png CopyTabStatus.png "
        "CopyTabOver.png CopyTabPress.png");
    all << Names("setdlg/",
        "Checked.png UnChecked.png LitBt.png LibBtOver.png LitBtPress.png Close.png "
        "CloseOver.png ClosePress.png");
    all << Names("WelcomDlg/", "Top.png Back.png logo.png Close.png CloseHover.png ClosePress.png");
    // The eight welcome progress frames are numbered 1 to 8.
    for (int i = 1; i <= 8; ++i)
        all << QString("WelcomDlg/Process%1.png").arg(i);
    all << Names("NewUserShow/",
        "Top.png LitShow.png SynShow.png ResourceShow.png LitBt.png SynBt.png "
        "ResourceBt.png Close.png CloseHover.png ClosePress.png QiuckStartNorMal.png "
        "QiuckStartHover.png QiuckStartPress.png");
    all << Names("MoveAndDragUpload/", "Top.png Back.png Close.png CloseHover.png ClosePress.png");
    all << Names("floatWidget/", "floatWidget.png DrapToUpLoad.png upLoadNums.png DownLoadNums.png");
    all << Names("mainWindow/",
        "Top.png SetBt.png SetMouseOver.png SetPress.png Min.png MinOver.png MinPress.png Max.png "
        "MaxPressOver.png Close.png CloseMouseOver.png ClosePress.png PhotoLabel.png Bottom.png "
        "FolderArea.png FolderItemSel.png FolderItemhover.png TreeListItemHover.png "
        "TreeListItemSel.png ListViewItemSel.png StatusArea.png ToolBar.png ListBt.png ListBtPress.png "
        "IconBt.png IconBtPress.png UpDownBt.png UpDownBtActive.png UpDownBtMouseHover.png "
        "AllHotFiles.png AllHotFileHover.png HotFileToolLabelBK.png HotFileToolLabelHover.png "
        "SecHotMenuBk.png HotFilePageBk.png HotPageBack.png HotPageFront.png WebKeldoicon.png "
        "OpenDownDir.png seticon.png abouticon.png changeaccounticon.png quiticon.png folder_add.png "
        "deletefile.gif rename.png move.gif download.png upload.png share.png undo-ltr.png");
    all << Names("scroll/",
        "VBar.png VHandle.png VHandleHover.png HBar.png HHandle.png HHandleHover.png "
        "ArrowUp.png ArrowDown.png ArrowLeft.png ArrowRight.png");
    all << QStringLiteral("fileicon/page_white.png");
    for (const QString& n : all)
        QTest::newRow(qPrintable(n)) << n;
}

void TestUiResources::namedPicturesExist()
{
    QFETCH(QString, name);
    // A null image means the path is missing or the data does not decode as a picture.
    const QImage img(kRoot + name);
    QVERIFY2(!img.isNull(), qPrintable(name));
    // Rejects degenerate images under 8 pixels on either side.
    QVERIFY(img.width() >= 8 && img.height() >= 8);
}

void TestUiResources::statesShareSize_data()
{
    // Each row lists the states or frames of one control. They are drawn in the same place, so all
    // must share one size.
    QTest::addColumn<QStringList>("family");
    QTest::newRow("login settings") << QStringList { "log/SetBt.png", "log/SetMouseOver.png",
        "log/SetMousePress.png" };
    QTest::newRow("login close") << QStringList { "log/Close.png", "log/CloseMouseOver.png",
        "log/PressClose.png" };
    QTest::newRow("login button") << QStringList { "log/buttonBk.png", "log/buttonMsOver.png",
        "log/buttonPress.png" };
    QTest::newRow("settings button") << QStringList { "setdlg/LitBt.png", "setdlg/LibBtOver.png",
        "setdlg/LitBtPress.png" };
    QTest::newRow("check") << QStringList { "setdlg/Checked.png", "setdlg/UnChecked.png" };
    QTest::newRow("toolbar upload") << QStringList { "UpLoad1.png", "UpLoadHover.png", "UpLoadPress.png",
        "UploadUnable.png" };
    QTest::newRow("toolbar clear") << QStringList { "ClearRecycle.png", "ClearRecycleHover.png",
        "ClearRecycleSel.png", "ClearUnable.png" };
    QTest::newRow("main close") << QStringList { "mainWindow/Close.png", "mainWindow/CloseMouseOver.png",
        "mainWindow/ClosePress.png" };
    QTest::newRow("share tab") << QStringList { "shareDlg/ShareToChirpaStatus.png",
        "shareDlg/ShareToChirpaMouseOver.png", "shareDlg/ShareToChirpaPress.png" };
    QTest::newRow("quick start") << QStringList { "NewUserShow/QiuckStartNorMal.png",
        "NewUserShow/QiuckStartHover.png", "NewUserShow/QiuckStartPress.png" };
    QTest::newRow("task switch") << QStringList { "mainWindow/UpDownBt.png",
        "mainWindow/UpDownBtMouseHover.png", "mainWindow/UpDownBtActive.png" };
    QStringList frames;
    for (int i = 1; i <= 8; ++i)
        frames << QString("WelcomDlg/Process%1.png").arg(i);
    QTest::newRow("welcome frames") << frames;
    QTest::newRow("guide banners") << QStringList { "NewUserShow/LitShow.png", "NewUserShow/SynShow.png",
        "NewUserShow/ResourceShow.png" };
}

void TestUiResources::statesShareSize()
{
    QFETCH(QStringList, family);
    // The first entry is the reference for size and for pixel comparison.
    const QImage first(kRoot + family.first());
    QVERIFY(!first.isNull());
    for (const QString& n : family.mid(1)) {
        const QImage img(kRoot + n);
        // Each later state must match the first in size.
        QCOMPARE(img.size(), first.size());
        // It must also differ in pixels, which catches a state that is a copy of the first
        // picture.
        QVERIFY2(img != first, qPrintable(n + " looks like " + family.first()));
    }
}

void TestUiResources::formsNameExistingPictures()
{
    // Build-time path to the .ui forms.
    const QDir forms(QStringLiteral(KELDO_FORMS_DIR));
    const QStringList files = forms.entryList({ "*.ui" }, QDir::Files);
    // Requires at least seven forms, so a wrong directory fails instead of passing with nothing
    // checked.
    QVERIFY(files.size() >= 7);
    // Matches a resource path up to the first ')', '<', '"' or '&'. These characters end a path
    // inside a stylesheet url(), an element's text, an attribute or an entity.
    const QRegularExpression ref(QStringLiteral(":/KeldoPCLit/image/[^)<\"&]+"));
    int nRefs = 0;
    for (const QString& f : files) {
        QFile file(forms.filePath(f));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto it = ref.globalMatch(text);
        while (it.hasNext()) {
            const QString path = it.next().captured(0);
            ++nRefs;
            // The path is loaded exactly as it appears in the form, ":/" prefix included.
            QVERIFY2(!QImage(path).isNull(), qPrintable(f + ": " + path));
        }
    }
    // More than 30 references overall, so a pattern that matches nothing cannot pass.
    QVERIFY(nRefs > 30);
}

// Reads the table the way the file view does: keys first, then dict entries
// for keys already present.
void TestUiResources::fileExtTable()
{
    // The same build-time path that tst_ui_mainwindow hands to the file view.
    QFile file(QStringLiteral(KELDO_FILEEXT));
    QVERIFY2(file.open(QIODevice::ReadOnly), KELDO_FILEEXT);
    const QByteArray bytes = file.readAll();
    // The file must open with an XML declaration naming GBK.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
    // Stored as GBK: the Chinese comment is not UTF-8 and decodes with GBK.
    QVERIFY(!bytes.contains(QString::fromUtf8("文件扩展名").toUtf8()));
    // Parsing works on the GBK-decoded text, so the result does not depend on the parser reading
    // the declaration.
    const QString text = QTextCodec::codecForName("GBK")->toUnicode(bytes);
    QVERIFY(text.contains(QStringLiteral("文件扩展名")));

    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    QMap<QString, QString> table;
    // Only direct children of the root element are read.
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // A repeated key is ignored, and the first occurrence stays empty until a dict fills it.
        if (e.tagName() == "key" && !table.contains(e.text())) {
            table.insert(e.text(), QString());
        } else if (e.tagName() == "dict") {
            const QDomElement k = e.firstChildElement();
            const QDomElement v = k.nextSiblingElement();
            if (!k.isNull() && !v.isNull() && table.contains(k.text()))
                table[k.text()] = v.text();
        }
    }
    // More than 50 entries, so a truncated or misparsed table fails.
    QVERIFY(table.size() > 50);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Every key needs an icon name, must be lower-case, and its name plus ".png" must load
        // from fileicon/. For example, "txt" maps to "page_white_text", which is read as
        // fileicon/page_white_text.png.
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        QCOMPARE(it.key(), it.key().toLower());
        QVERIFY2(!QImage(kRoot + "fileicon/" + it.value() + ".png").isNull(), qPrintable(it.value()));
    }
    QCOMPARE(table.value("txt"), QStringLiteral("page_white_text"));
    QCOMPARE(table.value("pdf"), QStringLiteral("page_white_acrobat"));
    QCOMPARE(table.value("mp3"), QStringLiteral("music"));
}

QTEST_MAIN(TestUiResources)
#include "tst_ui_resources.moc"
