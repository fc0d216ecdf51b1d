#pragma once

// Helpers of the GUI tests: find the modal boxes the code under test opens
// and close them, so that no test waits for a human.

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include "tst_ui_home.h"

#include <functional>

// Polls the top-level widgets for a visible dialog of type T; hands it to
// fnSeen (record what it shows) and then rejects it. Keeps polling until
// destroyed, so several boxes in a row are all closed.
template <typename T> class ModalCloser {
public:
    explicit ModalCloser(std::function<void(T*)> fnSeen = {})
        : m_fnSeen(std::move(fnSeen))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                T* box = qobject_cast<T*>(w);
                if (!box || !box->isVisible() || m_handled.contains(box))
                    continue;
                m_handled << box;
                ++m_nSeen;
                if (m_fnSeen)
                    m_fnSeen(box);
                box->reject();
            }
        });
        m_timer.start(20);
    }
    int Seen() const { return m_nSeen; }

private:
    std::function<void(T*)> m_fnSeen;
    QTimer m_timer;
    QList<QPointer<T>> m_handled;
    int m_nSeen = 0;
};

// Presses the left button at local point ptAt of window w, moves the pointer
// by delta and releases it; returns how far the window moved.
inline QPoint DragBy(QWidget* w, const QPoint& ptAt, const QPoint& delta)
{
    const QPoint before = w->pos();
    const QPoint globalAt = w->mapToGlobal(ptAt);
    auto send = [w](QEvent::Type type, const QPoint& local, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, ptAt, globalAt, Qt::LeftButton);
    send(QEvent::MouseMove, ptAt + delta / 2, globalAt + delta / 2, Qt::LeftButton);
    send(QEvent::MouseMove, ptAt + delta, globalAt + delta, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, ptAt + delta, globalAt + delta, Qt::NoButton);
    // Moving after the release must not drag any more.
    send(QEvent::MouseMove, ptAt + delta * 2, globalAt + delta * 2, Qt::NoButton);
    return w->pos() - before;
}

#define KL_GUI_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        PrivateHome home;                                                                                    \
        if (!home.IsValid())                                                                                 \
            return 1;                                                                                        \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
