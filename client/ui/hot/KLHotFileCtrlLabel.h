#pragma once

#include <QLabel>
#include <QPersistentModelIndex>
#include <QString>

class KLFileView;

// The link in a catalogue row's "保存" column that saves the row's file into
// the user's own space. Only "保存到柯朵" and the failure text act on a press.
class KLHotFileCtrlLabel : public QLabel {
    Q_OBJECT
public:
    KLHotFileCtrlLabel(
        const QString& qsFileId, const QModelIndex& index, KLFileView* view, QWidget* parent = nullptr);

    static QString SaveText() { return QStringLiteral("保存到柯朵"); }
    static QString SavedText() { return QStringLiteral("已保存"); }
    static QString FailedText() { return QStringLiteral("保存失败,点击重试"); }
    // The text for a save call's result: 0 and 4 mean the file is in the user's space.
    static QString ResultText(int nResult);

    QPersistentModelIndex Index() const { return m_index; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_fileId;
    QPersistentModelIndex m_index;
    KLFileView* m_fileView;
};
