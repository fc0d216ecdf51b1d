#pragma once

#include <QDialog>
#include <QLabel>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QTextEdit>

#include "FileInfo.h"

class KLShareFileDlg;
class QLineEdit;
class QTabWidget;

// A picture label of the share dialog (page tab, action button, close) that
// acts by its name when pressed.
class KLShareFileContrlLabel : public QLabel {
    Q_OBJECT
public:
    KLShareFileContrlLabel(const QString& qsName, KLShareFileDlg* dialog, QWidget* parent);
    QString Name() const { return m_name; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ShowImage(const QString& qsImage);

    QString m_name;
    KLShareFileDlg* m_dialog;
};

// A text edit that shows a grey hint while it is empty and unfocused.
class KLTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit KLTextEdit(QWidget* parent = nullptr);
    void SetHint(const QString& qsHint);
    bool ShowsHint() const { return m_bHint; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void PutHint();

    QString m_hint;
    bool m_bHint = false;
};

// The microblog page: the status text with its counter.
class QShareToChirpaWidget : public QWidget {
    Q_OBJECT
public:
    QShareToChirpaWidget(const FileInfo& file, QWidget* parent);
    // The edit's text, the link, "/" and the current Unix time.
    QString ComposedText() const;
    // Whether the composed text stays within 280 units.
    bool LengthAllowed() const;
    static int Weight(const QString& qsText);
    QTextEdit* Edit() const { return m_edit; }
    QLabel* Counter() const { return m_counter; }

public slots:
    void SlotTextChange();

private:
    FileInfo m_file;
    QTextEdit* m_edit;
    QLabel* m_counter;
};

// The e-mail page: up to five addresses, one per line.
class KLShareWithEmailWidget : public QWidget {
    Q_OBJECT
public:
    KLShareWithEmailWidget(KLShareFileDlg* dialog, QWidget* parent);
    // The non-empty lines, each once, ordered by text; the hint counts as text.
    QStringList Addresses() const;
    KLTextEdit* Edit() const { return m_edit; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    KLShareFileDlg* m_dialog;
    KLTextEdit* m_edit;
};

// The copy page: the link, read-only.
class KLShareUrlCopyWidget : public QWidget {
    Q_OBJECT
public:
    KLShareUrlCopyWidget(const QString& qsLink, QWidget* parent);
    QLineEdit* LinkEdit() const { return m_line; }

public slots:
    void SlotCopyUrlToClipboard();

private:
    QString m_link;
    QLineEdit* m_line;
};

// Shares one remote file whose share link is known: a microblog status, an
// e-mail to up to five addresses or the link on the clipboard. Run modally.
class KLShareFileDlg : public QDialog {
    Q_OBJECT
public:
    KLShareFileDlg(const FileInfo& file, QWidget* parent = nullptr);

    // 0 microblog, 1 e-mail, 2 copy link.
    void SelectPage(int nIndex);
    // "确定", "发送" or anything else (copy): shows that page's action button.
    void SelectAction(const QString& qsWord);
    void CopyLink();
    // Called by the labels.
    void LabelPressed(const QString& qsName);

    QString ErrorText() const { return m_error->text(); }
    QString ErrorStyle() const { return m_error->styleSheet(); }
    int CurrentPage() const;
    QShareToChirpaWidget* ChirpaPage() const { return m_chirpa; }
    KLShareWithEmailWidget* EmailPage() const { return m_email; }
    KLShareUrlCopyWidget* CopyPage() const { return m_copy; }
    const FileInfo& File() const { return m_file; }

public slots:
    void SlotShareFileToChirpa();
    void SlotShareWithEmail();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowError(const QString& qsText);
    // Closes the dialog and reports the success in the message box.
    void Succeed(const QString& qsText);

    FileInfo m_file;
    QTabWidget* m_tabs;
    QShareToChirpaWidget* m_chirpa;
    KLShareWithEmailWidget* m_email;
    KLShareUrlCopyWidget* m_copy;
    QLabel* m_top;
    QLabel* m_error;
    KLShareFileContrlLabel* m_sendChirpa;
    KLShareFileContrlLabel* m_sendEmail;
    KLShareFileContrlLabel* m_copyUrl;
    bool m_bPressed = false;
    QPoint m_pressOffset;
};
