#pragma once

#include "QBaseLabel.h"

// One picture button of the file view's toolbar. Its name picks its four
// pictures (normal, hover, pressed, disabled) and the toolbar signal that a
// left press sends; a disabled button shows the disabled picture and ignores
// presses.
class DragLabel : public QBaseLabel {
    Q_OBJECT
public:
    // A name without pictures gives a button that shows nothing.
    explicit DragLabel(const QString& qsName, QWidget* parent = nullptr);

    QString Name() const { return ControlName(); }
    void SetButtonEnabled(bool bEnabled);
    bool IsButtonEnabled() const { return m_bEnabled; }
    // The picture shown now (resource path), for tests.
    QString CurrentPicture() const { return m_current; }

    // Whether the name is one of the toolbar's buttons.

signals:
    // A left press on the enabled button.
    void SigPressed(QString qsName);

protected:
    void ShowLook(Look look) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_pictures[4];
    QString m_current;
    bool m_bEnabled = true;
};
