/*
 * Runs a small frameless tool window that polls the transfer store each second and shows either
 * the upload and download counts or an idle picture. Dropped local paths go through a folder
 * chooser and then to the task queue. One chooser, held in a function-local static, is shared by
 * every float widget; while it is empty, the move dialog is used. Mouse handling drags the window
 * with the left button, opens a menu on a right click and calls the main window back on a double
 * click. Menu and double-click actions need SetMainWindow first; without it they do nothing.
 */
#include "KLFloatWidget.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "KLMyMainWindow.h"
#include "QMoveFileDlg.h"
#include "TaskBuilder.h"
#include "TaskQueue.h"
#include "TaskViewTexts.h"
#include "TransferListStore.h"

namespace {

// A function-local static, so one chooser is shared across all instances and built on first use;
// it starts empty, which makes dropEvent use the move dialog.
KLFloatWidget::FolderChooser& chooser()
{
    static KLFloatWidget::FolderChooser fn;
    return fn;
}

// An empty picture path leaves the label without a border-image, which is how the two number
// labels are made.
QLabel* pictureLabel(QWidget* parent, const char* name, const QString& qsPicture, const QRect& rect)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    if (!qsPicture.isEmpty())
        label->setStyleSheet(QStringLiteral("QLabel{border-image:url(%1);border:0px}").arg(qsPicture));
    return label;
}

const char* const kNumberStyle = "color: rgb(59, 121, 206);\nfont: 75 12pt \"微软雅黑\";\n";

} // namespace

KLFloatWidget::KLFloatWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("KLFloatWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QFrame{background: transparent; border: 0px solid white;}"));
    setFixedSize(169, 93);
    // The background label takes rect(), the full 169 by 93 size fixed just above, so the size
    // must be set before this call.
    m_bk = pictureLabel(
        this, "label_Bk", QStringLiteral(":/KeldoPCLit/image/floatWidget/floatWidget.png"), rect());
    m_statusPic = pictureLabel(this, "label_StatusPic",
        QStringLiteral(":/KeldoPCLit/image/floatWidget/DrapToUpLoad.png"), QRect(15, 33, 140, 50));
    m_upPic = pictureLabel(this, "label_UpLoadPic",
        QStringLiteral(":/KeldoPCLit/image/floatWidget/upLoadNums.png"), QRect(22, 35, 24, 24));
    m_upNum = pictureLabel(this, "label_UpLoadNum", QString(), QRect(50, 33, 36, 28));
    m_downPic = pictureLabel(this, "label_DownLoadPic",
        QStringLiteral(":/KeldoPCLit/image/floatWidget/DownLoadNums.png"), QRect(92, 35, 24, 24));
    m_downNum = pictureLabel(this, "label_DownLoadNum", QString(), QRect(120, 33, 36, 28));
    for (QLabel* number : { m_upNum, m_downNum })
        number->setStyleSheet(QLatin1String(kNumberStyle));
    // The count labels start hidden and the idle picture shown; the first timer tick, one second
    // later, decides which set stays visible.
    for (QLabel* label : { m_upPic, m_upNum, m_downPic, m_downNum })
        label->hide();
    setToolTip(QStringLiteral("双击显示主界面"));

    const QString logo
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("image/KeldoLogo.png"));
    // A logo file next to the executable takes precedence over the built-in resource.
    setWindowIcon(QIcon(QFileInfo::exists(logo) ? logo : QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    setAcceptDrops(true);
    connect(&m_timer, &QTimer::timeout, this, &KLFloatWidget::FreshShowTask);
    m_timer.start(1000);
}

// Leaves qsFolderId untouched when the dialog is not accepted.
bool KLFloatWidget::ChooseWithMoveDialog(QWidget* parent, QString& qsFolderId)
{
    QMoveFileDlg dlg(parent);
    if (dlg.Run() != QDialog::Accepted)
        return false;
    qsFolderId = dlg.Result();
    return true;
}

void KLFloatWidget::SetFolderChooser(FolderChooser fn)
{
    chooser() = std::move(fn);
}

// Works on copies of both maps, so the store is not held while the labels change. For example, 3
// uploads and 0 downloads make the widget not idle and show "3" and "0"; only when both maps are
// empty does the idle picture come back.
void KLFloatWidget::FreshShowTask()
{
    TransferMap uploads;
    TransferMap downloads;
    TransferListStore::instance().CopyUploads(uploads);
    TransferListStore::instance().CopyDownloads(downloads);
    const bool idle = uploads.isEmpty() && downloads.isEmpty();
    m_statusPic->setVisible(idle);
    for (QLabel* label : { m_upPic, m_upNum, m_downPic, m_downNum })
        label->setVisible(!idle);
    if (!idle) {
        m_upNum->setText(QStringLiteral("%1").arg(uploads.size()));
        m_downNum->setText(QStringLiteral("%1").arg(downloads.size()));
    }
}

// isVisibleTo(this) tests the label against this widget rather than the screen, so the count reads
// back even while the float window itself is hidden; it is empty in the idle state.
QString KLFloatWidget::UpLoadNumText() const
{
    return m_upNum->isVisibleTo(this) ? m_upNum->text() : QString();
}

QString KLFloatWidget::DownLoadNumText() const
{
    return m_downNum->isVisibleTo(this) ? m_downNum->text() : QString();
}

bool KLFloatWidget::ShowsIdlePicture() const
{
    return m_statusPic->isVisibleTo(this);
}

// With no main window, or once it has been destroyed (the QPointer is then null), the menu has no
// actions.
QMenu* KLFloatWidget::BuildMenu()
{
    auto* menu = new QMenu(this);
    menu->setStyleSheet(
        QStringLiteral("border-image:url(:/KeldoPCLit/image/mainWindow/ListViewItemSel.png);border:1px"));
    if (m_main) {
        menu->addAction(QStringLiteral("   显示主界面   "), m_main.data(), &KLMyMainWindow::ShowMainPane);
        menu->addAction(QStringLiteral("   切换帐户   "), m_main.data(), &KLMyMainWindow::ChangeAccount);
        menu->addAction(QStringLiteral("   退出   "), m_main.data(), &KLMyMainWindow::Close);
    }
    return menu;
}

// Paths that no longer exist are skipped silently. Only files are checked against the queue by
// absolute path, and a duplicate gets a tray notice instead of a second task. Folders are queued
// without that check.
void KLFloatWidget::UploadPaths(const QStringList& paths, const QString& qsFolderId)
{
    TaskQueue& queue = TaskQueue::instance();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (!info.isDir() && queue.HasUpload(info.absoluteFilePath())) {
            if (m_main)
                m_main->ShowTrayMessage(TaskViewTexts::TrayTitle(), TaskViewTexts::AlreadyQueuedText());
            continue;
        }
        TaskBuilder::QueueUpload(info.absoluteFilePath(), qsFolderId);
    }
}

// A drag started from this widget with the internal item format is taken as a move; any URL drag
// is offered its proposed action; everything else is refused.
void KLFloatWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("application/x-dnditemdata"))
        && event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void KLFloatWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("application/x-dnditemdata"))
        && event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// Drops from this widget itself and drops without URLs are refused. Non-local URLs are dropped
// from the list, and if none remain the drop is refused as well.
void KLFloatWidget::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (event->source() == this || !mime->hasUrls()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The drop is accepted before the chooser runs, so cancelling the chooser still counts as an
    // accepted drop and simply queues nothing.
    event->acceptProposedAction();
    QString folderId;
    const bool chosen = chooser() ? chooser()(this, folderId) : ChooseWithMoveDialog(this, folderId);
    if (!chosen)
        return;
    UploadPaths(paths, folderId);
}

void KLFloatWidget::mousePressEvent(QMouseEvent* event)
{
    // The offset between the cursor and the frame's top-left corner lets mouseMoveEvent keep the
    // grab point under the pointer while the window moves.
    m_pressOffset = event->globalPos() - frameGeometry().topLeft();
    m_bDragging = true;
    // A right click turns off dragging and opens the menu modally at the cursor; the menu is
    // deleted once exec returns, as BuildMenu requires.
    if (event->button() == Qt::RightButton) {
        m_bDragging = false;
        QMenu* menu = BuildMenu();
        menu->exec(event->globalPos());
        delete menu;
        return;
    }
    QWidget::mousePressEvent(event);
}

void KLFloatWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The window moves only while a left-press drag is active and the left button is still held.
    if (m_bDragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPos() - m_pressOffset);
    QWidget::mouseMoveEvent(event);
}

void KLFloatWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void KLFloatWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (m_main)
        m_main->ShowMainPane();
}
