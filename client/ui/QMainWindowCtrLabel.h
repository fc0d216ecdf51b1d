#pragma once

#include "QBaseLabel.h"

class KLMyMainWindow;

// A title-bar button of the main window. Its control name is also its first
// tooltip; a left press acts by that name ("设置" the main menu, "最小" and
// "关闭" minimise, "最大化" toggles maximised); release and hover only swap
// pictures.
class QMainWindowCtrLabel : public QBaseLabel {
    Q_OBJECT
public:
    explicit QMainWindowCtrLabel(QWidget* parent = nullptr);

    void SetControl(const QString& qsName, const QString& qsTip, KLMyMainWindow* pOwner);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    KLMyMainWindow* m_owner = nullptr;
};
