#pragma once

#include <QMainWindow>

class QLabel;
class MyGraphicView;

// The process-wide wait notice: an opaque card with one line of text that a
// window shows over itself while it blocks on a remote call.
//   QWaitMessageWidget *w = QWaitMessageWidget::instance();
//   w->setParent(this); w->ShowMessage("     请稍等..."); w->show(); ... w->close();
// The instance is re-created on first use after its parent deleted it.
class QWaitMessageWidget : public QMainWindow {
    Q_OBJECT
public:
    static QWaitMessageWidget* instance();

    void ShowMessage(const QString& qsText);
    QString Message() const;

private:
    explicit QWaitMessageWidget(QWidget* parent = nullptr);

    MyGraphicView* m_view;
    QLabel* m_label;
    QString m_text;
};
