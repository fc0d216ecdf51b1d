#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QTreeWidget>

#include <functional>

#include "FileInfo.h"
#include "KLWindowDrag.h"

class QLabel;

// The remote folders as the cache holds them, under "我的柯朵" (id "0").
// Folders whose parent is not in the cache are left out. Folders named as
// excluded, and everything below them, are shown greyed and cannot be
// chosen: nothing moves into itself.
class QMoveFileTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit QMoveFileTreeWidget(QWidget* parent = nullptr, const QSet<QString>& excluded = {});

    QTreeWidgetItem* RootItem() const { return m_root; }
    // The item of a folder id; null when not shown.
    QTreeWidgetItem* ItemOf(const QString& qsId) const { return m_folderItems.value(qsId); }
    // False for the root and for items that are not folders.
    bool RecordOf(QTreeWidgetItem* item, FileInfo& info) const;
    bool IsExcluded(QTreeWidgetItem* item) const { return m_blocked.contains(item); }

private:
    QTreeWidgetItem* m_root = nullptr;
    QHash<QTreeWidgetItem*, FileInfo> m_itemRecords;
    QHash<QString, QTreeWidgetItem*> m_folderItems;
    QSet<QTreeWidgetItem*> m_blocked;
    QIcon m_folderIcon;
};

// "文件夹选择": picks a remote destination folder. Result() is the chosen
// folder's id, "0" for the root or when nothing is selected.
class QMoveFileDlg : public QDialog {
    Q_OBJECT
public:
    // excluded: folders being moved; they and their subfolders cannot be chosen.
    explicit QMoveFileDlg(QWidget* parent = nullptr, const QSet<QString>& excluded = {});

    QString Result() const { return m_result; }
    QMoveFileTreeWidget* Tree() const { return m_tree; }

    // Runs the dialog modally, or hands it to the test handler when one is
    // set; returns the exec() result.
    int Run();
    using RunHandler = std::function<int(QMoveFileDlg& dlg)>;
    // Tests answer instead of the user; an empty handler restores exec().
    static void SetRunHandler(RunHandler handler);

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_result = QStringLiteral("0");
    QMoveFileTreeWidget* m_tree = nullptr;
    QLabel* m_ok = nullptr;
    QLabel* m_cancel = nullptr;
    QLabel* m_close = nullptr;
    KLWindowDrag m_drag;
};
