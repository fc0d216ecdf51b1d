#pragma once

#include <QLabel>

// Two-state picture check box; a left click toggles it.
class KLCheckLabel : public QLabel {
    Q_OBJECT
public:
    explicit KLCheckLabel(QWidget* parent = nullptr);

    bool IsChecked() const { return m_bChecked; }
    void SetChecked(bool bChecked);

signals:
    void SigToggled(bool bChecked);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_bChecked = false;
};
