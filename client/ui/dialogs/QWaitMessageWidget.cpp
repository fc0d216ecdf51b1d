#include "QWaitMessageWidget.h"

#include <QGraphicsScene>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "MyGraphicView.h"

static QPointer<QWaitMessageWidget> s_notice;

QWaitMessageWidget* QWaitMessageWidget::instance()
{
    if (!s_notice)
        s_notice = new QWaitMessageWidget;
    return s_notice;
}

QWaitMessageWidget::QWaitMessageWidget(QWidget* parent)
    : QMainWindow(parent)
    , m_view(new MyGraphicView(this))
    , m_label(new QLabel(m_view))
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Only the rounded corners let the window underneath through; the card
    // itself is opaque, so the text reads the same over any window.
    setAttribute(Qt::WA_TranslucentBackground);
    resize(332, 210);
    auto* scene = new QGraphicsScene(m_view);
    scene->setBackgroundBrush(QColor(238, 244, 252));
    m_view->setScene(scene);
    m_view->SetBorderColour(QColor(104, 140, 192));
    setCentralWidget(m_view);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_label);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(
        QStringLiteral("QLabel{color:rgb(36,56,88);font-size:15px;font-weight:bold;background:transparent}"));
}

void QWaitMessageWidget::ShowMessage(const QString& qsText)
{
    m_text = qsText;
    // Callers pad the text with spaces; the label centres it anyway.
    m_label->setText(qsText.trimmed());
    m_label->show();
    if (QWidget* p = parentWidget())
        move(p->width() / 2 - width() / 2, p->height() / 2 - height() / 2);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    raise();
}

QString QWaitMessageWidget::Message() const
{
    return m_text;
}
