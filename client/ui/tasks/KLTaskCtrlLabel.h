#pragma once

#include <QLabel>
#include <QPointer>

class KLTaskViewWidget;

// A switch label of the task pane: a left click shows its list; while not
// the active one it lights up under the pointer.
class KLTaskCtrlLabel : public QLabel {
    Q_OBJECT
public:
    KLTaskCtrlLabel(const QString& qsWord, KLTaskViewWidget* pPanel);

    void SetActive(bool bActive) { m_bActive = bActive; }
    bool IsActive() const { return m_bActive; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_word;
    bool m_bActive = false;
    QPointer<KLTaskViewWidget> m_panel;
};
