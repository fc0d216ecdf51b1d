/*
 * Builds a modal dialog that shows the cached remote folders as a tree under a root item with id
 * "0". Each item keeps its folder id in Qt::UserRole + 1. Choose runs the dialog and, on
 * acceptance, reports the selected item's id.
 */
#include "KLFolderChoiceDlg.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "RemoteTreeCache.h"

KLFolderChoiceDlg::KLFolderChoiceDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("KLFolderChoiceDlg"));
    setWindowTitle(QStringLiteral("文件夹选择"));
    m_tree->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(m_tree, { QStringLiteral("我的柯朵") });
    root->setData(0, Qt::UserRole + 1, QStringLiteral("0"));

    // Parents before children, as the cache's folders allow; a folder whose
    // parent is unknown is left out.
    FileInfoMap folders;
    RemoteTreeCache::instance().AllFolders(folders);
    QHash<QString, QTreeWidgetItem*> items { { QStringLiteral("0"), root } };
    // The tree is built in repeated passes; each pass places every folder whose parent already has
    // an item. For example, in the order B (parent C), A (parent "0"), C (parent A), pass one
    // skips B and places A and then C, and pass two places B. The loop stops when a pass places
    // nothing, so folders whose parent is never found are left out.
    bool placed = true;
    while (placed && !folders.isEmpty()) {
        placed = false;
        for (auto it = folders.begin(); it != folders.end();) {
            QTreeWidgetItem* parentItem = items.value(it->parentId);
            if (!parentItem) {
                ++it;
                continue;
            }
            auto* item = new QTreeWidgetItem(parentItem, { it->name });
            item->setData(0, Qt::UserRole + 1, it->id);
            items.insert(it->id, item);
            // Placed folders are erased from the map, so each pass looks only at folders not yet
            // placed.
            it = folders.erase(it);
            placed = true;
        }
    }
    root->setExpanded(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(364, 300);
}

QString KLFolderChoiceDlg::FolderId() const
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    // With nothing selected this falls back to the root id "0".
    return selected.isEmpty() ? QStringLiteral("0") : selected.first()->data(0, Qt::UserRole + 1).toString();
}

// The dialog lives on the stack for the one modal run; qsFolderId changes only when the dialog is
// accepted.
bool KLFolderChoiceDlg::Choose(QWidget* parent, QString& qsFolderId)
{
    KLFolderChoiceDlg dlg(parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    qsFolderId = dlg.FolderId();
    return true;
}
