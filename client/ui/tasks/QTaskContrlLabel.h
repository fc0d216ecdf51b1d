#pragma once

#include <QLabel>

#include "TransferListStore.h"

// The link that cancels one transfer, cancels all of a kind, or retries a
// failed one. The rows of the task views paint their links (KLTaskLinkDelegate)
// and run the same actions through Run(); a label is used where one link
// stands alone (the lists' "取消所有").
class QTaskContrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit QTaskContrlLabel(QWidget* parent = nullptr);

    void SetAction(const QString& qsWord) { m_word = qsWord; }
    QString Action() const { return m_word; }
    void SetRecord(const TransferRecord& record) { m_record = record; }
    const TransferRecord& Record() const { return m_record; }

    // Runs an action word for a record: "取消所有上传", "取消上传",
    // "取消所有下载", "取消下载" or "重试" (the entry back to wait). Cancelling
    // an id whose transfer has ended already changes nothing else. False for
    // an unknown word or a retry whose entry is gone.
    static bool Run(const QString& qsWord, const TransferRecord& record);

signals:
    void SigClicked(QString qsWord);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_word;
    TransferRecord m_record;
};
