/*
 * Builds a tree of the cached remote folders and a frameless dialog around it, with a hand-made
 * title bar and OK, Cancel and close labels. The tree widget maps items to folder records and
 * folder ids to items, and keeps a set of blocked items covering excluded subtrees. The dialog's
 * accept reads the selection through IsExcluded and RecordOf to produce Result. Run goes through
 * one process-wide handler slot, so a test can answer in place of exec(). eventFilter swaps the
 * hover and press images on the three labels.
 */
#include "QMoveFileDlg.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QVector>

#include "KLLook.h"
#include "RemoteTreeCache.h"

namespace {

// This is the root folder's id. Its cache entry is never made a child, the walk starts from it,
// and accept returns it for the root or for no selection.
const QString kRootId = QStringLiteral("0");

// This function-local static is shared by every dialog. It starts empty, so Run falls back to
// exec() until a handler is set.
QMoveFileDlg::RunHandler& Handler()
{
    static QMoveFileDlg::RunHandler handler;
    return handler;
}

QString ButtonStyle(const char* picture)
{
    return QStringLiteral("QLabel{border-image:url(:/KeldoPCLit/image/log/%1)}").arg(QLatin1String(picture));
}

QString CloseStyle(const char* picture)
{
    return QStringLiteral("border-image:url(:/KeldoPCLit/image/MoveAndDragUpload/%1)")
        .arg(QLatin1String(picture));
}

} // namespace

QMoveFileTreeWidget::QMoveFileTreeWidget(QWidget* parent, const QSet<QString>& excluded)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("MoveFileDirTree"));
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setStyleSheet(
        QStringLiteral("QTreeWidget{background-color:white;border:0px;show-decoration-selected:0}"
                       "QTreeView::branch,QTreeView::branch:selected{background:transparent}"
                       "QTreeView::branch:has-children:closed{image:url(:/KeldoPCLit/image/DropOpen.PNG)}"
                       "QTreeView::branch:has-children:open{image:url(:/KeldoPCLit/image/DropDown.png)}"
                       "QTreeView::item{color:black}"
                       "QTreeView::item:disabled{color:gray}"
                       "QTreeView::item:hover{border-image:url(:/KeldoPCLit/image/mainWindow/"
                       "FolderItemhover.png)}"
                       "QTreeView::item:selected{border-image:url(:/KeldoPCLit/image/mainWindow/"
                       "FolderItemSel.png);color:black}")
        + KLScrollBarStyle());
    m_folderIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    m_root = new QTreeWidgetItem(QStringList { QStringLiteral("我的柯朵") });
    m_root->setIcon(0, m_folderIcon);

    // Children by parent, then one walk down from the root: a folder whose
    // parent is missing (or a cycle) is never reached and so left out.
    FileInfoMap folders;
    RemoteTreeCache::instance().AllFolders(folders);
    QHash<QString, QVector<const FileInfo*>> children;
    // For example, folders A (parent "0") and B (parent A) give the map "0"→[A] and A→[B].
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        if (it.key() != kRootId)
            children[it->parentId].append(&*it);
    }
    // pending grows while it is read by index, which gives a breadth-first walk. With "0", then A,
    // then B, B's item is added under A's. A parent is always placed in m_blocked before its
    // children are read, so blocking passes down to every descendant.
    QVector<QPair<QString, QTreeWidgetItem*>> pending { qMakePair(kRootId, m_root) };
    for (int i = 0; i < pending.size(); ++i) {
        const auto found = children.constFind(pending.at(i).first);
        if (found == children.constEnd())
            continue;
        QTreeWidgetItem* parentItem = pending.at(i).second;
        const bool bParentBlocked = m_blocked.contains(parentItem);
        for (const FileInfo* folder : *found) {
            auto* item = new QTreeWidgetItem(QStringList { folder->name });
            item->setIcon(0, m_folderIcon);
            if (bParentBlocked || excluded.contains(folder->id)) {
                m_blocked.insert(item);
                // With no flags the item can be neither selected nor enabled, and the stylesheet
                // draws it grey.
                item->setFlags(Qt::NoItemFlags);
            }
            parentItem->addChild(item);
            m_itemRecords.insert(item, *folder);
            m_folderItems.insert(folder->id, item);
            pending.append(qMakePair(folder->id, item));
        }
    }
    // The root becomes a top-level item only after its whole subtree has been built.
    addTopLevelItem(m_root);
    m_root->setExpanded(true);
}

bool QMoveFileTreeWidget::RecordOf(QTreeWidgetItem* item, FileInfo& info) const
{
    // When the item has no record, for example the root, this returns false and info is left
    // untouched.
    const auto it = m_itemRecords.constFind(item);
    if (it == m_itemRecords.constEnd())
        return false;
    info = *it;
    return true;
}

QMoveFileDlg::QMoveFileDlg(QWidget* parent, const QSet<QString>& excluded)
    : QDialog(parent)
    , m_drag(this, QRect(0, 0, 364, 25))
{
    KLInitResources();
    setObjectName(QStringLiteral("QMoveFileDlg"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("文件夹选择"));
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    setModal(true);
    setFixedSize(364, 400);

    auto* back = new QLabel(this);
    back->setObjectName(QStringLiteral("label_Back"));
    back->setGeometry(0, 0, 364, 400);
    back->setStyleSheet(CloseStyle("Back.png"));
    auto* top = new QLabel(this);
    top->setObjectName(QStringLiteral("label_Top"));
    top->setGeometry(0, 0, 364, 30);
    top->setStyleSheet(CloseStyle("Top.png"));
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("label_logo"));
    logo->setGeometry(6, 6, 18, 18);
    logo->setPixmap(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.ico")).pixmap(18, 18));
    logo->setScaledContents(true);
    auto* title = new QLabel(QStringLiteral("文件夹选择"), this);
    title->setObjectName(QStringLiteral("label_Title"));
    title->setGeometry(30, 4, 200, 22);
    title->setStyleSheet(QStringLiteral("color:rgb(230,238,246)"));
    m_close = new QLabel(this);
    m_close->setObjectName(QStringLiteral("label_Close"));
    m_close->setGeometry(364 - 44, 0, 40, 27);
    m_close->setStyleSheet(CloseStyle("Close.png"));

    m_tree = new QMoveFileTreeWidget(this, excluded);
    m_tree->setGeometry(12, 40, 340, 300);

    m_ok = new QLabel(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("label_OK"));
    m_ok->setAlignment(Qt::AlignCenter);
    m_ok->setGeometry(170, 356, 80, 28);
    m_ok->setStyleSheet(ButtonStyle("buttonBk.png"));
    m_cancel = new QLabel(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("label_cancel"));
    m_cancel->setAlignment(Qt::AlignCenter);
    m_cancel->setGeometry(264, 356, 80, 28);
    m_cancel->setStyleSheet(ButtonStyle("buttonBk.png"));

    for (QLabel* label : { m_close, m_ok, m_cancel }) {
        label->setAttribute(Qt::WA_Hover);
        label->installEventFilter(this);
    }
}

int QMoveFileDlg::Run()
{
    if (Handler())
        return Handler()(*this);
    return exec();
}

void QMoveFileDlg::SetRunHandler(RunHandler handler)
{
    Handler() = std::move(handler);
}

void QMoveFileDlg::accept()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
    // A folder being moved, or one below it, is no destination.
    if (item && m_tree->IsExcluded(item))
        return;
    // With the root selected RecordOf fails, so the result is "0" just as when nothing is
    // selected.
    FileInfo info;
    m_result = item && m_tree->RecordOf(item, info) ? info.id : kRootId;
    QDialog::accept();
}

// Only the three labels are handled. Enter and Leave swap images and fall through to the base
// filter. A press shows the pressed image, accepts for OK or rejects for close and Cancel, and is
// consumed.
bool QMoveFileDlg::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label || (label != m_close && label != m_ok && label != m_cancel))
        return QDialog::eventFilter(watched, event);
    const bool bClose = label == m_close;
    switch (event->type()) {
    case QEvent::Enter:
        label->setStyleSheet(bClose ? CloseStyle("CloseHover.png") : ButtonStyle("buttonMsOver.png"));
        break;
    case QEvent::Leave:
        label->setStyleSheet(bClose ? CloseStyle("Close.png") : ButtonStyle("buttonBk.png"));
        break;
    case QEvent::MouseButtonPress:
        label->setStyleSheet(bClose ? CloseStyle("ClosePress.png") : ButtonStyle("buttonPress.png"));
        if (label == m_ok)
            accept();
        else
            reject();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void QMoveFileDlg::mousePressEvent(QMouseEvent* event)
{
    // The press goes on to QDialog only when m_drag.Press returns false; the move handler below
    // follows the same pattern.
    if (!m_drag.Press(event))
        QDialog::mousePressEvent(event);
}

void QMoveFileDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.Move(event))
        QDialog::mouseMoveEvent(event);
}

void QMoveFileDlg::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.Release();
    QDialog::mouseReleaseEvent(event);
}
