#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QString>

class KLFileView;
class QAbstractItemView;
class QDropEvent;

// What the file view's two item views share: the look of their context
// menus, the folder menu, and the drag of their own items.

// Dragged items of the views carry this type; dropped back on the views or
// the file view they are accepted and change nothing.
inline QString KLItemMimeType()
{
    return QStringLiteral("application/x-dnditemdata");
}
// Accepts a drag (enter, move or drop) of the views' own items as a move
// that does nothing; false for anything else.
bool KLAcceptItemDrag(QDropEvent* event);

// Local files dragged onto a view: a drag enter, move or drop of
// "text/uri-list" that is not from the view itself. Accepts it and returns
// true when the file view takes it there; otherwise ignores it.
bool KLAcceptLocalDrag(QDropEvent* event, QAbstractItemView* view, KLFileView* fileView);
// Drags the view's selected items out with Qt::MoveAction.
void KLStartItemDrag(QAbstractItemView* view, const QStringList& ids);

QMenu* NewViewMenu(QWidget* parent);

// One entry with a picture under ":/KeldoPCLit/image/mainWindow/" (icon null: none).
template <typename Receiver>
QAction* AddViewMenuEntry(QMenu* menu, const QString& qsText, const char* icon, Receiver* receiver,
    void (Receiver::*slot)(), bool bEnabled = true)
{
    const QIcon picture
        = icon ? QIcon(QStringLiteral(":/KeldoPCLit/image/mainWindow/") + QLatin1String(icon)) : QIcon();
    QAction* action = menu->addAction(picture, qsText);
    QObject::connect(action, &QAction::triggered, receiver, slot);
    action->setEnabled(bEnabled);
    return action;
}

// The menu over a folder's items. On an item everything is enabled but
// "分享" when bShare is false; on empty space only "新建文件夹" and "上传".
template <typename View> QMenu* NewFolderMenu(View* view, void (View::*share)(), bool bOnItem, bool bShare)
{
    QMenu* menu = NewViewMenu(view);
    AddViewMenuEntry(
        menu, QStringLiteral("   新建文件夹         "), "folder_add.png", view, &View::Slot_MenuFolderAdd);
    menu->addSeparator();
    AddViewMenuEntry(menu, QStringLiteral("   上传         "), "upload.png", view, &View::SLot_MenuUpLoad);
    AddViewMenuEntry(
        menu, QStringLiteral("   下载        "), "download.png", view, &View::SLot_MenuDown, bOnItem);
    menu->addSeparator();
    AddViewMenuEntry(
        menu, QStringLiteral("   删除         "), "deletefile.gif", view, &View::Slot_MenuDel, bOnItem);
    AddViewMenuEntry(
        menu, QStringLiteral("   改名        "), "rename.png", view, &View::Slot_MenuReName, bOnItem);
    AddViewMenuEntry(
        menu, QStringLiteral("   移动        "), "move.gif", view, &View::Slot_MenuMove, bOnItem);
    AddViewMenuEntry(menu, QStringLiteral("   分享        "), "share.png", view, share, bOnItem && bShare);
    return menu;
}
