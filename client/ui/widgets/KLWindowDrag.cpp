/*
 * Drags a window by its title strip. Press records the pointer and the window origin in global
 * coordinates, Move shifts the window by the pointer's offset since the press, and Release ends
 * the drag.
 */
#include "KLWindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

bool KLWindowDrag::Press(QMouseEvent* event)
{
    if (!m_strip.contains(event->pos()))
        return false;
    m_pressPos = event->globalPos();
    // Global minus local position gives the top-left of the widget that received the event, in
    // screen coordinates.
    m_pressOrigin = event->globalPos() - event->pos();
    m_bDragging = true;
    return true;
}

bool KLWindowDrag::Move(QMouseEvent* event)
{
    if (!m_bDragging)
        return false;
    m_window->move(m_pressOrigin + (event->globalPos() - m_pressPos));
    return true;
}

void KLWindowDrag::Release()
{
    m_bDragging = false;
}
