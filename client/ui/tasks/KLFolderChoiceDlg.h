#pragma once

#include <QDialog>

class QTreeWidget;

// A plain stand-in for the move dialog's folder choice, used by the float
// widget until that dialog is part of the client: the remote folders of the
// cache as a tree under "我的柯朵" (id "0"), with 确定 and 取消.
class KLFolderChoiceDlg : public QDialog {
    Q_OBJECT
public:
    explicit KLFolderChoiceDlg(QWidget* parent = nullptr);
    // The selected folder's id, "0" when none is selected.
    QString FolderId() const;

    // Runs the dialog over parent; true and the id when accepted.
    static bool Choose(QWidget* parent, QString& qsFolderId);

private:
    QTreeWidget* m_tree;
};
