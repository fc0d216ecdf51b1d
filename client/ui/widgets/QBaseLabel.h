#pragma once

#include <QLabel>

// The picture label that buttons, title-bar controls and links derive from.
// It shows a normal picture, the hover picture while the pointer is over it
// and the pressed picture while the left button is held on it; the release
// shows hover again when it lands inside and normal when it lands outside.
// A left press released inside is a click (SigClicked); one released outside
// does nothing. While disabled it shows no hover or pressed picture.
// It carries a control name for subclasses that act by name: they act on the
// press by overriding mousePressEvent and calling the base first, and draw a
// state other than as a plain picture by overriding ShowLook.
class QBaseLabel : public QLabel {
    Q_OBJECT
public:
    enum class Look { Normal, Hover, Pressed };

    explicit QBaseLabel(QWidget* parent = nullptr);

    void SetControlName(const QString& qsName) { m_name = qsName; }
    QString ControlName() const { return m_name; }

    // Resource paths; an empty hover picture falls back to the normal one and
    // an empty pressed picture to the hover one. bBorderImage: draw them as a
    // stretched border image (buttons with a text) instead of a pixmap.
    void SetPictures(
        const QString& qsNormal, const QString& qsHover, const QString& qsPressed, bool bBorderImage = false);

signals:
    void SigClicked();

protected:
    // Draws one state; the default shows the picture given to SetPictures
    // and leaves the label as it is when there is none.
    virtual void ShowLook(Look look);

    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_name;
    QString m_normal;
    QString m_hover;
    QString m_pressed;
    bool m_bBorderImage = false;
    bool m_bPressed = false;
};
