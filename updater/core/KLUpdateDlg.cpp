/*
 * A frameless notice window slides up into the lower right corner of the screen, shows numbered
 * change notes, and on the user's choice runs the update, declines it or closes. Clicks on its
 * picture-button labels come back through RunAction. The update attempt runs synchronously on the
 * GUI thread through the UpdateManager, which reports download progress back through SetProgress
 * because the dialog registers itself as its notice. Declining and closing both end in Finish,
 * which leaves the application's event loop.
 */
#include "KLUpdateDlg.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTextLayout>
#include <QThread>

#include "UpdateManager.h"
#include "ui_KLUpdateDlg.h"

// Outside any namespace: the macro declares the resource's init function.
static void InitUpdaterResources()
{
    Q_INIT_RESOURCE(KeldoLitUpdater);
}

namespace {

const char kProgressStyle[] = "QProgressBar {border: 1px solid grey;border-radius: 5px;text-align: center;}"
                              "QProgressBar::chunk {background-color: rgb(115,180,236);border-radius: 5px;}";

// Registers the resources and font substitutions once per process, however many dialogs are made.
void InitLookOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitUpdaterResources();
    // The form names Windows fonts; the CJK fonts installed here stand in.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
        { QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC") });
    QFont::insertSubstitutions(
        QStringLiteral("宋体"), { QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC") });
}

} // namespace

// The comma expression runs InitLookOnce before the Ui object is created, so resources and font
// substitutions are in place when setupUi loads the form's images and fonts. A null manager
// selects the shared instance.
KLUpdateDlg::KLUpdateDlg(UpdateManager* pManager, QWidget* parent)
    : QDialog(parent)
    , ui((InitLookOnce(), new Ui::KLUpdateDlg))
    , m_manager(pManager ? pManager : &UpdateManager::instance())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoLitUpdater/image/KeldoLogo.png")));
    setWindowTitle(QStringLiteral("柯朵更新提示"));

    // These words must equal the ones RunAction compares; both close buttons carry the same
    // action, so they behave alike.
    ui->label_Update->SetAction(QStringLiteral("升级"));
    ui->label_CancelUpdate->SetAction(QStringLiteral("取消"));
    ui->label_Close->SetAction(QStringLiteral("关闭"));
    ui->label_Quit->SetAction(QStringLiteral("关闭"));
    // A label with no dialog ignores its clicks.
    for (QtUpdateCtrlLabel* label :
        { ui->label_Update, ui->label_CancelUpdate, ui->label_Close, ui->label_Quit })
        label->SetDialog(this);
    ui->progressBar->setStyleSheet(QLatin1String(kProgressStyle));
    ui->progressBar->setValue(0);
    ui->progressBar->hide();

    // Each 30 ms tick moves the window 5 px, about 167 px per second.
    m_animateTimer.setInterval(30);
    connect(&m_animateTimer, &QTimer::timeout, this, &KLUpdateDlg::onAnimateTimerTimeout);
    // From here on the manager's downloads report progress to this dialog.
    m_manager->SetNotice(this);
}

KLUpdateDlg::~KLUpdateDlg()
{
    // Clears the registration only while it is still this dialog, so a dialog registered later is
    // left in place.
    if (m_manager->Notice() == this)
        m_manager->SetNotice(nullptr);
    delete ui;
}

// Example: "fix A;fix B;;rest" gives 1:fix A and 2:fix B, each followed by two line feeds; an
// empty input, or one starting with ";", gives an empty string.
QString KLUpdateDlg::FormatChangeNotes(const QString& qsUpdateInfo)
{
    QString notes;
    const QStringList items = qsUpdateInfo.split(QLatin1Char(';'));
    int n = 0;
    for (const QString& item : items) {
        if (item.isEmpty())
            break;
        notes += QStringLiteral("%1:").arg(++n) + item + QStringLiteral("\n\n");
    }
    return notes;
}

// Every paragraph is broken into lines at the area's width by QTextLayout, and an empty paragraph
// stays one blank line. The lines that fit are the height divided by the line spacing, at least 1:
// a 100 px area with 20 px spacing holds 5. Trailing blank lines, such as the two left by the
// final line feeds of FormatChangeNotes, do not count as used.
QString KLUpdateDlg::FitChangeNotes(const QString& qsNotes, const QFont& font, const QSize& area, bool* pCut)
{
    const QFontMetrics fm(font);
    QStringList lines;
    for (const QString& paragraph : qsNotes.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area.width());
            QString text = paragraph.mid(line.textStart(), line.textLength());
            // A break between words leaves the space at the end of the line.
            if (line.textStart() + line.textLength() < paragraph.size())
                text.remove(QRegularExpression(QStringLiteral("\\s+$")));
            lines << text;
        }
        layout.endLayout();
    }
    // Trailing blank lines take no room that matters.
    int nUsed = lines.size();
    while (nUsed > 0 && lines.at(nUsed - 1).trimmed().isEmpty())
        --nUsed;
    const int nFit = qMax(1, area.height() / qMax(1, fm.lineSpacing()));
    const bool cut = nUsed > nFit;
    if (pCut)
        *pCut = cut;
    // When cut, the kept lines lose trailing blanks (one line always stays) and the last line is
    // shortened a character at a time until it and the ellipsis fit the width; if nothing fits,
    // the line is the ellipsis alone.
    if (cut) {
        lines = lines.mid(0, nFit);
        while (lines.size() > 1 && lines.last().trimmed().isEmpty())
            lines.removeLast();
        QString last = lines.last().trimmed();
        const QString ellipsis(QChar(0x2026));
        while (!last.isEmpty() && fm.horizontalAdvance(last + ellipsis) > area.width())
            last.chop(1);
        lines.last() = last + ellipsis;
    }
    return lines.join(QLatin1Char('\n'));
}

void KLUpdateDlg::SetChangeNotes(const QString& qsUpdateInfo)
{
    const QString notes = FormatChangeNotes(qsUpdateInfo);
    bool cut = false;
    QLabel* label = ui->label_UpdateInfo;
    const QRect area = label->contentsRect();
    label->setText(FitChangeNotes(notes, label->font(), area.size(), &cut));
    // The tooltip holds the full notes only when text was cut and is cleared otherwise, so an
    // earlier tooltip does not linger.
    label->setToolTip(cut ? notes.trimmed() : QString());
}

void KLUpdateDlg::ShowNotice()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // The target leaves 10 px right of and 25 px below the window inside the work area; the start
    // puts the window's top at the work area's bottom, so it rises from there. Without a primary
    // screen an 800 by 600 area is assumed.
    m_targetPos = QPoint(area.right() - width() - 10, area.bottom() - height() - 25);
    move(m_targetPos.x(), area.bottom());

    SetChangeNotes(m_manager->UpdateInfo());
    QThread::msleep(1000);

    // The quit button appears only with the result.
    ui->label_Quit->hide();
    show();
    activateWindow();
    m_animateTimer.start();
}

void KLUpdateDlg::onAnimateTimerTimeout()
{
    // Example: from y 600 to a target of 473 takes 26 ticks, the last moving 2 px, and the 27th
    // tick stops the timer.
    if (m_targetPos.y() < y()) {
        // The last step stops on the target instead of passing it.
        move(m_targetPos.x(), qMax(m_targetPos.y(), y() - 5));
    } else {
        m_animateTimer.stop();
    }
}

void KLUpdateDlg::SetProgress(int nDone, int nTotal)
{
    // A zero or negative total is ignored rather than divided by; the percentage is truncated, so
    // 1 of 3 shows 33.
    if (nTotal <= 0)
        return;
    ui->progressBar->setStyleSheet(QLatin1String(kProgressStyle));
    ui->progressBar->setValue(int(double(nDone) / nTotal * 100));
    // The attempt holds the GUI thread; paint the bar now.
    ui->progressBar->repaint();
}

void KLUpdateDlg::ShowResult(bool bSuccess)
{
    // Both outcomes hide the offer buttons and show the quit button, whose action is "关闭"; after
    // an attempt, closing restarts the client.
    ui->label_Update->hide();
    ui->label_CancelUpdate->hide();
    if (bSuccess) {
        ui->label_Title->setText(QStringLiteral("柯朵升级成功"));
        ui->label_Icon->setStyleSheet(
            QStringLiteral("border-image:url(:/KeldoLitUpdater/image/OkIcon.png);border:1px"));
    } else {
        ui->label_Title->setText(QStringLiteral("柯朵升级失败"));
        ui->label_Quit->setText(QStringLiteral("关闭"));
        ui->label_Icon->setStyleSheet(
            QStringLiteral("border-image:url(:/KeldoLitUpdater/image/ErroIcon.png);border:1px"));
        ui->progressBar->hide();
    }
    ui->label_Quit->show();
}

void KLUpdateDlg::RunAction(const QString& qsAction)
{
    // Accept keeps m_busy set for its whole run, so actions arriving while it processes events are
    // dropped here.
    if (m_busy)
        return;
    if (qsAction == QStringLiteral("升级")) {
        Accept();
    } else if (qsAction == QStringLiteral("取消")) {
        // Declining removes the list file and releases the instance lock without starting the
        // client.
        m_manager->DeleteListFile();
        m_manager->ReleaseInstanceLock();
        Finish();
    } else if (qsAction == QStringLiteral("关闭")) {
        // Accept sets this flag, so closing after an attempt, successful or not, starts the client
        // again.
        if (m_manager->RestartFlag())
            m_manager->StartClient();
        m_manager->DeleteListFile();
        m_manager->ReleaseInstanceLock();
        Finish();
    }
}

void KLUpdateDlg::reject()
{
    RunAction(QStringLiteral("关闭"));
}

void KLUpdateDlg::Accept()
{
    m_busy = true;
    // The client is ended before its files are replaced, and the restart flag is set at once so
    // any later close brings it back; the 500 ms wait lies between ending it and touching its
    // files.
    m_manager->TerminateClient();
    m_manager->SetRestartFlag(true);
    QThread::msleep(500);
    ui->progressBar->show();
    ui->progressBar->repaint();

    // Installing runs only after every file downloaded and verified; a failure in either leaves
    // the failure marker.
    const bool done = m_manager->DownloadAll() && m_manager->InstallAll();
    ShowResult(done);
    if (!done)
        m_manager->MarkFailure();
    // Clicks made while the attempt held the window are dropped, not
    // delivered to the result buttons.
    QCoreApplication::processEvents();
    m_busy = false;
}

void KLUpdateDlg::Finish()
{
    // Stops the slide so no further tick moves the hidden window, then leaves the event loop with
    // code 0.
    m_animateTimer.stop();
    hide();
    QCoreApplication::exit(0);
}
