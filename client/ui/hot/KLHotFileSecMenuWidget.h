#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class KLHotFileCateLabel;
class QGridLayout;
class QKLToolBarWidget;

// The pop-up with the sub-categories of one catalogue category, five per
// column. One instance for the whole process, made on first use.
class KLHotFileSecMenuWidget : public QWidget {
    Q_OBJECT
public:
    static KLHotFileSecMenuWidget* instance();

    // Replaces the labels with the sub-categories of that category (from the
    // remote tree cache's category map), owned by the toolbar.
    void Fill(const QString& qsCateId, QKLToolBarWidget* owner);
    QList<KLHotFileCateLabel*> Labels() const { return m_labels; }
    QString CateId() const { return m_cateId; }
    bool IsInside() const { return m_bInside; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    KLHotFileSecMenuWidget();

    QWidget* m_frame = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<KLHotFileCateLabel*> m_labels;
    QString m_cateId;
    bool m_bInside = false;
};
