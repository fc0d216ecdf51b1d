#pragma once

#include <QWidget>

#include "KLWindowDrag.h"

class QLabel;

// Stand-in for the main window until it exists: says who is signed in.
// Closing it ends the client.
class KLSignedInWindow : public QWidget {
    Q_OBJECT
public:
    explicit KLSignedInWindow(const QString& qsAccount, QWidget* parent = nullptr);

    QString AccountText() const;

signals:
    void SigQuit();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_account;
    KLWindowDrag m_drag;
};
