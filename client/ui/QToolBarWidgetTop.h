#pragma once

#include <QWidget>

class QLabel;
class QViewChangeLabel;

// The view bar above the file view: the path of what is shown and the
// list/icon switch.
class QToolBarWidgetTop : public QWidget {
    Q_OBJECT
public:
    explicit QToolBarWidgetTop(QWidget* parent = nullptr);

    // Shows the text cut to 80 characters plus "..." and the whole text,
    // wrapped, as the tooltip.
    void SetPathText(const QString& qsText);
    QString PathText() const;
    // The list/icon switch is only offered while a folder is shown.
    void SetFolderControlsVisible(bool bVisible);

signals:
    void SigChangeViewType(int nType);

private:
    QLabel* m_label = nullptr;
    QViewChangeLabel* m_list = nullptr;
    QViewChangeLabel* m_icon = nullptr;
};
