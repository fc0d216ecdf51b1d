/*
 * Hosts a frameless line edit inside a picture label and caps the length of its text. setText and
 * SetMaxLength cut the text from the end. Typing that overflows is undone by SlotEdited, which
 * removes the surplus just before the cursor and re-emits textChanged with the kept text.
 */
#include "QEditLabel.h"

#include <QResizeEvent>

QEditLabel::QEditLabel(QWidget* parent)
    : QLabel(parent)
    , m_edit(new QLineEdit(this))
{
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{border-width:0;border-style:outset}"));
    m_edit->setFrame(false);
    m_edit->setFocusPolicy(Qt::WheelFocus);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &QEditLabel::SlotEdited);
}

void QEditLabel::setText(const QString& qsText)
{
    // Anything past the limit is cut from the end; the edit's own textChanged then reaches
    // SlotEdited with text already within the limit.
    m_edit->setText(qsText.left(m_nMaxLength));
}

void QEditLabel::SetMaxLength(int nMaxLength)
{
    // Negative limits clamp to 0; lowering the limit below the current length truncates the text
    // through setText.
    m_nMaxLength = qMax(0, nMaxLength);
    if (m_edit->text().size() > m_nMaxLength)
        setText(m_edit->text());
}

void QEditLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Inset so the picture's border and rounded corners stay visible.
    const int h = qMin(event->size().height() - 4, m_edit->sizeHint().height());
    m_edit->setGeometry(4, (event->size().height() - h) / 2, event->size().width() - 8, h);
}

void QEditLabel::SlotEdited(const QString& qsText)
{
    // Drops the textChanged raised by the setText below, so each user edit emits once.
    if (m_bTrimming)
        return;
    const int surplus = qsText.size() - m_nMaxLength;
    if (surplus > 0) {
        // Drop what was just typed (the characters before the cursor).
        int cursor = m_edit->cursorPosition();
        // Example: limit 5, text "abcdefg" with the cursor at 7 gives surplus 2 and from 5, so
        // "fg" is removed. When the cursor is too close to the start for that, the remainder is
        // cut from the end by the truncate below.
        const int from = qMax(0, cursor - surplus);
        QString trimmed = qsText;
        trimmed.remove(from, cursor - from);
        if (trimmed.size() > m_nMaxLength)
            trimmed.truncate(m_nMaxLength);
        m_bTrimming = true;
        m_edit->setText(trimmed);
        m_edit->setCursorPosition(qMin(from, trimmed.size()));
        m_bTrimming = false;
        emit textChanged(trimmed);
        return;
    }
    emit textChanged(qsText);
}

QPassWordLabel::QPassWordLabel(QWidget* parent)
    : QEditLabel(parent)
{
    LineEdit()->setEchoMode(QLineEdit::Password);
}
