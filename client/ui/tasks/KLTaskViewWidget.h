#pragma once

#include <QWidget>

// The file view's task pane: the upload and download lists with their switch
// labels. For now only its place in the file view's splitter and the switch
// by word; the lists come with the transfer views.
class KLTaskViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit KLTaskViewWidget(QWidget* parent = nullptr);

    // "上传" selects the upload list, "下载" the download list; other words
    // change nothing.
    void SwitchTaskView(const QString& qsWord);
    QString CurrentWord() const { return m_word; }

private:
    QString m_word = QStringLiteral("上传");
};
