#pragma once

#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// Moves a frameless window with the pointer while a press that began inside
// its title strip is held. The window's mouse handlers forward to it.
class KLWindowDrag {
public:
    KLWindowDrag(QWidget* window, const QRect& strip)
        : m_window(window)
        , m_strip(strip)
    {
    }

    void SetStrip(const QRect& strip) { m_strip = strip; }
    // True when the press started a drag.
    bool Press(QMouseEvent* event);
    bool Move(QMouseEvent* event);
    void Release();
    bool IsDragging() const { return m_bDragging; }

private:
    QWidget* m_window;
    QRect m_strip;
    QPoint m_pressPos;
    QPoint m_pressOrigin;
    bool m_bDragging = false;
};
