#pragma once

#include <QLabel>

// A label that swaps its picture on hover and press. Pictures are given as
// resource paths; an empty one keeps the normal picture. Subclasses act on
// press or release by overriding the Slot hooks.
class KLPictureLabel : public QLabel {
    Q_OBJECT
public:
    explicit KLPictureLabel(QWidget* parent = nullptr);

    // bBorderImage: draw the pictures as a stretched border image (buttons
    // with a text) instead of a pixmap.
    void SetPictures(
        const QString& qsNormal, const QString& qsHover, const QString& qsPressed, bool bBorderImage = false);
    void ShowNormal();
    void ShowHover();
    void ShowPressed();

signals:
    void SigClicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Show(const QString& qsPicture);

    QString m_normal;
    QString m_hover;
    QString m_pressed;
    bool m_bBorderImage = false;
    bool m_bPressed = false;
};
