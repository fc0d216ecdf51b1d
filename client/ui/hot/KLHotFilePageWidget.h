#pragma once

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

class KLFileView;
class KLHotFilePageWidget;
class QHBoxLayout;

// One entry of the catalogue's page bar: a page number or an arrow to the
// previous or next group of ten pages.
class KLHotFilePageLabel : public QLabel {
    Q_OBJECT
public:
    enum Role { PageNumber = 0, PreviousGroup = 1, NextGroup = 2 };

    KLHotFilePageLabel(Role role, int nPage, const QString& qsCateId, KLHotFilePageWidget* owner);

    Role PageRole() const { return m_role; }
    int Page() const { return m_nPage; }
    QString CateId() const { return m_cateId; }
    void SetBold(bool bBold);
    bool IsBold() const { return font().bold(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Role m_role;
    int m_nPage;
    QString m_cateId;
    KLHotFilePageWidget* m_owner;
};

// The page bar under the catalogue list: the page numbers of one group of
// ten pages, centred between the previous and next group arrows. A page
// number loads that page of the category into the file view.
class KLHotFilePageWidget : public QWidget {
    Q_OBJECT
public:
    explicit KLHotFilePageWidget(QWidget* parent = nullptr);

    void SetFileView(KLFileView* view) { m_fileView = view; }
    // Shows the pages of the current group for a category of nTotal files.
    void SetPageInfo(const QString& qsCateId, int nTotal, int nPageSize);
    // Back to the first group, without page labels.
    void Clear();
    void PreviousGroup();
    void NextGroup();
    // Called by a label on a left press.
    void LabelPressed(KLHotFilePageLabel* label);

    int PageCount() const { return m_nPageCount; }
    int CurrentGroup() const { return m_nGroup; }
    int Total() const { return m_nTotal; }
    QString CateId() const { return m_cateId; }
    QList<KLHotFilePageLabel*> PageLabels() const { return m_labels; }
    KLHotFilePageLabel* PreviousArrow() const { return m_prev; }
    KLHotFilePageLabel* NextArrow() const { return m_next; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void RemoveLabels();
    void BuildLabels();
    void Restretch();

    KLFileView* m_fileView = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_pages = nullptr;
    KLHotFilePageLabel* m_prev = nullptr;
    KLHotFilePageLabel* m_next = nullptr;
    QList<KLHotFilePageLabel*> m_labels;
    QString m_cateId;
    int m_nTotal = 0;
    int m_nPageSize = 50;
    int m_nPageCount = 0;
    int m_nGroup = 0;
};
