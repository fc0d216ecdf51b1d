#pragma once

#include <QLabel>
#include <QString>

class KLUpdateDlg;

// A picture button of the update notice: a left click hands the label's
// action word ("升级", "取消" or "关闭") to its dialog.
class QtUpdateCtrlLabel : public QLabel {
    Q_OBJECT

public:
    explicit QtUpdateCtrlLabel(QWidget* parent = nullptr);

    void SetAction(const QString& qsAction) { m_action = qsAction; }
    QString Action() const { return m_action; }
    void SetDialog(KLUpdateDlg* pDialog) { m_dialog = pDialog; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_action;
    KLUpdateDlg* m_dialog = nullptr;
};
