#pragma once

#include <QPointer>
#include <QWidget>

class KLDownLoadTaskView;
class KLFileView;
class KLTaskCtrlLabel;
class KLUpLoadTaskView;
class QKLTaskTabWidget;

// The file view's task pane: the upload and download lists in a tab widget
// whose tab bar is hidden, switched by the two labels of the bar below, which
// show the counts. Made by the file view (its parent), whose file-type icons
// the rows use and whose main window shows the pane's tray notices.
class KLTaskViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit KLTaskViewWidget(QWidget* parent = nullptr);

    // "上传" selects the upload list, "下载" the download list; other words
    // change nothing.
    void SwitchTaskView(const QString& qsWord);
    QString CurrentWord() const { return m_word; }

    void SetUpLoadCaption(const QString& qsText);
    void SetDownLoadCaption(const QString& qsText);
    // Kind 0 uploads, 1 downloads.
    void SetCaption(int nKind, const QString& qsText);

    // A tray balloon through the main window (or its in-window stand-in);
    // SigTrayMessage reports each one.
    void ShowTrayMessage(const QString& qsTitle, const QString& qsText);
    // The picture of a row: the file view's icon for the name's type.
    QString IconPathFor(const QString& qsName) const;

    QKLTaskTabWidget* TabWidget() const { return m_tabs; }
    KLUpLoadTaskView* UpLoadView() const;
    KLDownLoadTaskView* DownLoadView() const;
    KLTaskCtrlLabel* UpLoadCtrl() const { return m_upCtrl; }
    KLTaskCtrlLabel* DownLoadCtrl() const { return m_downCtrl; }

signals:
    void SigTrayMessage(QString qsTitle, QString qsText);

private:
    QPointer<KLFileView> m_fileView;
    QKLTaskTabWidget* m_tabs;
    KLTaskCtrlLabel* m_upCtrl;
    KLTaskCtrlLabel* m_downCtrl;
    QString m_word = QStringLiteral("上传");
};
