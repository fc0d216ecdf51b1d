/*
 * Implements the save link: a left press on the save or failure text calls the file view's save
 * for the row's file and replaces the text with the outcome, so once saved the label ignores
 * presses.
 */
#include "KLHotFileCtrlLabel.h"

#include <QMouseEvent>

#include "KLFileView.h"

KLHotFileCtrlLabel::KLHotFileCtrlLabel(
    const QString& qsFileId, const QModelIndex& index, KLFileView* view, QWidget* parent)
    : QLabel(SaveText(), parent)
    , m_fileId(qsFileId)
    , m_index(index)
    , m_fileView(view)
{
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color: rgb(0, 85, 255);\nfont: 75 9pt 宋体;\ntext-decoration: underline;"));
}

QString KLHotFileCtrlLabel::ResultText(int nResult)
{
    return nResult == 0 || nResult == 4 ? SavedText() : FailedText();
}

void KLHotFileCtrlLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    // With no view the press is still accepted and the text stays as it is.
    if ((text() == SaveText() || text() == FailedText()) && m_fileView)
        setText(ResultText(m_fileView->SaveHotRow(m_fileId)));
}
