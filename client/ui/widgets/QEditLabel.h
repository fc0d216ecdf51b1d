#pragma once

#include <QLabel>
#include <QLineEdit>

// A picture label that hosts a borderless line edit and keeps its text within
// a maximum length: an edit that makes it longer loses the surplus characters
// just before the cursor. Re-emits the line edit's textChanged(QString).
class QEditLabel : public QLabel {
    Q_OBJECT
public:
    explicit QEditLabel(QWidget* parent = nullptr);

    QLineEdit* LineEdit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    void setText(const QString& qsText);
    int MaxLength() const { return m_nMaxLength; }
    void SetMaxLength(int nMaxLength);

signals:
    void textChanged(const QString& qsText);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void SlotEdited(const QString& qsText);

private:
    QLineEdit* m_edit;
    int m_nMaxLength = 50;
    bool m_bTrimming = false;
};

// The same entry with a masked echo.
class QPassWordLabel : public QEditLabel {
    Q_OBJECT
public:
    explicit QPassWordLabel(QWidget* parent = nullptr);
};
