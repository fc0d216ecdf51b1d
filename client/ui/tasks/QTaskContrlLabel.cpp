/*
 * A stand-alone link label of fixed 70-pixel width. A left click runs its action word on its
 * stored record through the static Run, which painted row links use as well. A retry link turns
 * itself into a cancel link before the retry runs.
 */
#include "QTaskContrlLabel.h"

#include <QMouseEvent>

#include "TaskViewTexts.h"
#include "TransferControl.h"

QTaskContrlLabel::QTaskContrlLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(TaskViewTexts::LinkStyle());
    setFixedWidth(70);
}

bool QTaskContrlLabel::Run(const QString& qsWord, const TransferRecord& record)
{
    bool ok = false;
    // The id is parsed up front, but the cancel-all words ignore it, so they succeed even when the
    // id is not numeric.
    const int id = record.id.toInt(&ok);
    if (qsWord == TaskViewTexts::CancelAllWord(0)) {
        TransferControl::CancelAllUploads();
        return true;
    }
    if (qsWord == TaskViewTexts::CancelAllWord(1)) {
        TransferControl::CancelAllDownloads();
        return true;
    }
    // Per-record actions need a numeric id; for example, an id of "abc" returns false here.
    if (!ok)
        return false;
    if (qsWord == TaskViewTexts::CancelWord(0)) {
        TransferControl::CancelUpload(id);
        return true;
    }
    if (qsWord == TaskViewTexts::CancelWord(1)) {
        TransferControl::CancelDownload(id);
        return true;
    }
    if (qsWord == TaskViewTexts::RetryWord())
        return TransferControl::Retry(id);
    return false;
}

void QTaskContrlLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The word is copied because the retry branch overwrites m_word, and Run and SigClicked must
    // both see the word that was clicked.
    const QString word = m_word;
    if (word == TaskViewTexts::RetryWord()) {
        setText(TaskViewTexts::CancelText());
        // The cancel word follows the record's kind: 0 gives "取消上传", and any other kind gives
        // "取消下载".
        m_word = TaskViewTexts::CancelWord(m_record.kind);
        setStyleSheet(TaskViewTexts::LinkStyle());
    }
    Run(word, m_record);
    emit SigClicked(word);
}

void QTaskContrlLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Puts the width back to 70 if a layout has changed it; the check skips the call when the
    // width already matches.
    if (width() != 70)
        setFixedWidth(70);
}
