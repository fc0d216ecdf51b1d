#pragma once

#include <QLabel>
#include <QString>

class QKLToolBarWidget;

// A catalogue category in the toolbar or in the sub-category pop-up. Hovering
// a top-level category opens the pop-up with its sub-categories; a press
// hides the pop-up and has the toolbar load the category.
class KLHotFileCateLabel : public QLabel {
    Q_OBJECT
public:
    KLHotFileCateLabel(const QString& qsName, const QString& qsCateId, bool bTopLevel,
        QKLToolBarWidget* owner, QWidget* parent = nullptr);

    QString CateId() const { return m_cateId; }
    void SetSelected(bool bSelected);
    bool IsSelected() const { return m_bSelected; }
    // Back to the normal weight (the pop-up resets its labels when hidden).
    void ResetWeight();

    // The label's normal style sheet.
    QString NormalStyle() const;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ApplyWeight(bool bBold);

    QString m_cateId;
    bool m_bTopLevel = true;
    QKLToolBarWidget* m_owner = nullptr;
    bool m_bSelected = false;
    bool m_bHover = false;
};
