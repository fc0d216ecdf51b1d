// Renders the update notice in each of its states into PNG files (offscreen
// platform, QWidget::grab): the offer with its change notes, the download
// under way, and both results.
//
//   keldo_updater_screenshots OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTemporaryDir>
#include <cstdio>

#include "KLUpdateDlg.h"
#include "ShotFile.h"
#include "UpdateManager.h"

namespace {

QString g_out;
int g_failures = 0;

void Save(QWidget* w, const QString& qsName)
{
    if (!ShotFile::SaveWindow(w, g_out, qsName))
        ++g_failures;
}

// Long enough to need wrapping and to overflow the notes area.
const char kNotes[]
    = "上传大文件时断点续传更可靠;新的文件图标,在高分辨率屏幕上也清晰;"
      "修复登录窗口在没有窗口管理器的桌面上出现在左上角的问题;"
      "代理设置支持用户名和密码;下载列表可以按名称排序;Linux-desktop-integration-improvements;";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: keldo_updater_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    QTemporaryDir program;
    UpdateManager manager(program.path());

    {
        KLUpdateDlg dlg(&manager);
        // As the notice first appears: the result button comes later.
        dlg.findChild<QLabel*>(QStringLiteral("label_Quit"))->hide();
        dlg.SetChangeNotes(QStringLiteral("更快的上传;新图标;"));
        Save(&dlg, QStringLiteral("updater_notice"));
        dlg.SetChangeNotes(QString::fromUtf8(kNotes));
        Save(&dlg, QStringLiteral("updater_notice_long"));
        dlg.findChild<QProgressBar*>(QStringLiteral("progressBar"))->show();
        dlg.SetProgress(2, 3);
        Save(&dlg, QStringLiteral("updater_progress"));
        dlg.SetProgress(3, 3);
        dlg.ShowResult(true);
        Save(&dlg, QStringLiteral("updater_success"));
    }
    {
        KLUpdateDlg dlg(&manager);
        dlg.SetChangeNotes(QString::fromUtf8(kNotes));
        dlg.findChild<QProgressBar*>(QStringLiteral("progressBar"))->show();
        dlg.SetProgress(1, 3);
        dlg.ShowResult(false);
        Save(&dlg, QStringLiteral("updater_failure"));
    }
    return g_failures == 0 ? 0 : 1;
}
